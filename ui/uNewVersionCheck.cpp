/*
 * Shows an offer of a newer version and, on request, downloads the installer and hands it to the
 * desktop to open. StartCheck runs a TUpdateCheck whose Offered signal fills and shows the window
 * through ShowOffer. btUpdateNowClick starts a TUpdateDownload whose Progress drives the bar and
 * whose Done ends in DownloadDone. Cancel and Escape go through btCancelClick, the close button
 * through closeEvent: both abort a running download and keep the window open, otherwise the window
 * closes and Closed carries the tag.
 */
#include "ui/uNewVersionCheck.h"

#include "base/uAppInfo.h"
#include "platform/DesktopServices.h"
#include "platform/HttpClient.h"
#include "platform/KnownFolders.h"
#include "platform/Platform.h"
#include "settings/uOptions.h"
#include "settings/uTranslation.h"
#include "ui/uDialogSupport.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QVBoxLayout>

namespace zembra {

TfrmNewVersion::TfrmNewVersion(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmNewVersion"));
    // Only a title bar with a close button; CustomizeWindowHint drops the other default title-bar
    // buttons.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::CustomizeWindowHint);
    // Application-modal although ShowOffer uses show(), not exec(): other windows get no input
    // while it is open, but the caller is not blocked.
    setWindowModality(Qt::ApplicationModal);

    imgPicture = new QLabel(this);
    imgPicture->setObjectName(QStringLiteral("imgPicture"));
    // The theme's update icon, or the style's information icon where the theme has none.
    imgPicture->setPixmap(QIcon::fromTheme(QStringLiteral("system-software-update"),
                                           style()->standardIcon(QStyle::SP_MessageBoxInformation))
                              .pixmap(48, 48));
    imgPicture->setAlignment(Qt::AlignTop);

    // The change list comes from outside: shown as plain text, never as markup.
    lblText = new QLabel;
    // The label was created without a parent; setWidget below hands it to the scroll area.
    lblText->setObjectName(QStringLiteral("lblText"));
    lblText->setTextFormat(Qt::PlainText);
    lblText->setWordWrap(true);
    lblText->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    lblText->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("sbText"));
    scroll->setFrameShape(QFrame::NoFrame);
    // Resizable contents with no horizontal bar make the label wrap at the area's width and scroll
    // only vertically.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(lblText);
    scroll->setFixedSize(380, 200);

    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setVisible(false);
    // The bar's place is kept while it is hidden, so the window does not change its size.
    QSizePolicy keep = ProgressBar1->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    ProgressBar1->setSizePolicy(keep);

    btUpdateNow = NamedButton("btUpdateNow", this);
    btUpdateNow->setDefault(true);
    btCancel = NamedButton("btCancel", this);

