/*
 * Supplies the host's interface language in two forms: a Windows primary language number derived
 * from Qt's system locale, and the ordered list of language names the desktop's environment
 * variables ask for. HostSystemLanguage reads the live locale and environment on each call.
 * windowsPrimaryLanguage and desktopLanguages depend only on their arguments, so they can be
 * called with any values.
 */
#include "platform/SystemLanguage.h"

namespace zembra {

// Only the languages listed get a number and every other Qt language returns 0; German gives 7,
// and both Norwegian variants share 20.
int windowsPrimaryLanguage(QLocale::Language language) {
    switch (language) {
    case QLocale::Arabic:
        return 1;
    case QLocale::Bulgarian:
        return 2;
    case QLocale::Catalan:
        return 3;
    case QLocale::Chinese:
        return 4;
    case QLocale::Czech:
        return 5;
    case QLocale::Danish:
        return 6;
    case QLocale::German:
        return 7;
    case QLocale::Greek:
        return 8;
    case QLocale::English:
        return 9;
    case QLocale::Spanish:
        return 10;
    case QLocale::Finnish:
        return 11;
    case QLocale::French:
        return 12;
    case QLocale::Hebrew:
        return 13;
    case QLocale::Hungarian:
        return 14;
    case QLocale::Icelandic:
        return 15;
    case QLocale::Italian:
        return 16;
    case QLocale::Japanese:
        return 17;
    case QLocale::Korean:
        return 18;
    case QLocale::Dutch:
        return 19;
    case QLocale::NorwegianBokmal:
    case QLocale::NorwegianNynorsk:
        return 20;
    case QLocale::Polish:
        return 21;
    case QLocale::Portuguese:
        return 22;
    case QLocale::Romansh:
        return 23;
    case QLocale::Romanian:
        return 24;
    case QLocale::Russian:
        return 25;
    case QLocale::Croatian:
        return 26;
    case QLocale::Slovak:
        return 27;
    case QLocale::Albanian:
        return 28;
    case QLocale::Swedish:
        return 29;
    case QLocale::Thai:
        return 30;
    case QLocale::Turkish:
        return 31;
    case QLocale::Urdu:
        return 32;
    case QLocale::Indonesian:
        return 33;
    case QLocale::Ukrainian:
        return 34;
    case QLocale::Belarusian:
        return 35;
    default:
        return 0;
    }
}

int HostSystemLanguage::primaryLanguage() const {
    return windowsPrimaryLanguage(QLocale::system().language());
}

QLocale HostSystemLanguage::locale() const {
    return QLocale::system();
}

QStringList desktopLanguages(const QString& language, const QString& lcAll,
                             const QString& lcMessages, const QString& lang) {
    // An empty variable counts as unset, so with LC_ALL="" and LANG="de_DE.UTF-8" the messages
    // locale is LANG's value.
    const QString messages = !lcAll.isEmpty() ? lcAll : (!lcMessages.isEmpty() ? lcMessages : lang);
    // The modifier after '@' is cut first, then the encoding after '.', so "sr_RS.UTF-8@latin"
    // becomes "sr_RS".
    const auto bare = [](QString name) {
        name = name.section(QLatin1Char('@'), 0, 0).section(QLatin1Char('.'), 0, 0);
        return name.trimmed();
    };
    // A "C", "POSIX" or "C.UTF-8" messages locale suppresses everything, LANGUAGE included, and
    // the result is empty.
    const bool plain = messages == QLatin1String("C") || messages == QLatin1String("POSIX") ||
                       messages.startsWith(QLatin1String("C."));
    QStringList names;
    if (!plain)
        for (const QString& entry : language.split(QLatin1Char(':'), Qt::SkipEmptyParts))
            names << bare(entry);
    // The messages locale is appended after LANGUAGE's entries without removing duplicates:
    // LANGUAGE="fr:de" with LANG="de_DE.UTF-8" gives fr, de, de_DE.
    if (!messages.isEmpty() && !plain)
        names << bare(messages);
    // Entries left empty by stripping are dropped, such as a LANGUAGE entry of "@euro" or one of
    // only spaces.
    names.removeAll(QString());
    return names;
}

QStringList HostSystemLanguage::preferredLanguages() const {
    // The environment is read on every call, so later changes to these variables show up.
    return desktopLanguages(qEnvironmentVariable("LANGUAGE"), qEnvironmentVariable("LC_ALL"),
                            qEnvironmentVariable("LC_MESSAGES"), qEnvironmentVariable("LANG"));
}

} // namespace zembra
