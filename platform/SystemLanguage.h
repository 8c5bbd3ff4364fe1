#pragma once

#include <QLocale>
#include <QStringList>

namespace zembra {

// The system's interface language and the locale used for dates and times.
class ISystemLanguage {
public:
    virtual ~ISystemLanguage() = default;
    // The Windows primary language number of the system's default interface language
    // (7 German, 21 Polish, 9 English ...); 0 when it has none.
    virtual int primaryLanguage() const = 0;
    virtual QLocale locale() const = 0;
    // The languages the desktop asks programs to speak, most wanted first ("fr_FR", "de" ...):
    // what gettext reads. Empty when it names none.
    virtual QStringList preferredLanguages() const { return {}; }
};

// The desktop's languages from its variables as gettext reads them: LANGUAGE's list (unless
// the locale is "C" or "POSIX"), then the locale of messages (LC_ALL, else LC_MESSAGES, else
// LANG), each without its encoding and modifier.
QStringList desktopLanguages(const QString& language, const QString& lcAll,
                             const QString& lcMessages, const QString& lang);

// Maps a Qt language to the Windows primary language number.
int windowsPrimaryLanguage(QLocale::Language language);

class HostSystemLanguage final : public ISystemLanguage {
public:
    int primaryLanguage() const override;
    QLocale locale() const override;
    QStringList preferredLanguages() const override;
};

} // namespace zembra
