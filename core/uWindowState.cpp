/*
 * Gives the main window's commands their translated captions, keeps the window's place and view in
 * the platform's registry store, and moves a saved geometry back onto a screen that still exists.
 * LoadWindowPlacement and SaveWindowPlacement share the name table kNames, so each saved value
 * reads back into the same field. The language code affects a caption only through the suffix
 * rules.
 */
#include "core/uWindowState.h"

#include "base/uAppInfo.h"
#include "platform/Platform.h"
#include "platform/RegistryStore.h"
#include "settings/uTranslation.h"

namespace zembra {

QString CommandCaption(const QString& key, TCaptionSuffix suffix, const QString& languageCode) {
    // Lower-cased so that "DE" or "Pl" match too; for example, Rename (DotsExceptDePl) gets "..."
    // after its translation for "en" and nothing for "pl".
    const QString code = languageCode.toLower();
    bool dots = false;
    switch (suffix) {
    case TCaptionSuffix::None:
        break;
    case TCaptionSuffix::Dots:
        dots = true;
        break;
    case TCaptionSuffix::DotsExceptDe:
        dots = code != QLatin1String("de");
        break;
    case TCaptionSuffix::DotsExceptDePl:
        dots = code != QLatin1String("de") && code != QLatin1String("pl");
        break;
    case TCaptionSuffix::DotsExceptPl:
        dots = code != QLatin1String("pl");
        break;
    }
    return Translate(key) + (dots ? QStringLiteral("...") : QString());
}

const std::vector<TCommandCaption>& MainWindowCommandCaptions() {
    using S = TCaptionSuffix;
    // Built once on the first call and handed out by reference; "Create..." already carries its
    // dots in the key, so it takes None.
    static const std::vector<TCommandCaption> captions = {
        {"ActionNewJob", "New Job", S::Dots},
        {"ActionDuplicate", "Duplicate", S::None},
        {"ActionProperties", "Settings", S::DotsExceptDe},
        {"ActionImport", "Import", S::Dots},
        {"ActionCreate", "Create...", S::None},
        {"ActionRename", "Rename", S::DotsExceptDePl},
        {"ActionRemove", "Remove", S::None},
        {"ActionBackup", "Backup", S::None},
        {"ActionRestore", "Restore", S::DotsExceptPl},
        {"ActionHistory", "History", S::Dots},
        {"ActionLog", "Log", S::Dots},
        {"ActionPauseAll", "Pause All", S::None},
        {"ActionCancelAll", "Cancel All", S::None},
        {"ActionOptions", "Options", S::Dots},
        {"ActionUserGuide", "User Guide", S::None},
        {"ActionSupport", "Support", S::None},
        {"ActionWebsite", "Website", S::None},
        {"ActionAbout", "About", S::None},
        {"ActionCancel", "Cancel", S::None},
        {"ActionQuit", "Quit", S::None},
        {"ActionMinimize", "Minimize", S::None},
        {"ActionMoveUp", "Move Up", S::None},
        {"ActionMoveDown", "Move Down", S::None},
    };
    return captions;
}

namespace {

// Index i pairs this name with fields[i] in LoadWindowPlacement and values[i] in
// SaveWindowPlacement, so reordering any one of the three breaks the pairing.
const char* const kNames[] = {"window_x", "window_y", "window_w",
                              "window_h", "window_m", "events_height"};

} // namespace

std::optional<TWindowPlacement> LoadWindowPlacement() {
    const IRegistryStore& registry = *Platform::current().registry;
    if (!registry.keyExists(kRegistryKey))
        return std::nullopt;
    std::optional<int>* fields[6];
    TWindowPlacement placement;
    fields[0] = &placement.Left;
    fields[1] = &placement.Top;
    fields[2] = &placement.Width;
    fields[3] = &placement.Height;
    fields[4] = &placement.Maximized;
    fields[5] = &placement.EventsHeight;
    // A name the store returns nothing for leaves its field empty: a store holding only window_x
    // and window_y gives a placement with just Left and Top.
    for (int i = 0; i < 6; ++i)
        if (const std::optional<qint32> value =
                registry.readInteger(kRegistryKey, QString::fromLatin1(kNames[i])))
            *fields[i] = *value;
    return placement;
}

bool SaveWindowPlacement(const QRect& geometry, bool maximized, int eventsHeight) {
    IRegistryStore& registry = *Platform::current().registry;
    const qint32 values[] = {geometry.left(),   geometry.top(),    geometry.width(),
                             geometry.height(), maximized ? 1 : 0, eventsHeight};
    bool ok = true;
    for (int i = 0; i < 6; ++i)
        ok = registry.writeInteger(kRegistryKey, QString::fromLatin1(kNames[i]), values[i]) && ok;
    // These two are written as the fixed values 0 and 1 on every save.
    ok = registry.writeInteger(kRegistryKey, QStringLiteral("view_as_cards"), 0) && ok;
    ok = registry.writeInteger(kRegistryKey, QStringLiteral("events_visible"), 1) && ok;
    return ok;
}

QRect VisibleGeometry(const QRect& saved, const QList<QRect>& screens, const QRect& primary) {
    // Enough of the top of the window to take hold of it and move it.
    constexpr int kGripWidth = 100;
    constexpr int kGripHeight = 40;
    // Only the top strip, at most 40 pixels high, has to be on a screen; a window smaller than the
    // grip only needs to show whole, because each minimum shrinks to the window's own size.
    const QRect top(saved.left(), saved.top(), saved.width(),
                    std::min(saved.height(), kGripHeight));
    for (const QRect& screen : screens) {
        const QRect shown = screen.intersected(top);
        // The isEmpty test keeps a zero-sized saved rectangle, whose two minimums are 0, from
        // counting as shown.
        if (shown.width() >= std::min(kGripWidth, saved.width()) &&
            shown.height() >= std::min(kGripHeight, saved.height()) && !shown.isEmpty())
            return saved;
    }
    // Example: an 800x600 window saved at x 3000, with a single 1920x1080 screen at the origin,
    // meets no screen and is centred on the primary at 800x600; a 2500x1400 one would shrink to
    // 1920x1080.
    if (primary.isEmpty())
        return saved;
    QRect placed(QPoint(0, 0), saved.size().boundedTo(primary.size()).expandedTo(QSize(1, 1)));
    placed.moveCenter(primary.center());
    return placed;
}

QString WebsiteAddress() {
    return QStringLiteral(ZEMBRA_WEBSITE_URL);
}

QString SupportAddress() {
    return QStringLiteral(ZEMBRA_SUPPORT_URL);
}

QString UserGuideAddress() {
    return QStringLiteral(ZEMBRA_USER_GUIDE_URL);
}

} // namespace zembra
