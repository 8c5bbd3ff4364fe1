/*
 * Keeps the window's interface language, captions, status counts and placement, and runs Options,
 * the web-page commands and About. ChooseLanguage switches the language, stores its code in the
 * registry store and rewrites this window's captions through ApplyCaptions. It then sends a
 * LanguageChange event to every other visible top-level window. LoadWindowPosition and
 * SaveWindowPosition move the geometry, the maximized state and the events panel height to and
 * from the stored placement, fitting the window to the available screens. ShowCounts writes the
 * last tick's counts into the three status panels.
 */
#include "ui/uMain.h"

#include "base/uAppFlags.h"
#include "base/uAppInfo.h"
#include "base/uFormat.h"
#include "core/uJobCommands.h"
#include "core/uOptionsControls.h"
#include "core/uStartup.h"
#include "core/uWindowState.h"
#include "driveimage/uJob_DriveImage.h"
#include "engine/uJob_FilesAndFolders.h"
#include "jobs/uJobLogs.h"
#include "platform/ChildProcesses.h"
#include "platform/Clock.h"
#include "platform/DesktopServices.h"
#include "platform/FileSystem.h"
#include "platform/JobRunLock.h"
#include "platform/Notifications.h"
#include "platform/PathDialect.h"
#include "platform/Platform.h"
#include "platform/RegistryStore.h"
#include "platform/SingleInstance.h"
#include "settings/uOptions.h"
#include "settings/uTranslation.h"
#include "ui/uJobList.h"
#include "ui/uMainSupport.h"
#include "ui/uOptions.h"
#include "ui/uPCshutdownDialog.h"
#include "ui/uWizard_DriveImageBackup.h"
#include "ui/uWizard_FilesBackup.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSplitter>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace zembra {

void TfrmMainZembra::BuildLanguageMenu() {
    // Rebuilt from scratch: the old items are cleared and the old group deleted before a new
    // exclusive group is made, so the menu can be built again after the translation table changes.
    m_languageMenu->clear();
    delete m_languageGroup;
    m_languageGroup = new QActionGroup(this);
    const QList<QStringList>& table = Options.Language.Translations;
    // Without a translation file English is the one language there is.
    const qsizetype count = std::max<qsizetype>(table.size(), 1);
    for (qsizetype i = 0; i < count; ++i) {
        // A row's first string is the language name, and an empty or missing row shows English;
        // for example, an empty table still gives one item, Language0, named English.
        const QString name =
            i < table.size() && !table[i].isEmpty() ? table[i][0] : QStringLiteral("English");
        QAction* item = m_languageMenu->addAction(name);
        item->setObjectName(QStringLiteral("Language%1").arg(i));
        item->setCheckable(true);
        // The stored index checks one item; an out-of-range index checks none.
        item->setChecked(i == Options.Language.iLanguage);
        // ChooseLanguage matches this row index when it checks items again.
        item->setData(int(i));
        m_languageGroup->addAction(item);
        connect(item, &QAction::triggered, this, [this, i] { ChooseLanguage(int(i)); });
    }
}

void TfrmMainZembra::ChooseLanguage(int index) {
    SetInterfaceLanguage(index);
    for (QAction* item : m_languageMenu->actions())
        item->setChecked(item->data().toInt() == index);
    // Not remembered when the store cannot be written; the choice holds until the program ends.
    Platform::current().registry->writeString(kRegistryKey, QStringLiteral("CurrentLanguage"),
                                              InterfaceLanguageCode());
    ApplyCaptions();
    // Every other open window follows at once.
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window == this || !window->isVisible())
            continue;
        // sendEvent delivers at once, so each visible window rewrites its captions before the loop
        // moves on; hidden windows get no event here.
        QEvent change(QEvent::LanguageChange);
        QCoreApplication::sendEvent(window, &change);
    }
}

void TfrmMainZembra::ApplyCaptions() {
    const QString code = InterfaceLanguageCode();
    // A caption whose object name has no action is skipped.
    for (const TCommandCaption& caption : MainWindowCommandCaptions())
        if (QAction* action = Action(QString::fromLatin1(caption.ObjectName)))
            action->setText(CommandCaption(QString::fromLatin1(caption.Key), caption.Suffix, code));
    // The About command also gets its icon text in the dotted form.
    Action(QStringLiteral("ActionAbout"))
        ->setIconText(CommandCaption(QStringLiteral("About"), TCaptionSuffix::Dots, code));
    m_newButton->setText(Translate(QStringLiteral("New Job")));
    for (const auto& [menu, key] : m_menus)
        menu->setTitle(Translate(QString::fromLatin1(key)));
    m_toolBar->setWindowTitle(Translate(QStringLiteral("Toolbar")));
    m_lblEvents->setText(Translate(QStringLiteral("Events")));
    m_memoEvents->setAccessibleName(Translate(QStringLiteral("Events")));
    m_btnSaveEvents->setText(Translate(QStringLiteral("Save to file...")));
    m_jobList->setAccessibleName(Translate(QStringLiteral("Backup jobs")));
    m_trayOpen->setText(Translate(QStringLiteral("Open")));
    // The header titles of columns 0 to 3 are signalled as changed and the rows rebuilt, since
    // both hold translated text.
    m_model->headerDataChanged(Qt::Horizontal, 0, 3);
    m_model->Reset([this](const TJob& job) { return RunningElsewhere(job); });
    static const char* const kCaptions[] = {"Jobs", "Running", "Cancelled"};
    // Each count panel's minimum width fits its translated caption with a four-digit count ("Jobs:
    // 1000") plus 8 pixels, so the width stays the same for counts up to four digits.
    for (int i = 0; i < 3; ++i)
        m_statusPanels[i]->setMinimumWidth(
            m_statusPanels[i]->fontMetrics().horizontalAdvance(
                Translate(QString::fromLatin1(kCaptions[i])) + QStringLiteral(": 1000")) +
            8);
    // The counts and Pause or Resume are written again in the new language.
    ShowCounts();
    Action(QStringLiteral("ActionPause"))
        ->setText(
            Translate(m_states.PauseIsResume ? QStringLiteral("Resume") : QStringLiteral("Pause")));
}

