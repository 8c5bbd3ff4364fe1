#pragma once

#include <QDialog>

#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QTreeView;

namespace zembra {

class TShellTreeModel;

// Where the folder browser starts: the computer's drives, or the network (the share table).
enum class TBrowseRoot { brDrives, brNetwork };

struct TFolderBrowseRequest {
    QString WindowTitle;
    QString Title;
    TBrowseRoot Root = TBrowseRoot::brDrives;
    QString StartPath;
    // OK is accepted only for an existing folder; without it any path typed or chosen goes.
    bool OnlyExistingFolders = true;
};

// The folder browser (form frmFolderBrowser): a tree of folders under the drives or the shares,
// the chosen path in the program's dialect (which may also be typed), and a button that makes a
// new folder in the chosen one.
class TfrmFolderBrowser final : public QDialog {
public:
    explicit TfrmFolderBrowser(QWidget* parent = nullptr);

    // Shows the browser modally: the chosen folder, nothing when cancelled.
    std::optional<QString> Browse(const TFolderBrowseRequest& request);
    // Captions, places and start path of a showing; tag 0.
    void Setup(const TFolderBrowseRequest& request);
    // The chosen path once the browser closed with OK.
    std::optional<QString> Result() const;
    // "Make New Folder": asks for a name and makes the folder inside the chosen one.
    void MakeNewFolder();

    int Tag = 0;
    QLabel* lbTitle = nullptr;
    QTreeView* tvFolders = nullptr;
    QLineEdit* edPath = nullptr;
    QPushButton* btnNewFolder = nullptr;
    QPushButton* Button1 = nullptr; // OK
    QPushButton* Button2 = nullptr; // Cancel

private:
    void PathEdited();
    void Select(const QString& path);

    TShellTreeModel* m_model = nullptr;
    bool m_onlyExisting = true;
};

} // namespace zembra
