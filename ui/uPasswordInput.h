#pragma once

#include <QDialog>

#include <optional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace zembra {

// The password-input dialog (form frmEnterPassword): the protection password, asked at start-up
// and when the window comes back from the notification area. Created once and reused.
class TfrmEnterPassword final : public QDialog {
public:
    explicit TfrmEnterPassword(QWidget* parent = nullptr);

    // Shows the dialog modally: the entry as typed when confirmed.
    std::optional<QString> Execute();

    int Tag = 0;
    QLabel* Label1 = nullptr; // "Password:"
    QLineEdit* Edit1 = nullptr;
    QCheckBox* CheckBox1 = nullptr; // "Show password"
    QPushButton* Button1 = nullptr; // OK
    QPushButton* Button2 = nullptr; // Cancel

protected:
    void showEvent(QShowEvent* event) override;
};

} // namespace zembra
