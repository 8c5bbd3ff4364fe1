#pragma once

#include <QString>

#include <initializer_list>

namespace zembra {

// Puts `args` in place of the "%s" and "%d" markers of `pattern`, in order ("%%" is a percent
// sign). A translated pattern keeps its markers, so the arguments land where the language wants.
QString Format(const QString& pattern, std::initializer_list<QString> args);

} // namespace zembra
