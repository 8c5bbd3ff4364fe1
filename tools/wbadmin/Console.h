#pragma once

#include <QString>

namespace zembra::wbadmin {

// Standard output is read line by line by the program that started the tool, so each line goes
// out at once.
void printLine(const QString& line);
// The system's text for an errno value.
QString errnoText(int err);
// "ERROR - " and the text: the form the calling program counts as a failure.
void printError(const QString& text);
void printBanner();
// The message the calling program turns into "run the application as admin".
void printAccessDenied();
// Asks a yes/no question on the console (when -quiet is not given); end of input is a no.
bool confirm(const QString& question);

} // namespace zembra::wbadmin
