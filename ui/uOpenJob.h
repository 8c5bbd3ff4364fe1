#pragma once

#include <QDialog>

#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace zembra {

// The import dialog (form frmOpenJobDialog): the path of a job file on the storage. Created
// once and reused.
class TfrmOpenJobDialog final : public QDialog {
public:
    explicit TfrmOpenJobDialog(QWidget* parent = nullptr);

    // Shows the dialog modally with `DefaultPath` in the path field: the path when confirmed.
    std::optional<QString> Execute();
    // "Browse...": the file dialog; the chosen file's path goes into the path field.
    void Browse();
    // "Import": closes with tag 1 for a job file's path, else says what to do and stays.
    void Import();

    QString DefaultPath; // set before showing; emptied whenever the dialog closes
    int Tag = 0;
    QLabel* Label1 = nullptr; // the explanation
    QLabel* Label2 = nullptr; // "Job File:"
    QLineEdit* edLocalExtDiskPath = nullptr;
    QPushButton* btnBrowse = nullptr;
    QPushButton* Button1 = nullptr; // Import
    QPushButton* Button2 = nullptr; // Cancel

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
};

} // namespace zembra
