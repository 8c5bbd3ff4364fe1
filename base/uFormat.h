#pragma once

#include <QString>

#include <exception>
#include <initializer_list>

namespace zembra {

// Puts `args` in place of the "%s" and "%d" markers of `pattern`, in order ("%%" is a percent
// sign). A translated pattern keeps its markers, so the arguments land where the language wants.
QString Format(const QString& pattern, std::initializer_list<QString> args);

// What a failure that ends a step says, as one log line: the exception's text without line
// breaks.
QString ExceptionText(const std::exception& e);

} // namespace zembra
