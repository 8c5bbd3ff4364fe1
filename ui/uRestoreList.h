#pragma once

#include <QDialog>
#include <QStringList>

#include <optional>

class QLabel;
class QListWidget;
class QPushButton;
class QSplitter;
class QWidget;

namespace zembra {

class TRestoreBrowser;
class TRestoreContents;
struct TRestoreSelection;

// The restore point chooser (form frmRestoreList): a loading state while the list is read,
// then the modal choice of one restore point.
class TfrmRestoreList final : public QDialog {
public:
    explicit TfrmRestoreList(QWidget* parent = nullptr);
    ~TfrmRestoreList() override;

    // Shows the window without waiting, with the loading panel over the list, and paints it.
    void ShowLoading();
    // Puts `points` into the list, nothing selected, and the choosing panel in front.
    void Fill(const QStringList& points);
    // The chosen line once the window has closed: nothing unless OK closed it.
    std::optional<int> Result() const;
    // Fill, the modal choice, Result.
    std::optional<int> Choose(const QStringList& points);
    // Shows beside the list what the selected point holds, read through `browser`, to check
    // part of it and to look at the versions of a file.
    void Browse(TRestoreBrowser& browser);
    // The chosen point and what was checked once the window has closed: nothing unless OK
    // closed it.
    std::optional<TRestoreSelection> Selection() const;
    // Fill, Browse, the modal choice, Selection. With the browser's start path, the newest
    // point is selected and the path in it.
    std::optional<TRestoreSelection> ChooseSelection(const QStringList& points,
                                                     TRestoreBrowser& browser);

    // 1 when OK closed the window; set to 0 each time it is shown.
    int Tag = 0;
    QListWidget* ListBox1 = nullptr;
    QWidget* Panel2 = nullptr; // "Loading the list of backups..."
    QWidget* Panel3 = nullptr; // holds Label1
    QLabel* Label1 = nullptr;
    QPushButton* Button1 = nullptr; // OK
    QPushButton* Button2 = nullptr; // Cancel
    // What the selected point holds; null until Browse.
    TRestoreContents* Contents = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void UpdateButton1();
    void RestoreCursor();

    QLabel* m_loadingText = nullptr;
    QSplitter* m_body = nullptr;
    bool m_cursorSet = false;
};

} // namespace zembra
