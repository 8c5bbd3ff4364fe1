/*
 * Builds and runs the dialog that shows a log file: a bar with error and warning counts and their
 * next buttons, font and save buttons, and a TLogTextView below. Load reads the file through the
 * platform file system, fills the view, counts the lines carrying the translated error and warning
 * marks, and sets the translated labels, the title and the panel's visibility. OpenReport then
 * centres the dialog and runs it modally. The next buttons search from the caret line for the same
 * marks and select the hit, so repeated clicks walk through the log, and SaveAs writes the view's
 * lines back out as a text file.
 */
#include "ui/uLogViewer.h"

#include "base/uTextFile.h"
#include "jobs/uLogReport.h"
#include "platform/FileSystem.h"
#include "platform/PathDialect.h"
#include "platform/Platform.h"
#include "settings/uTranslation.h"
#include "ui/uDialogSupport.h"
#include "ui/uLogTextView.h"

#include <QApplication>
#include <QFileDialog>
#include <QFontDatabase>
#include <QFontDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace zembra {

namespace {

// The theme icon of that name is used when the desktop theme has one, otherwise the style's
// standard pixmap.
QToolButton* ToolButton(const char* name, const char* themeIcon, QStyle::StandardPixmap fallback,
                        QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setIcon(
        QIcon::fromTheme(QString::fromLatin1(themeIcon), parent->style()->standardIcon(fallback)));
    button->setAutoRaise(true);
    return button;
}

// The wait cursor for the time of a scope.
class WaitCursor {
public:
    // The destructor restores the cursor, so it also comes back when the scope is left early or by
    // an exception.
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

} // namespace

TfrmLog::TfrmLog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmLog"));
    setSizeGripEnabled(true);
    resize(820, 560);

    pnlErrorsWarnings = new QWidget(this);
    pnlErrorsWarnings->setObjectName(QStringLiteral("pnlErrorsWarnings"));
    lbErrors = new QLabel(pnlErrorsWarnings);
    lbErrors->setObjectName(QStringLiteral("lbErrors"));
    // The next buttons are created on the dialog, but adding them to the panel's layout below
    // makes them children of pnlErrorsWarnings, so hiding the panel hides them too.
    btnNextError = ToolButton("btnNextError", "go-down", QStyle::SP_ArrowDown, this);
    lbWarnings = new QLabel(pnlErrorsWarnings);
    lbWarnings->setObjectName(QStringLiteral("lbWarnings"));
    btnNextWarning = ToolButton("btnNextWarning", "go-down", QStyle::SP_ArrowDown, this);
    auto* group = new QHBoxLayout(pnlErrorsWarnings);
    group->setContentsMargins(0, 0, 0, 0);
    group->addWidget(lbErrors);
    group->addWidget(btnNextError);
    group->addSpacing(16);
    group->addWidget(lbWarnings);
    group->addWidget(btnNextWarning);

    btnFont =
        ToolButton("btnFont", "preferences-desktop-font", QStyle::SP_FileDialogDetailedView, this);
    btnSaveAs = ToolButton("btnSaveAs", "document-save-as", QStyle::SP_DialogSaveButton, this);
    for (QToolButton* button : {btnFont, btnSaveAs})
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    auto* bar = new QHBoxLayout;
    bar->addWidget(pnlErrorsWarnings);
    bar->addStretch();
    bar->addWidget(btnFont);
    bar->addWidget(btnSaveAs);

    Memo1 = new TLogTextView(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    // The system fixed-pitch font keeps columns in the log aligned until ChooseFont replaces it.
    Memo1->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(bar);
    // Stretch 1 gives the text view all the height the bar does not need.
    layout->addWidget(Memo1, 1);

    connect(btnNextError, &QToolButton::clicked, this, [this] { NextError(); });
    connect(btnNextWarning, &QToolButton::clicked, this, [this] { NextWarning(); });
    connect(btnFont, &QToolButton::clicked, this, [this] { ChooseFont(); });
    connect(btnSaveAs, &QToolButton::clicked, this, [this] { SaveAs(); });
}

bool TfrmLog::Load(const QString& path, bool ShowErrorsWarningsControls) {
    const WaitCursor wait;
    QByteArray content;
    // A failed read shows an empty view instead of earlier lines, and Load returns false.
    const bool read = !Platform::current().fileSystem->readWholeFile(path, content).failed();
    Memo1->SetLines(read ? LogLinesOf(content) : QStringList());
    LogFileName = fileNameOf(path);

    // The counts use the same translated marks as NextError and NextWarning, so the numbers shown
    // and the navigation agree.
    const TLogCounts counts = CountLogLines(Memo1->Lines(), Translate(QStringLiteral("ERROR:")),
                                            Translate(QStringLiteral("WARNING:")));
    // A count of 0 disables the matching next button.
    btnNextError->setEnabled(counts.Errors > 0);
    btnNextWarning->setEnabled(counts.Warnings > 0);
    lbErrors->setText(Tr("Errors") + QStringLiteral(": ") + QString::number(counts.Errors));
    lbWarnings->setText(Tr("Warnings") + QStringLiteral(": ") + QString::number(counts.Warnings));
    btnFont->setText(Tr("Font..."));
    btnSaveAs->setText(Tr("Save As..."));
    btnNextError->setToolTip(Tr("Next error"));
    btnNextWarning->setToolTip(Tr("Next warning"));
    setWindowTitle(LogViewerCaption(LogFileName, ShowErrorsWarningsControls));
    // Counts and labels are set even when the panel stays hidden.
    pnlErrorsWarnings->setVisible(ShowErrorsWarningsControls);
    return read;
}

void TfrmLog::OpenReport(const QString& path, bool ShowErrorsWarningsControls) {
    Load(path, ShowErrorsWarningsControls);
    CentreOn(this, nullptr);
    exec();
}

void TfrmLog::GoToNext(const QString& mark) {
    const WaitCursor wait;
    // NextMarkedLine starts from the caret line; a negative result leaves the caret and the
    // selection as they were.
    const int line = NextMarkedLine(Memo1->Lines(), Memo1->CaretLine(), mark);
    if (line >= 0)
        Memo1->SelectLine(line);
}

void TfrmLog::NextError() {
    GoToNext(Translate(QStringLiteral("ERROR:")));
}

void TfrmLog::NextWarning() {
    GoToNext(Translate(QStringLiteral("WARNING:")));
}

void TfrmLog::ChooseFont() {
    bool ok = false;
    // A cancelled dialog leaves ok false and the font unchanged.
    const QFont font = QFontDialog::getFont(&ok, Memo1->font(), this);
    if (ok)
        Memo1->setFont(font);
}

bool TfrmLog::SaveTo(const QString& path) const {
    // The lines go out as text through TextFileContent and replaceFileContent; the result is true
    // unless that call reports a failure.
    return !Platform::current()
                .fileSystem->replaceFileContent(path, TextFileContent(Memo1->Lines()))
                .failed();
}

void TfrmLog::SaveAs() {
    const QString host =
        QFileDialog::getSaveFileName(this, QString(), LogFileName, Tr("Text Files (*.txt)"));
    // An empty name means the dialog was cancelled.
    if (host.isEmpty())
        return;
    // The chosen host path is converted with toWindows before saving; an empty conversion is
    // treated like a failed write, and the message names the path the user picked.
    const QString path = Platform::current().toWindows(host);
    if (path.isEmpty() || !SaveTo(path))
        TranslatedMessageDlg(Tr("Unable to save the file:") + QLatin1Char(' ') + host,
                             TMsgDlgType::mtError, {TMsgDlgBtn::mbOK});
}

} // namespace zembra
