/*
 * Each message goes to standard output as UTF-8 bytes followed by a newline and a flush. The
 * error, banner and access-denied messages all go through printLine, and confirm reads its answer
 * from one line of standard input.
 */
#include "tools/wbadmin/Console.h"

#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

namespace zembra::wbadmin {

void printLine(const QString& line) {
    const QByteArray bytes = line.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

QString errnoText(int err) {
    // strerror returns text in the locale's encoding, so it is converted with fromLocal8Bit rather
    // than as UTF-8.
    return QString::fromLocal8Bit(std::strerror(err));
}

void printError(const QString& text) {
    printLine(QStringLiteral("ERROR - ") + text);
}

void printBanner() {
    printLine(QStringLiteral("wbadmin 1.0 - Backup command-line tool"));
    printLine(QStringLiteral("(C) Copyright Zembra Backup developers. Free to use with Zembra "
                             "Backup."));
    printLine(QString());
}

void printAccessDenied() {
    printLine(QStringLiteral("Access denied. You must be a member of the Administrators group or "
                             "the Backup Operators group to perform this operation."));
}

bool confirm(const QString& question) {
    printLine(question + QStringLiteral(" [Y] Yes [N] No"));
    std::string answer;
    if (!std::getline(std::cin, answer))
        return false;
    // Only the first character counts: "Yes" or "y" is a yes, while an empty line or " y" is a no.
    return !answer.empty() && (answer[0] == 'y' || answer[0] == 'Y');
}

} // namespace zembra::wbadmin
