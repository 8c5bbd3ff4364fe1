/*
 * Prepares a log file for the viewer without needing the window. It turns the bytes into lines,
 * counts the error and warning lines, finds the next line holding a mark, and builds the caption.
 */
#include "jobs/uLogReport.h"

#include "settings/uTranslation.h"

namespace zembra {

TLogCounts CountLogLines(const QStringList& lines, const QString& errorMark,
                         const QString& warningMark) {
    TLogCounts counts;
    for (const QString& line : lines) {
        // The error mark is tested first, so a line that holds both marks counts only as an error.
        if (line.contains(errorMark, Qt::CaseSensitive))
            ++counts.Errors;
        else if (line.contains(warningMark, Qt::CaseSensitive))
            ++counts.Warnings;
    }
    return counts;
}

int NextMarkedLine(const QStringList& lines, int current, const QString& mark) {
    for (int i = current + 1; i < lines.size(); ++i)
        if (lines[i].contains(mark, Qt::CaseSensitive))
            return i;
    for (int i = 0; i <= current && i < lines.size(); ++i)
        if (lines[i].contains(mark, Qt::CaseSensitive))
            return i;
    return -1;
}

QString LogViewerCaption(const QString& fileName, bool runLog) {
    if (!runLog)
        return Translate(QStringLiteral("History"));
    // qMax turns a name shorter than four characters into an empty stamp instead of a negative
    // count.
    QString stamp = fileName.left(qMax(0, fileName.size() - 4));
    stamp.replace(QLatin1Char(';'), QLatin1Char(':'));
    return Translate(QStringLiteral("Log")) + QStringLiteral(": ") + stamp;
}

QStringList LogLinesOf(const QByteArray& content) {
    QByteArrayView bytes(content);
    // The byte-order mark is dropped so that the first line does not begin with U+FEFF.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes = bytes.sliced(3);
    const QString text = QString::fromUtf8(bytes);
    QStringList lines;
    qsizetype start = 0;
    // The loop stops at the end of the text, so a final LF adds no empty line. For example,
    // "a\r\nb\n" gives "a" and "b", and empty content gives no lines.
    while (start < text.size()) {
        qsizetype end = text.indexOf(QLatin1Char('\n'), start);
        if (end < 0)
            end = text.size();
        const qsizetype length =
            end - start - (end > start && text[end - 1] == QLatin1Char('\r') ? 1 : 0);
        lines << text.sliced(start, length);
        start = end + 1;
    }
    return lines;
}

} // namespace zembra
