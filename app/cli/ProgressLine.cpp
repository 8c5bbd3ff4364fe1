/*
 * Builds the one-line terminal progress bar. HumanSize turns byte counts into units of 1024, and
 * ShortenFromLeft cuts the current path to whatever room is left. ProgressLine assembles the bar,
 * percentage, counts, optional time left and path, then truncates or pads the result to the given
 * width, which TerminalWidth supplies.
 */
#include "app/cli/ProgressLine.h"

#include "base/uFormat.h"
#include "core/uJobRows.h"
#include "settings/uTranslation.h"

#include <QProcessEnvironment>

#include <algorithm>

#include <sys/ioctl.h>
#include <unistd.h>

namespace zembra::cli {

QString HumanSize(int64_t bytes) {
    static const char* const kUnits[] = {"KB", "MB", "GB", "TB", "PB", "EB"};
    // Negative counts print as "0 B".
    if (bytes < 1024)
        return QString::number(std::max<int64_t>(bytes, 0)) + QStringLiteral(" B");
    double value = double(bytes) / 1024.0;
    size_t unit = 0;
    // Divides by 1024 until the value drops below 1024 or the last unit is reached, so 1536 gives
    // 1.5 with unit 0, shown as "1.5 KB". Anything past EB stays in EB.
    while (value >= 1024.0 && unit + 1 < std::size(kUnits)) {
        value /= 1024.0;
        ++unit;
    }
    return QString::number(value, 'f', 1) + QLatin1Char(' ') + QLatin1String(kUnits[unit]);
}

QString ShortenFromLeft(const QString& path, int width) {
    if (width <= 0)
        return {};
    if (path.size() <= width)
        return path;
    const QString dots = QStringLiteral("...");
    // With three columns or fewer the dots would leave no room for the name, so only the last
    // `width` characters are kept.
    if (width <= dots.size())
        return path.right(width);
    return dots + path.right(width - dots.size());
}

QString ProgressLine(const ProgressState& state, int width) {
    constexpr int kBar = 10;
    const bool total = state.FilesTotal >= 0 && state.BytesTotal >= 0;
    QString bar(kBar, QLatin1Char('.'));
    QString percentText = QStringLiteral(" --%");
    if (state.Percent) {
        const int percent = std::clamp(*state.Percent, 0, 100);
        // fill with a size also resizes, so 57% gives 57*10/100 = 5 '#' and a 5-character bar. The
        // next line pads it back to 10 with dots.
        bar.fill(QLatin1Char('#'), percent * kBar / 100);
        bar += QString(kBar - bar.size(), QLatin1Char('.'));
        percentText = QStringLiteral("%1%").arg(percent, 3);
    }
    QString line = QLatin1Char('[') + bar + QStringLiteral("] ") + percentText;
    if (total)
        line += QStringLiteral(" | ") +
                Format(Translate(QStringLiteral("%s/%s files")),
                       {QString::number(state.Files), QString::number(state.FilesTotal)}) +
                QStringLiteral(" | %1/%2").arg(HumanSize(state.Bytes), HumanSize(state.BytesTotal));
    else
        line += QStringLiteral(" | ") +
                Format(Translate(QStringLiteral("%s files")), {QString::number(state.Files)}) +
                QStringLiteral(" | ") + HumanSize(state.Bytes);
    if (state.SecondsLeft)
        line += QStringLiteral(" | ") + TimeLeftText(*state.SecondsLeft);
    // The counts always show; the path gets what is left, and the line is padded to the full
    // width so that it overwrites a longer previous one.
    const QString separator = QStringLiteral(" | ");
    // Columns left for the path once the separator is counted: width 80 and a 60-character line
    // leave 17.
    const int rest = width - int(line.size() + separator.size());
    if (rest > 0 && !state.Path.isEmpty())
        line += separator + ShortenFromLeft(state.Path, rest);
    // Never wider than the terminal: a wrapped line could not be redrawn in place.
    if (line.size() > width)
        line.truncate(std::max(width, 0));
    if (line.size() < width)
        line += QString(width - line.size(), QLatin1Char(' '));
    return line;
}

int TerminalWidth() {
    winsize size{};
    // Fails when standard output is not a terminal, for example when it is redirected to a file,
    // and falls back to $COLUMNS.
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
    bool ok = false;
    const int columns =
        QProcessEnvironment::systemEnvironment().value(QStringLiteral("COLUMNS")).toInt(&ok);
    return ok && columns > 0 ? columns : 80;
}

} // namespace zembra::cli
