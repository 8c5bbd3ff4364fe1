#pragma once

#include <QDialog>

class QPushButton;
class QTimeEdit;

namespace zembra {

// The add-time dialog (form frmAddTime): a small tool window with a time of day for the
// wizards' timetables. Created once and reused, so it keeps the last time chosen; the wizards
// position it, enable its time control and read it when the tag is 1.
class TfrmAddTime final : public QDialog {
public:
    explicit TfrmAddTime(QWidget* parent = nullptr);

    int Tag = 0;
    QTimeEdit* DateTimePicker1 = nullptr; // hours, minutes and seconds
    QPushButton* Button1 = nullptr;       // OK

protected:
    void showEvent(QShowEvent* event) override;
};

} // namespace zembra
