#pragma once

#include <QDialog>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace zembra {

// The set-password dialog (form frmPassword): a password typed twice. Created once and reused.
class TfrmPassword final : public QDialog {
public:
    explicit TfrmPassword(QWidget* parent = nullptr);

    // Shows the dialog modally; when confirmed, `password` := the entry with blanks trimmed at
    // both ends and true; otherwise `password` stays and false.
    bool ChangePassword(QString& password);
    // "OK" or Enter: closes with tag 1 when both entries match, else says so and stays.
    void Confirm();
    // What a confirmed showing gives the caller (the trimmed entry).
    const QString& Password() const { return m_password; }

    int Tag = 0;
    QLabel* Label1 = nullptr; // "Password:"
    QLabel* Label2 = nullptr; // "Confirm password"
    QLineEdit* Edit1 = nullptr;
    QLineEdit* Edit2 = nullptr;
    QCheckBox* CheckBox1 = nullptr; // "Show password"
    QPushButton* Button1 = nullptr; // OK
    QPushButton* Button2 = nullptr; // Cancel

protected:
    void showEvent(QShowEvent* event) override;

private:
    QString m_password;
};

} // namespace zembra