void TfrmMainZembra::ShowCounts() {
    const int values[] = {m_counts.Jobs, m_counts.Active, m_counts.Cancelled};
    static const char* const kCaptions[] = {"Jobs", "Running", "Cancelled"};
    for (int i = 0; i < 3; ++i) {
        const QString text = StatusCountText(QString::fromLatin1(kCaptions[i]), values[i]);
        // Only a changed text is set, so a tick with the same counts leaves the labels untouched.
        if (m_statusPanels[i]->text() != text)
            m_statusPanels[i]->setText(text);
    }
}

void TfrmMainZembra::LoadWindowPosition() {
    const std::optional<TWindowPlacement> placement = LoadWindowPlacement();
    // With no stored placement, the window stays as laid out; otherwise only the fields present
    // change the current geometry.
    if (!placement)
        return;
    QRect geometry = this->geometry();
    if (placement->Left)
        geometry.moveLeft(*placement->Left);
    if (placement->Top)
        geometry.moveTop(*placement->Top);
    if (placement->Width)
        geometry.setWidth(*placement->Width);
    if (placement->Height)
        geometry.setHeight(*placement->Height);
    QList<QRect> screens;
    for (const QScreen* screen : QGuiApplication::screens())
        screens << screen->availableGeometry();
    const QScreen* primary = QGuiApplication::primaryScreen();
    // VisibleGeometry gets every screen's available area and the primary screen's, or an empty
    // rect when there is no primary screen.
    setGeometry(
        VisibleGeometry(geometry, screens, primary ? primary->availableGeometry() : QRect()));
    // Only a stored value of 1 maximizes; any other value, or none, clears the maximized state.
    if (placement->Maximized && *placement->Maximized == 1)
        setWindowState(windowState() | Qt::WindowMaximized);
    else
        setWindowState(windowState() & ~Qt::WindowMaximized);
    // The events panel gets its stored height and the job list the rest, at least 1. The total is
    // at least the window height because the splitter may not be laid out yet; for example, sizes
    // 0 and 0, a height of 600 and a stored 150 give sizes of 450 and 150.
    if (placement->EventsHeight && *placement->EventsHeight > 0) {
        QList<int> sizes = m_splitter->sizes();
        const int total = std::max(sizes.value(0) + sizes.value(1), height());
        m_splitter->setSizes(
            {std::max(total - *placement->EventsHeight, 1), *placement->EventsHeight});
        // Kept for SaveWindowPosition in case the window closes before the splitter is laid out.
        m_eventsHeight = *placement->EventsHeight;
    }
}

void TfrmMainZembra::SaveWindowPosition() {
    // The bounds the window has now, maximized or not.
    const QList<int> sizes = m_splitter->sizes();
    // Uses the splitter's second pane when it has a non-zero size, otherwise the height last
    // loaded.
    const int events = sizes.size() > 1 && sizes[1] > 0 ? sizes[1] : m_eventsHeight;
    SaveWindowPlacement(geometry(), isMaximized(), events);
}

void TfrmMainZembra::ActionOptionsExecute() {
    const TCommandScope scope(m_commandDepth);
    // The entry may have been changed outside (the desktop's session settings): show its state.
    Options.General.RunProgramAtLogon = AutorunEnabled();
    // The dialog is filled from the current options each time it opens.
    m_frmOptions->OptionsToControls(OptionsToControls(Options));
    if (!m_frmOptions->Execute())
        return;
    // Only an accepted dialog changes anything; ApplyOptionsDialog receives the values taken from
    // the controls.
    ApplyOptionsDialog(m_frmOptions->ControlsToOptions());
}

void TfrmMainZembra::OpenWebPage(const QString& address) {
    // When openUrl returns false, an error naming the address is shown.
    if (!Platform::current().desktop->openUrl(address))
        TranslatedMessageDlg(Translate(QStringLiteral("Unable to open the web page:")) +
                                 QLatin1Char(' ') + address,
                             TMsgDlgType::mtError, {TMsgDlgBtn::mbOK});
}

void TfrmMainZembra::ActionUserGuideExecute() {
    OpenWebPage(UserGuideAddress());
}

void TfrmMainZembra::ActionSupportExecute() {
    OpenWebPage(SupportAddress());
}

void TfrmMainZembra::ActionWebsiteExecute() {
    OpenWebPage(WebsiteAddress());
}

void TfrmMainZembra::ActionAboutExecute() {
    const int year = Platform::current().clock->now().date().year();
    const QString text =
        kAppTitle + QLatin1Char('\n') + Translate(QStringLiteral("Version:")) + QLatin1Char(' ') +
        kAppVersion + QStringLiteral("\n\n") + Translate(QStringLiteral("Website:")) +
        QLatin1Char(' ') + kMakerWebAddress + QStringLiteral("\n\n") +
        QStringLiteral("Copyright (C) %1 the Zembra Backup authors. This program comes with "
                       "ABSOLUTELY NO WARRANTY.")
            .arg(year);
    TranslatedMessageDlg(text, TMsgDlgType::mtInformation, {TMsgDlgBtn::mbOK});
}

} // namespace zembra