    auto* top = new QHBoxLayout;
    top->addWidget(imgPicture);
    top->addSpacing(8);
    top->addWidget(scroll, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(ProgressBar1);
    AddButtonRow(layout, {btUpdateNow, btCancel});

    connect(btUpdateNow, &QPushButton::clicked, this, &TfrmNewVersion::btUpdateNowClick);
    connect(btCancel, &QPushButton::clicked, this, &TfrmNewVersion::btCancelClick);
}

TfrmNewVersion::~TfrmNewVersion() = default;

void TfrmNewVersion::StartCheck(const TUpdateService& service) {
    m_service = service;
    // A new check replaces, and so destroys, any earlier one.
    m_check = std::make_unique<TUpdateCheck>(*Platform::current().http, service);
    connect(m_check.get(), &TUpdateCheck::Offered, this,
            [this](const TNewVersionOffer& offer) { ShowOffer(m_service, offer); });
    connect(m_check.get(), &TUpdateCheck::Finished, this, &TfrmNewVersion::CheckFinished);
    m_check->Start();
}

void TfrmNewVersion::ShowOffer(const TUpdateService& service, const TNewVersionOffer& offer) {
    m_service = service;
    MustUpdate = offer.MustUpdate;
    m_text = NewVersionText(offer);
    // m_text keeps the CR LF breaks for Text(); the label gets LF only.
    lblText->setText(QString(m_text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    m_tag = 1;
    setWindowTitle(QLatin1Char(' ') + kAppTitle);
    btUpdateNow->setText(Tr("Update Now"));
    btUpdateNow->setEnabled(true);
    btCancel->setText(Tr("Cancel"));
    ProgressBar1->setVisible(false);
    FixToContent(this);
    CentreOn(this, nullptr);
    // show, raise and activateWindow bring the window to the front, as it appears on its own when
    // a check offers something.
    show();
    raise();
    activateWindow();
}

void TfrmNewVersion::btUpdateNowClick() {
    // Guards calls made while a download runs; the button itself is disabled then.
    if (Downloading())
        return;
    // From here on the closing tag is 0, whether the download succeeds, fails or is aborted.
    MustUpdate = true;
    AbortButtonIsClicked = false;
    // The temporary-files folder of the options; the system's when that one is a share that
    // no folder of this computer stands for.
    Platform& platform = Platform::current();
    QString folder = platform.toHost(Options.General.PathForTempFiles);
    if (folder.isEmpty())
        folder = platform.knownFolders->hostPath(KnownFolder::Temp);
    m_download = std::make_unique<TUpdateDownload>(*platform.http, m_service, folder);
    // Progress values go to the bar as they are; values outside its 0 to 100 range are ignored by
    // the bar.
    connect(m_download.get(), &TUpdateDownload::Progress, ProgressBar1, &QProgressBar::setValue);
    connect(m_download.get(), &TUpdateDownload::Done, this, &TfrmNewVersion::DownloadDone);
    btCancel->setText(Tr("Abort"));
    btUpdateNow->setEnabled(false);
    ProgressBar1->setValue(0);
    ProgressBar1->setVisible(true);
    m_download->Start();
}

void TfrmNewVersion::btCancelClick() {
    // The button's state decides, not its caption: a language may word "Cancel" and "Abort"
    // alike.
    if (!Downloading()) {
        close();
        return;
    }
    // Only asks the download to stop; the window stays open here.
    AbortButtonIsClicked = true;
    if (m_download)
        m_download->Abort();
}

void TfrmNewVersion::DownloadDone(const TInstallerDownload& result) {
    QString error = result.Error;
    // A download that arrived but that no program opens counts as failed, with its own message.
    if (result.Ok && !Platform::current().desktop->openFile(result.HostPath))
        error = QStringLiteral("No program on this computer opens the downloaded update.");
    const bool ok = error.isEmpty();
    if (!ok) {
        TranslatedMessageDlg(Tr("Failed to download update.") + QStringLiteral("\r\n\r\n") +
                                 Translate(error),
                             TMsgDlgType::mtError, {TMsgDlgBtn::mbOK});
        // After a failure the service's web site, when it has one, is handed to the desktop to
        // open.
        if (!m_service.WebSite.isEmpty())
            Platform::current().desktop->openUrl(m_service.WebSite);
    }
    btCancel->setText(Tr("Cancel"));
    emit DownloadFinished(ok);
    // As MustUpdate was set when the download started, the closing tag is 0.
    close();
}

void TfrmNewVersion::closeEvent(QCloseEvent* event) {
    // Closing the window during a download aborts it; the window closes when it has stopped.
    if (Downloading()) {
        // Same as Abort in btCancelClick; ignoring the event keeps the window open.
        AbortButtonIsClicked = true;
        m_download->Abort();
        event->ignore();
        return;
    }
    if (MustUpdate)
        m_tag = 0;
    event->accept();
    // Checked before the window hides: Closed is emitted only when the window was showing.
    if (isVisible())
        emit Closed(m_tag);
}

void TfrmNewVersion::reject() {
    // Escape and other rejects run the Cancel logic: during a download they abort it instead of
    // closing.
    btCancelClick();
}

} // namespace zembra
