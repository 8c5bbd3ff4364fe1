#pragma once

#include <QLocale>

namespace zembra {

// The system's interface language and the locale used for dates and times.
class ISystemLanguage {
public:
    virtual ~ISystemLanguage() = default;
    // The Windows primary language number of the system's default interface language
    // (7 German, 21 Polish, 9 English ...); 0 when it has none.
    virtual int primaryLanguage() const = 0;
    virtual QLocale locale() const = 0;
};

// Maps a Qt language to the Windows primary language number.
int windowsPrimaryLanguage(QLocale::Language language);

class HostSystemLanguage final : public ISystemLanguage {
public:
    int primaryLanguage() const override;
    QLocale locale() const override;
};

} // namespace zembra
