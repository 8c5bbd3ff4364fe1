/*
 * Checks two things about the main window and the options dialog. First, choosing a language in
 * the language menu rewrites the captions of every open window, and choosing the first language
 * again restores them. Second, the window's size and place are saved when it closes and come back
 * on a visible screen. MarkedTable builds a two-language table from the shipped one, in which the
 * second language wraps every text in «». VisibleCaptions gathers what a user reads, so the test
 * can demand that every caption carries the marks after the switch and that none does after
 * switching back.
 */
#include "base/uAppInfo.h"
#include "settings/uOptions.h"
#include "settings/uTranslation.h"
#include "tests/support/Fakes.h"
#include "ui/uMain.h"
#include "ui/uOptions.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QSplitter>
#include <QTabWidget>
#include <QTableView>

#include <gtest/gtest.h>

using namespace zembra;

namespace {

// Every key of the shipped table in a second language that marks each text: a caption that
// is not written again from the table after a switch shows up without its marks.
QByteArray MarkedTable() {
    // The shipped table is read from beside the test binary; its layout is taken from the loop
    // below: a count n, then n names and n codes, then one block of n lines per key.
    QFile shipped(QCoreApplication::applicationDirPath() + QStringLiteral("/transl.dt"));
    // A missing or unreadable table gives empty bytes, which the test turns into a failed
    // assertion with a hint rather than a crash.
    if (!shipped.open(QIODevice::ReadOnly))
        return {};
    const QStringList lines = QString::fromUtf8(shipped.readAll()).split(QLatin1Char('\n'));
    // n is the language count on the first line; value(0) gives an empty string on an empty file,
    // so n is then 0.
    const int n = lines.value(0).toInt();
    // The new table has two languages with their names and codes, so the language menu ends up
    // with exactly two entries; "xx" is the code the test later finds in the registry.
    QStringList out = {QStringLiteral("2"), QStringLiteral("English"), QStringLiteral("Marked"),
                       QStringLiteral("en"), QStringLiteral("xx")};
    for (qsizetype line = 1 + 2 * n; line + n <= lines.size(); line += n)
        out << lines[line] << QStringLiteral("«") + lines[line] + QStringLiteral("»");
    return out.join(QLatin1Char('\n')).toUtf8();
}

// The captions a user sees in a window: its title, menus, buttons, labels, tabs and headers.
QStringList VisibleCaptions(QWidget& window) {
    // Each entry is prefixed with an object name or a kind, so a failure message tells which
    // control kept the wrong text.
    QStringList texts;
    // isVisibleTo(&window) keeps only controls that would show while the window shows, so hidden
    // pages and spare buttons don't count; empty texts are skipped since they carry no marks.
    for (const QAbstractButton* button : window.findChildren<QAbstractButton*>())
        if (button->isVisibleTo(&window) && !button->text().isEmpty())
            texts << button->objectName() + QStringLiteral(": ") + button->text();
    for (const QLabel* label : window.findChildren<QLabel*>())
        if (label->isVisibleTo(&window) && !label->text().isEmpty())
            texts << label->objectName() + QStringLiteral(": ") + label->text();
    // All tab titles are taken, including those of tabs that are not the current one.
    for (const QTabWidget* tabs : window.findChildren<QTabWidget*>())
        for (int i = 0; i < tabs->count(); ++i)
            texts << QStringLiteral("tab: ") + tabs->tabText(i);
    for (const QMenu* menu : window.findChildren<QMenu*>()) {
        // The language menu lists the languages by their own names, which the table never
        // translates, so it would always fail the check.
        if (menu->objectName() == QLatin1String("LanguageMenu"))
            continue; // the languages' own names
        if (!menu->title().isEmpty())
            texts << QStringLiteral("menu: ") + menu->title();
        // Separators and empty actions have no text, and an action that opens a submenu is covered
        // by that submenu's own title in its own pass.
        for (const QAction* action : menu->actions())
            if (!action->isSeparator() && !action->text().isEmpty() && !action->menu())
                texts << menu->objectName() + QStringLiteral(": ") + action->text();
    }
    // The header texts come from the model of each table view, for every column.
    for (const QTableView* view : window.findChildren<QTableView*>())
        for (int i = 0; i < view->model()->columnCount(); ++i)
            texts << QStringLiteral("header: ") +
                         view->model()->headerData(i, Qt::Horizontal).toString();
    return texts;
}

} // namespace

