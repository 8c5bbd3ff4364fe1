/*
 * Substitutes arguments into translated patterns and turns exception texts into single log lines.
 */
#include "base/uFormat.h"

namespace zembra {

QString Format(const QString& pattern, std::initializer_list<QString> args) {
    QString out;
    out.reserve(pattern.size() + 32);
    auto next = args.begin();
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern[i];
        if (c == QLatin1Char('%') && i + 1 < pattern.size()) {
            const QChar m = pattern[i + 1];
            if (m == QLatin1Char('%')) {
                out += QLatin1Char('%');
                ++i;
                continue;
            }
            // Arguments are taken in order whatever the marker; once they run out, further markers
            // stay in the text, and a trailing lone '%' is copied.
            if ((m == QLatin1Char('s') || m == QLatin1Char('d')) && next != args.end()) {
                out += *next++;
                ++i;
                continue;
            }
        }
        out += c;
    }
    return out;
}

QString ExceptionText(const std::exception& e) {
    // The text of what() is read in the local 8-bit encoding.
    QString text = QString::fromLocal8Bit(e.what());
    text.remove(QLatin1Char('\r'));
    text.remove(QLatin1Char('\n'));
    return text;
}

} // namespace zembra
