/*
 * Checks the main window's state helpers: how command captions gain an ellipsis by a per-command
 * rule and the interface language, how a saved window rectangle is kept or brought back onto a
 * present screen, and how the placement is written to and read from the fake registry of
 * test::TestPlatform.
 */
#include "base/uAppInfo.h"
#include "core/uWindowState.h"
#include "settings/uTranslation.h"
#include "tests/support/Fakes.h"

#include <gtest/gtest.h>

#include <map>

using namespace zembra;

// Language codes compare case-insensitively ("DE" counts as German). Each DotsExcept rule leaves
// the dots off only for the languages it names.
TEST(WindowStateTest, CommandCaptionsCarryTheirDotsByLanguage) {
    using S = TCaptionSuffix;
    const struct {
        S suffix;
        const char* code;
        bool dots;
    } cases[] = {
        {S::None, "en", false},           {S::Dots, "de", true},
        {S::DotsExceptDe, "de", false},   {S::DotsExceptDe, "DE", false},
        {S::DotsExceptDe, "pl", true},    {S::DotsExceptDePl, "de", false},
        {S::DotsExceptDePl, "pl", false}, {S::DotsExceptDePl, "fr", true},
        {S::DotsExceptPl, "pl", false},   {S::DotsExceptPl, "de", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CommandCaption(QStringLiteral("Rename"), c.suffix, QString::fromLatin1(c.code)),
                  c.dots ? QStringLiteral("Rename...") : QStringLiteral("Rename"))
            << int(c.suffix) << c.code;
    // The table gives Properties, Rename and Restore their rules.
    std::map<QString, S> suffixes;
    // Gathered into a map by object name so the check does not depend on the table's order.
    for (const TCommandCaption& caption : MainWindowCommandCaptions())
        suffixes[QString::fromLatin1(caption.ObjectName)] = caption.Suffix;
    EXPECT_EQ(suffixes.at(QStringLiteral("ActionProperties")), S::DotsExceptDe);
    EXPECT_EQ(suffixes.at(QStringLiteral("ActionRename")), S::DotsExceptDePl);
    EXPECT_EQ(suffixes.at(QStringLiteral("ActionRestore")), S::DotsExceptPl);
}

// A rectangle is kept when enough of its title bar lies on a present screen; otherwise it is
// centred on the primary screen. For example, 900×600 on 1920×1080 goes to ((1920-900)/2,
// (1080-600)/2) = (510, 240). A window larger than the primary screen is cut to that screen's size
// at its origin, and with no screens listed the primary one is used.
TEST(WindowStateTest, SavedGeometryShowsOnAScreenThatIsStillThere) {
    const QRect left(0, 0, 1920, 1080);
    const QRect right(1920, 0, 1280, 1024);
    const struct {
        QRect saved;
        QList<QRect> screens;
        QRect expected;
    } cases[] = {
        {{100, 100, 900, 600}, {left}, {100, 100, 900, 600}},
        {{2000, 50, 900, 600}, {left, right}, {2000, 50, 900, 600}},
        // The right monitor is gone: centred on the primary one.
        {{2000, 50, 900, 600}, {left}, {510, 240, 900, 600}},
        // Only a sliver of the title bar shows: not enough to take hold of it.
        {{1900, 50, 900, 600}, {left}, {510, 240, 900, 600}},
        // Above the screen's top: the title bar is out of reach.
        {{100, -590, 900, 600}, {left}, {510, 240, 900, 600}},
        // Larger than the primary screen: no larger than it.
        {{-5000, 0, 3000, 2000}, {left}, {0, 0, 1920, 1080}},
        {{-5000, 0, 900, 600}, {}, {510, 240, 900, 600}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(VisibleGeometry(c.saved, c.screens, left), c.expected)
            << c.saved.x() << "," << c.saved.y();
}

TEST(WindowStateTest, PlacementGoesThroughTheRegistry) {
    test::TestPlatform platform;
    // A fresh fake registry holds no placement, so loading gives nothing rather than defaults.
    EXPECT_FALSE(LoadWindowPlacement().has_value());
    ASSERT_TRUE(SaveWindowPlacement(QRect(10, 20, 800, 500), true, 140));
    const std::optional<TWindowPlacement> placement = LoadWindowPlacement();
    ASSERT_TRUE(placement.has_value());
    EXPECT_EQ(placement->Left, 10);
    EXPECT_EQ(placement->Top, 20);
    EXPECT_EQ(placement->Width, 800);
    EXPECT_EQ(placement->Height, 500);
    // The maximized flag is stored as the integer 1. Saving also writes view_as_cards as 0 and
    // events_visible as 1.
    EXPECT_EQ(placement->Maximized, 1);
    EXPECT_EQ(placement->EventsHeight, 140);
    EXPECT_EQ(platform.registry().readInteger(kRegistryKey, QStringLiteral("view_as_cards")), 0);
    EXPECT_EQ(platform.registry().readInteger(kRegistryKey, QStringLiteral("events_visible")), 1);
    // With writes failing, SaveWindowPlacement returns false.
    platform.registry().failWrites = true;
    EXPECT_FALSE(SaveWindowPlacement(QRect(0, 0, 1, 1), false, 1));
}