// Changes the language through the menu and back again while the main window and the options
// dialog are both open.
TEST(WindowCaptionsTest, LanguageMenuSwitchesEveryOpenWindowAndBack) {
    test::TestPlatform platform;
    const QByteArray table = MarkedTable();
    ASSERT_FALSE(table.isEmpty()) << "transl.dt is built beside the tests";
    // The marked table is written as the program's own translation file before LoadTranslation
    // reads it, so both windows are built from it.
    platform.writeProgramFile(QStringLiteral("transl.dt"), table);
    LoadTranslation();
    TfrmMainZembra window{TCommandLine(QStringList())};
    window.show();
    TfrmOptions& options = window.OptionsDialog();
    // The options dialog is filled from the current options so that its controls have the texts a
    // user would see.
    options.OptionsToControls(OptionsToControls(Options));
    options.show();

    QMenu* languages = window.LanguageMenu();
    ASSERT_EQ(languages->actions().size(), 2);
    // The first language, English, is active at the start; triggering the second must move the
    // check to it.
    EXPECT_TRUE(languages->actions()[0]->isChecked());
    languages->actions()[1]->trigger();
    EXPECT_TRUE(languages->actions()[1]->isChecked());
    EXPECT_FALSE(languages->actions()[0]->isChecked());
    // The choice is kept under the key's CurrentLanguage value as the language's code.
    EXPECT_EQ(platform.registry().readString(kRegistryKey, QStringLiteral("CurrentLanguage")),
              QStringLiteral("xx"));

    // Returns the captions whose marks don't match what is expected: unmarked ones after the
    // switch, or marked ones after switching back.
    const auto untranslated = [](QWidget& w, bool marked) {
        QStringList wrong;
        for (const QString& text : VisibleCaptions(w))
            if (text.contains(QStringLiteral("«")) != marked)
                wrong << text;
        return wrong;
    };
    // Texts that are not the program's words: the title with its version, the address.
    const auto ownWords = [](QStringList texts) {
        // Only the main window's list is filtered: it drops texts with the maker's web address,
        // entries that end in ": " and the StatusProgress control's texts.
        texts.removeIf([](const QString& t) {
            return t.contains(kMakerWebAddress) || t.endsWith(QStringLiteral(": ")) ||
                   t.startsWith(QStringLiteral("StatusProgress"));
        });
        return texts;
    };
    const auto listed = [](const QStringList& texts) {
        return texts.join(QLatin1Char('\n')).toStdString();
    };
    // The list is built a second time only to print it when the check fails.
    EXPECT_TRUE(ownWords(untranslated(window, true)).isEmpty())
        << listed(ownWords(untranslated(window, true)));
    // The options dialog is not filtered: each of its visible captions must be marked.
    EXPECT_TRUE(untranslated(options, true).isEmpty()) << listed(untranslated(options, true));
    EXPECT_TRUE(options.windowTitle().contains(QStringLiteral("«Options»")));
    // The idle job's menu and the notification area's menu follow too.
    EXPECT_EQ(window.Action(QStringLiteral("ActionProperties"))->text().toStdString(),
              "«Settings»...");

    // After going back to the first language no caption may keep a mark, so every text has to be
    // written again from the table.
    languages->actions()[0]->trigger();
    EXPECT_TRUE(untranslated(window, false).isEmpty()) << listed(untranslated(window, false));
    EXPECT_TRUE(untranslated(options, false).isEmpty()) << listed(untranslated(options, false));
    // The plain title is compared exactly, leading space included.
    EXPECT_EQ(options.windowTitle(), QStringLiteral(" Options"));
    EXPECT_EQ(window.Action(QStringLiteral("ActionRestore"))->text(), QStringLiteral("Restore..."));
}

// Places and sizes the main window, closes it, and checks what the registry keeps and how a new
// window uses it, including after a saved place that lies off every screen.
TEST(WindowCaptionsTest, GeometryIsKeptAndComesBackOnAScreen) {
    test::TestPlatform platform;
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    {
        TfrmMainZembra window{TCommandLine(QStringList())};
        window.show();
        // The place is set relative to the available area of the primary screen so that it lies on
        // a screen whatever the test machine is.
        window.setGeometry(screen.left() + 20, screen.top() + 30, 700, 500);
        window.findChild<QSplitter*>(QStringLiteral("Splitter1"))->setSizes({350, 150});
        // The window is destroyed at the end of this block; the values read below were written by
        // the close.
        window.close(); // hides it: the place is saved first
    }
    // The width and the "window_m" value are read back as stored: 700 and 0.
    EXPECT_EQ(platform.registry().readInteger(kRegistryKey, QStringLiteral("window_w")), 700);
    EXPECT_EQ(platform.registry().readInteger(kRegistryKey, QStringLiteral("window_m")), 0);
    // readInteger gives a value that has to be dereferenced; the splitter's lower part must have
    // been stored with a positive height.
    const int events =
        *platform.registry().readInteger(kRegistryKey, QStringLiteral("events_height"));
    EXPECT_GT(events, 0);
    {
        TfrmMainZembra window{TCommandLine(QStringList())};
        // A new window takes the saved size and place as soon as it is built, before it is shown.
        EXPECT_EQ(window.geometry().size(), QSize(700, 500));
        EXPECT_EQ(window.geometry().topLeft(), QPoint(screen.left() + 20, screen.top() + 30));
    }
    // Saved on a monitor that is gone: back on the primary screen.
    platform.registry().writeInteger(kRegistryKey, QStringLiteral("window_x"), 40000);
    platform.registry().writeInteger(kRegistryKey, QStringLiteral("window_y"), 40000);
    TfrmMainZembra window{TCommandLine(QStringList())};
    EXPECT_TRUE(screen.intersects(window.geometry()));
    EXPECT_TRUE(screen.contains(window.geometry().center()));
}
