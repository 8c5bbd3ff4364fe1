#pragma once

#include "core/uWizardControls.h"
#include "core/uWizardRules.h"

#include <QDialog>
#include <QIcon>
#include <QStyle>

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QListWidget;
class QPushButton;
class QSpinBox;
class QStackedWidget;
class QToolButton;

namespace zembra {

// The scheduler page both job wizards end with: the days of the week (the days of the month are
// there but hidden: a job that has them keeps them through an edit), the timetable with its
// add and remove buttons, and the two schedule options.
class TSchedulePage final : public QWidget {
public:
    explicit TSchedulePage(QWidget* parent = nullptr);

    TScheduleControls Controls() const;
    void SetControls(const TScheduleControls& controls);
    // The schedule enable rules: the lists, the timetable with its label and buttons, the
    // add-time dialog's time and the two options follow the two day boxes.
    void ApplyScheduleRules();
    void TranslateCaptions();
    // The add button: the add-time dialog just below it, its right edge at the button's; the
    // time goes into the timetable in order.
    void AddTime();
    void RemoveSelectedTimes();

    QCheckBox* chDaysOfWeek = nullptr;
    QCheckBox* chDaysOfMonth = nullptr;
    QListWidget* clDaysOfWeek = nullptr;  // "Monday" ... "Sunday", three columns
    QListWidget* clDaysOfMonth = nullptr; // "1" ... "31", eight columns
    QLabel* Label_TimeTable = nullptr;    // "Timetable:"
    QListWidget* lbTimeTable = nullptr;
    QPushButton* btnAddTime = nullptr;
    QPushButton* btnRemoveTime = nullptr;
    QCheckBox* chRunJobAsSoonAsPossible = nullptr;
    QCheckBox* chShutdownPCInTheEnd = nullptr;
    // The starting conditions, which work with or without a timetable.
    QLabel* lblOnConnect = nullptr; // "When the destination appears:"
    QComboBox* cmbOnConnect = nullptr;
    QCheckBox* chNotOnBattery = nullptr;
    QSpinBox* sedMinCharge = nullptr; // 0 shows "at any charge"
    QCheckBox* chNotMetered = nullptr;
    QLabel* lblOverdueDays = nullptr;
    QSpinBox* sedOverdueDays = nullptr; // 0 shows "Off"

private:
    // Guards the two day boxes against re-entering each other's handlers.
    bool m_skipClickEvent = false;
};

// What the two job wizards share: the card panel of pages under a header, "Back", "Next",
// "Cancel" and the split button "Save" ("Save", "Save && Run"), the result tag, the navigation
// rules and the messages of the checks.
class TWizardBase : public QDialog {
public:
    // Shows the wizard modally; the result tag: 0 cancelled or closed, 1 "Save", 2 "Save && Run".
    int Execute();
    // Shows page `index` with the navigation rules: "Back" above page 0, "Next" below the last,
    // "Save" only on the last.
    void ShowPage(int index);
    int PageIndex() const;
    // "Next": checks the page shown and moves on when it passes.
    void Next();
    void Back();
    // "Save" with tag 1 or 2: the schedule checked, then the wizard closes with the tag.
    void Save(int tag);

    int Tag = 0;
    bool EditingJob = false;
    bool WarningShown = false;
    QString strNetworkPassword;

    QLabel* imgHeader = nullptr;
    QLabel* lbHeader = nullptr;
    QStackedWidget* Pages = nullptr;
    TSchedulePage* SchedulePage = nullptr;
    QPushButton* btnBack = nullptr;
    QPushButton* btnNext = nullptr;
    QPushButton* btnCancel = nullptr;
    QToolButton* btnSave = nullptr;
    QAction* actSave = nullptr;
    QAction* actSaveAndRun = nullptr;

protected:
    TWizardBase(const char* formName, QWidget* parent);
    // Adds a page with its English header and the theme icon shown beside it (the style's
    // `fallback` where the theme has none).
    void AddPage(QWidget* page, const char* header, const char* icon,
                 QStyle::StandardPixmap fallback);
    // Ends the layout once the pages are there.
    void FinishLayout();

    // The check of page `index` on "Next": true to move on.
    virtual bool CheckPage(int index) = 0;
    virtual void PageShown(int) {}
    virtual void TranslateCaptions();

    // Shows what a check says (a warning or error with OK; a question with Yes and No, whose
    // Yes lets the wizard go on); true when the wizard may go on.
    bool Tell(const TWizardCheck& check);
    // Tries the network destination off the window's thread, within the SMB client's time-out,
    // the wizard disabled meanwhile; true when it was reached or the user keeps it anyway.
    bool CheckShare(const QString& path, const QString& user, const QString& password);
    // "Password is set" / "Password is not set" into `label`.
    void ShowPasswordStatus(QLabel* label);

    void showEvent(QShowEvent* event) override;

private:
    QList<const char*> m_headers;
    QList<QIcon> m_icons;
};

} // namespace zembra
