#pragma once

#include <QList>
#include <QRect>
#include <QString>

#include <optional>
#include <vector>

namespace zembra {

// What a command's caption appends to its translated key: nothing, "...", or "..." except in
// the languages whose texts already say it.
enum class TCaptionSuffix { None, Dots, DotsExceptDe, DotsExceptDePl, DotsExceptPl };

// The translated caption of `key` in the interface language `languageCode`.
QString CommandCaption(const QString& key, TCaptionSuffix suffix, const QString& languageCode);

// The main window's commands by object name, with their keys and suffixes.
struct TCommandCaption {
    const char* ObjectName;
    const char* Key;
    TCaptionSuffix Suffix;
};
const std::vector<TCommandCaption>& MainWindowCommandCaptions();

// The main window's place and view as the registry stand-in keeps them; a value that is not
// there stays empty.
struct TWindowPlacement {
    std::optional<int> Left, Top, Width, Height;
    std::optional<int> Maximized;
    std::optional<int> EventsHeight;
};
// Nothing when the key is not there (a first start keeps the designed size, centred).
std::optional<TWindowPlacement> LoadWindowPlacement();
// Writes all eight values; false when the store cannot be written.
bool SaveWindowPlacement(const QRect& geometry, bool maximized, int eventsHeight);

// Where a saved geometry shows: unchanged while enough of it lies on one of `screens` to take
// hold of it; otherwise (its monitor is gone) centred on `primary`, no larger than it.
QRect VisibleGeometry(const QRect& saved, const QList<QRect>& screens, const QRect& primary);

// The maker's pages, as this build names them (a packager sets them in CMake's cache).
QString WebsiteAddress();
QString SupportAddress();
QString UserGuideAddress();

} // namespace zembra
