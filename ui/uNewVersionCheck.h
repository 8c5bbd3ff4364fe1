#pragma once

#include "core/uUpdateCheck.h"

#include <QDialog>

#include <memory>

class QLabel;
class QProgressBar;
class QPushButton;

namespace zembra {

// The window that offers a newer version: the version and what is new, "Update Now" to fetch
// the installer with a progress bar ("Cancel" turns into "Abort" meanwhile) and hand it to the
// desktop, "Cancel" to go on with this version. When it closes, `Closed` carries its tag: 1, the
// program goes on; 0 (an update was fetched or tried, or this version must update), it ends.
class TfrmNewVersion : public QDialog {
    Q_OBJECT

public:
    explicit TfrmNewVersion(QWidget* parent = nullptr);
    ~TfrmNewVersion() override;

    // Asks `service` off the main thread; the window shows itself as soon as an answer offers
    // something. `CheckFinished` follows every check.
    void StartCheck(const TUpdateService& service);
    // Fills the window from an offer of `service` and shows it (tag 1).
    void ShowOffer(const TUpdateService& service, const TNewVersionOffer& offer);

    void btUpdateNowClick();
    void btCancelClick();

    int Tag() const { return m_tag; }
    // The text as the check built it (CR LF line breaks).
    QString Text() const { return m_text; }
    bool Downloading() const { return m_download && m_download->Running(); }

    // The program may not go on once the window closes.
    bool MustUpdate = false;
    bool AbortButtonIsClicked = false;

signals:
    void Closed(int tag);
    void CheckFinished();
    // The download ended and its outcome was handled (the installer opened, or the failure
    // reported), just before the window closes.
    void DownloadFinished(bool ok);

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    void DownloadDone(const TInstallerDownload& result);

    TUpdateService m_service;
    std::unique_ptr<TUpdateCheck> m_check;
    std::unique_ptr<TUpdateDownload> m_download;
    QString m_text;
    int m_tag = 0;
    QLabel* imgPicture = nullptr;
    QLabel* lblText = nullptr;
    QPushButton* btUpdateNow = nullptr;
    QPushButton* btCancel = nullptr;
    QProgressBar* ProgressBar1 = nullptr;
};

} // namespace zembra
