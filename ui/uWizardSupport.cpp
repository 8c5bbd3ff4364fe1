/*
 * Provides the schedule page and the base dialog that both job wizards are built from.
 * TSchedulePage keeps its day boxes, day lists, timetable and starting conditions in step with a
 * TScheduleControls value through Controls and SetControls, and ApplyScheduleRules enables parts
 * of it by the two day boxes. TWizardBase holds a stack of pages under a header: a subclass adds
 * its pages with AddPage, then calls FinishLayout. Next asks the subclass's CheckPage before
 * moving on, Save checks the schedule and closes with the tag Execute returns, and CheckShare
 * tries a network path on a worker thread while the window stays drawn.
 */
#include "ui/uWizardSupport.h"

#include "settings/uTranslation.h"
#include "ui/uAddTime.h"
#include "ui/uDialogSupport.h"
#include "ui/uDialogs.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QEventLoop>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStyle>
#include <QTimeEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <thread>

namespace zembra {

namespace {

// A check list of `count` items in `columns` columns, filled top to bottom.
QListWidget* CheckList(const char* name, int count, int columns, QWidget* parent) {
    // Every item starts unchecked and can be checked; the texts are set later by
    // TranslateCaptions.
    auto* list = new QListWidget(parent);
    list->setObjectName(QString::fromLatin1(name));
    for (int i = 0; i < count; ++i) {
        auto* item = new QListWidgetItem(list);
        item->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        item->setCheckState(Qt::Unchecked);
    }
    // Top-to-bottom flow with wrapping starts a new column when the height runs out; with both
    // scroll bars off, the fixed height FitCheckList sets decides where each column ends.
    list->setFlow(QListView::TopToBottom);
    list->setWrapping(true);
    list->setResizeMode(QListView::Adjust);
    list->setUniformItemSizes(true);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The column count is kept on the widget so FitCheckList can read it back later.
    list->setProperty("columns", columns);
    return list;
}

// Lays the items of a check list out in its columns, top to bottom, after their texts changed.
void FitCheckList(QListWidget* list) {
    const int columns = list->property("columns").toInt();
    const int count = list->count();
    if (columns <= 0 || count == 0)
        return;
    // Rows are rounded up: 7 days in 3 columns gives (7 + 2) / 3 = 3 rows, so the columns hold 3,
    // 3 and 1; 31 days in 8 columns gives 4 rows.
    const int rows = (count + columns - 1) / columns;
    int width = 0;
    for (int i = 0; i < count; ++i)
        width = std::max(width, list->fontMetrics().horizontalAdvance(list->item(i)->text()));
    // At least the font height plus 4, so a small size hint still leaves room for the check box.
    const int rowHeight = std::max(list->sizeHintForRow(0), list->fontMetrics().height() + 4);
    // Room for the check box before the text and a gap after it.
    list->setGridSize(QSize(width + 48, rowHeight));
    // The height fits exactly `rows` rows plus the frame on both sides and a small margin, so the
    // list wraps into a new column after every `rows` items.
    list->setFixedHeight(rows * rowHeight + 2 * list->frameWidth() + 6);
}

template <size_t N>
std::array<bool, N> CheckedItems(const QListWidget* list) {
    // Items past the list's count stay false; with more items than N, only the first N are read.
    std::array<bool, N> checked{};
    for (size_t i = 0; i < N && int(i) < list->count(); ++i)
        checked[i] = list->item(int(i))->checkState() == Qt::Checked;
    return checked;
}

template <size_t N>
void SetCheckedItems(QListWidget* list, const std::array<bool, N>& checked) {
    // Only as many items as both the array and the list have are set; any others keep their state.
    for (size_t i = 0; i < N && int(i) < list->count(); ++i)
        list->item(int(i))->setCheckState(checked[i] ? Qt::Checked : Qt::Unchecked);
}

QCheckBox* NamedCheckBox(const char* name, QWidget* parent) {
    auto* box = new QCheckBox(parent);
    box->setObjectName(QString::fromLatin1(name));
    return box;
}

} // namespace

TSchedulePage::TSchedulePage(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("tsScheduler"));
    chDaysOfWeek = NamedCheckBox("chDaysOfWeek", this);
    chDaysOfMonth = NamedCheckBox("chDaysOfMonth", this);
    clDaysOfWeek = CheckList("clDaysOfWeek", 7, 3, this);
    clDaysOfMonth = CheckList("clDaysOfMonth", 31, 8, this);
    Label_TimeTable = new QLabel(this);
    Label_TimeTable->setObjectName(QStringLiteral("Label_TimeTable"));
    lbTimeTable = new QListWidget(this);
    lbTimeTable->setObjectName(QStringLiteral("lbTimeTable"));
    lbTimeTable->setSelectionMode(QAbstractItemView::ExtendedSelection);
    Label_TimeTable->setBuddy(lbTimeTable);
    btnAddTime = NamedButton("btnAddTime", this);
    btnAddTime->setIcon(QIcon::fromTheme(QStringLiteral("list-add")));
    btnRemoveTime = NamedButton("btnRemoveTime", this);
    btnRemoveTime->setIcon(QIcon::fromTheme(QStringLiteral("list-remove")));
    chRunJobAsSoonAsPossible = NamedCheckBox("chRunJobAsSoonAsPossible", this);
    chShutdownPCInTheEnd = NamedCheckBox("chShutdownPCInTheEnd", this);
    lblOnConnect = new QLabel(this);
    cmbOnConnect = new QComboBox(this);
    cmbOnConnect->setObjectName(QStringLiteral("cmbOnConnect"));
    // Four empty entries hold the four on-connect choices; TranslateCaptions writes their texts by
    // index, and SetControls clamps the stored index to 0..3 to match.
    cmbOnConnect->addItems({QString(), QString(), QString(), QString()});
    lblOnConnect->setBuddy(cmbOnConnect);
    chNotOnBattery = NamedCheckBox("chNotOnBattery", this);
    sedMinCharge = new QSpinBox(this);
    sedMinCharge->setObjectName(QStringLiteral("sedMinCharge"));
    sedMinCharge->setRange(0, 100);
    sedMinCharge->setSuffix(QStringLiteral("%"));
    // Off until chNotOnBattery is checked; the toggled connection below keeps the two in step.
    sedMinCharge->setEnabled(false);
    chNotMetered = NamedCheckBox("chNotMetered", this);
    lblOverdueDays = new QLabel(this);
    sedOverdueDays = new QSpinBox(this);
    sedOverdueDays->setObjectName(QStringLiteral("sedOverdueDays"));
    // The lowest value, 0, shows "Off" through the special value text.
    sedOverdueDays->setRange(0, kMaxOverdueDays);
    lblOverdueDays->setBuddy(sedOverdueDays);
    // The page offers the days of the week; the days of the month stay mapped but unseen.
    chDaysOfMonth->hide();
    clDaysOfMonth->hide();

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(chDaysOfWeek);
    layout->addWidget(clDaysOfWeek);
    layout->addWidget(chDaysOfMonth);
    layout->addWidget(clDaysOfMonth);
    layout->addSpacing(6);
    layout->addWidget(Label_TimeTable);
    auto* timeRow = new QHBoxLayout;
    timeRow->addWidget(lbTimeTable, 1);
    auto* timeButtons = new QVBoxLayout;
    timeButtons->addWidget(btnAddTime);
    timeButtons->addWidget(btnRemoveTime);
    timeButtons->addStretch();
    timeRow->addLayout(timeButtons);
    layout->addLayout(timeRow, 1);
    layout->addWidget(chRunJobAsSoonAsPossible);
    layout->addWidget(chShutdownPCInTheEnd);
    auto* conditions = new QGridLayout;
    conditions->addWidget(lblOnConnect, 0, 0);
    conditions->addWidget(cmbOnConnect, 0, 1);
    conditions->addWidget(chNotOnBattery, 1, 0);
    conditions->addWidget(sedMinCharge, 1, 1);
    conditions->addWidget(chNotMetered, 2, 0, 1, 2);
    conditions->addWidget(lblOverdueDays, 3, 0);
    conditions->addWidget(sedOverdueDays, 3, 1);
    conditions->setColumnStretch(2, 1);
    layout->addLayout(conditions);

    connect(chNotOnBattery, &QCheckBox::toggled, sedMinCharge, &QWidget::setEnabled);
    // Checking either day box unchecks the other, so at most one is checked. The flag makes the
    // other box's handler return at once when setChecked fires it, and the rules are applied once
    // at the end.
    connect(chDaysOfWeek, &QCheckBox::toggled, this, [this](bool checked) {
        if (m_skipClickEvent)
            return;
        m_skipClickEvent = true;
        if (checked)
            chDaysOfMonth->setChecked(false);
        m_skipClickEvent = false;
        ApplyScheduleRules();
    });
    connect(chDaysOfMonth, &QCheckBox::toggled, this, [this](bool checked) {
        if (m_skipClickEvent)
            return;
        m_skipClickEvent = true;
        if (checked)
            chDaysOfWeek->setChecked(false);
        m_skipClickEvent = false;
        ApplyScheduleRules();
    });
    connect(btnAddTime, &QPushButton::clicked, this, [this] { AddTime(); });
    connect(btnRemoveTime, &QPushButton::clicked, this, [this] { RemoveSelectedTimes(); });
    // Captions first, so FitCheckList sizes the lists from real texts; the rules then disable the
    // schedule parts, since both day boxes start unchecked.
    TranslateCaptions();
    ApplyScheduleRules();
}

// The timetable is copied as its item texts in list order; the hidden month box and list are read
// too, so a month schedule that was loaded comes back unchanged.
TScheduleControls TSchedulePage::Controls() const {
    TScheduleControls c;
    c.chDaysOfWeek = chDaysOfWeek->isChecked();
    c.chDaysOfMonth = chDaysOfMonth->isChecked();
    c.clDaysOfWeek = CheckedItems<7>(clDaysOfWeek);
    c.clDaysOfMonth = CheckedItems<31>(clDaysOfMonth);
    for (int i = 0; i < lbTimeTable->count(); ++i)
        c.lbTimeTable << lbTimeTable->item(i)->text();
    c.RunJobAsSoonAsPossible = chRunJobAsSoonAsPossible->isChecked();
    c.ShutdownPCInTheEnd = chShutdownPCInTheEnd->isChecked();
    c.cmbOnConnect = cmbOnConnect->currentIndex();
    c.chNotOnBattery = chNotOnBattery->isChecked();
    c.sedMinCharge = sedMinCharge->value();
    c.chNotMetered = chNotMetered->isChecked();
    c.sedOverdueDays = sedOverdueDays->value();
    return c;
}

void TSchedulePage::SetControls(const TScheduleControls& c) {
    // The flag keeps the toggled handlers out while both boxes are set; a value with both checked
    // comes in as the week only.
    m_skipClickEvent = true;
    chDaysOfWeek->setChecked(c.chDaysOfWeek);
    chDaysOfMonth->setChecked(c.chDaysOfMonth && !c.chDaysOfWeek);
    m_skipClickEvent = false;
    SetCheckedItems(clDaysOfWeek, c.clDaysOfWeek);
    SetCheckedItems(clDaysOfMonth, c.clDaysOfMonth);
    lbTimeTable->clear();
    lbTimeTable->addItems(c.lbTimeTable);
    chRunJobAsSoonAsPossible->setChecked(c.RunJobAsSoonAsPossible);
    chShutdownPCInTheEnd->setChecked(c.ShutdownPCInTheEnd);
    // An index outside 0..3 is clamped: 7 selects "Start once a week" and -1 "Do not start".
    cmbOnConnect->setCurrentIndex(std::clamp(c.cmbOnConnect, 0, 3));
    chNotOnBattery->setChecked(c.chNotOnBattery);
    sedMinCharge->setValue(c.sedMinCharge);
    // Set directly, since the toggled connection fires only on a change of check state.
    sedMinCharge->setEnabled(c.chNotOnBattery);
    chNotMetered->setChecked(c.chNotMetered);
    sedOverdueDays->setValue(c.sedOverdueDays);
    // The rules last, once every box has its final state.
    ApplyScheduleRules();
}

void TSchedulePage::ApplyScheduleRules() {
    const bool week = chDaysOfWeek->isChecked();
    const bool month = chDaysOfMonth->isChecked();
    // With neither day box checked, the lists, the timetable with its label and buttons and the
    // two options are disabled; the starting conditions stay enabled either way.
    const bool any = week || month;
    clDaysOfWeek->setEnabled(week);
    clDaysOfMonth->setEnabled(month);
    for (QWidget* w :
         std::initializer_list<QWidget*>{Label_TimeTable, lbTimeTable, btnAddTime, btnRemoveTime,
                                         chRunJobAsSoonAsPossible, chShutdownPCInTheEnd})
        w->setEnabled(any);
    // The add-time dialog is reached through Dialogs(), so its time picker follows the same rule.
    Dialogs().frmAddTime->DateTimePicker1->setEnabled(any);
}

void TSchedulePage::TranslateCaptions() {
    chDaysOfWeek->setText(Tr("Days of the week:"));
    chDaysOfMonth->setText(Tr("Days of the month:"));
    const char* const days[] = {"Monday", "Tuesday",  "Wednesday", "Thursday",
                                "Friday", "Saturday", "Sunday"};
    for (int i = 0; i < 7; ++i)
        clDaysOfWeek->item(i)->setText(Tr(days[i]));
    for (int i = 0; i < 31; ++i)
        clDaysOfMonth->item(i)->setText(QString::number(i + 1));
    // Fitted after the texts change, since the column width comes from the widest text in the
    // current language.
    FitCheckList(clDaysOfWeek);
    FitCheckList(clDaysOfMonth);
    Label_TimeTable->setText(Tr("Timetable:"));
    btnAddTime->setText(Tr("Add..."));
    btnRemoveTime->setText(Tr("Remove"));
    chRunJobAsSoonAsPossible->setText(
        Tr("Run job as soon as possible after a scheduled start is missed"));
    chShutdownPCInTheEnd->setText(Tr("Shut down PC in the end"));
    lblOnConnect->setText(Tr("When the destination appears:"));
    const char* const onConnect[] = {"Do not start", "Start every time", "Start once a day",
                                     "Start once a week"};
    for (int i = 0; i < 4; ++i)
        cmbOnConnect->setItemText(i, Tr(onConnect[i]));
    chNotOnBattery->setText(Tr("Scheduled starts wait on battery below:"));
    // Shown in place of 0%.
    sedMinCharge->setSpecialValueText(Tr("any charge"));
    chNotMetered->setText(Tr("Scheduled starts to a share wait on a metered network"));
    lblOverdueDays->setText(Tr("Warn when no run has finished for (days):"));
    sedOverdueDays->setSpecialValueText(Tr("Off"));
}

void TSchedulePage::AddTime() {
    const QPoint topRight =
        btnAddTime->mapToGlobal(QPoint(btnAddTime->width(), btnAddTime->height()));
    // The dialog opens at the button's bottom-right corner; no value means the user cancelled, and
    // the table stays as it was.
    const std::optional<QTime> time = UserInterface().AddTime(topRight);
    if (!time)
        return;
    // AddTimetableEntry works on a copy of the texts; a time already in the table gives a warning
    // and leaves the list untouched, otherwise the list is refilled from the new table.
    QStringList table = Controls().lbTimeTable;
    if (AddTimetableEntry(table, *time) == TAddTimeResult::AlreadyExists) {
        TranslatedMessageDlg(Tr("Record already exists"), TMsgDlgType::mtWarning,
                             {TMsgDlgBtn::mbOK});
        return;
    }
    lbTimeTable->clear();
    lbTimeTable->addItems(table);
}

void TSchedulePage::RemoveSelectedTimes() {
    // selectedItems returns a list by value, so deleting items, which takes them out of the
    // widget, does not disturb the loop.
    for (QListWidgetItem* item : lbTimeTable->selectedItems())
        delete item;
}

TWizardBase::TWizardBase(const char* formName, QWidget* parent) : QDialog(parent) {
    setObjectName(QString::fromLatin1(formName));
    imgHeader = new QLabel(this);
    imgHeader->setObjectName(QStringLiteral("imgHeader"));
    lbHeader = new QLabel(this);
    lbHeader->setObjectName(QStringLiteral("lbHeader"));
    QFont headerFont = lbHeader->font();
    // 1.3 times the normal point size and bold: 9 pt becomes 11.7 pt.
    headerFont.setPointSizeF(headerFont.pointSizeF() * 1.3);
    headerFont.setBold(true);
    lbHeader->setFont(headerFont);
    Pages = new QStackedWidget(this);
    Pages->setObjectName(QStringLiteral("Pages"));
    btnBack = NamedButton("btnBack", this);
    btnNext = NamedButton("btnNext", this);
    btnNext->setDefault(true);
    btnCancel = NamedButton("btnCancel", this);
    // A split button: its face saves with tag 1, its menu offers "Save" (tag 1) and "Save && Run"
    // (tag 2).
    btnSave = new QToolButton(this);
    btnSave->setObjectName(QStringLiteral("btnSave"));
    btnSave->setPopupMode(QToolButton::MenuButtonPopup);
    btnSave->setToolButtonStyle(Qt::ToolButtonTextOnly);
    auto* menu = new QMenu(btnSave);
    actSave = menu->addAction(QString());
    actSave->setObjectName(QStringLiteral("actSave"));
    actSaveAndRun = menu->addAction(QString());
    actSaveAndRun->setObjectName(QStringLiteral("actSaveAndRun"));
    menu->setDefaultAction(actSave);
    btnSave->setMenu(menu);
    // Made here so each subclass can add it as its last page with AddPage.
    SchedulePage = new TSchedulePage(this);

    connect(btnBack, &QPushButton::clicked, this, [this] { Back(); });
    connect(btnNext, &QPushButton::clicked, this, [this] { Next(); });
    // Tag 0 is set before closing, so Execute reports a cancel.
    connect(btnCancel, &QPushButton::clicked, this, [this] {
        Tag = 0;
        reject();
    });
    connect(btnSave, &QToolButton::clicked, this, [this] { Save(1); });
    connect(actSave, &QAction::triggered, this, [this] { Save(1); });
    connect(actSaveAndRun, &QAction::triggered, this, [this] { Save(2); });
}

// Header and icon are stored by position, so pages go in the order they are shown; the header text
// stays English until ShowPage or TranslateCaptions passes it through Tr.
void TWizardBase::AddPage(QWidget* page, const char* header, const char* icon,
                          QStyle::StandardPixmap fallback) {
    Pages->addWidget(page);
    m_headers << header;
    m_icons << QIcon::fromTheme(QString::fromLatin1(icon), style()->standardIcon(fallback));
}

// Runs after the last AddPage: it builds the window's layout around Pages, translates, and shows
// page 0, which sets the buttons for the first page.
void TWizardBase::FinishLayout() {
    auto* layout = new QVBoxLayout(this);
    auto* headerRow = new QHBoxLayout;
    headerRow->addWidget(imgHeader);
    headerRow->addWidget(lbHeader, 1);
    layout->addLayout(headerRow);
    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    layout->addWidget(line);
    layout->addWidget(Pages, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnBack);
    buttons->addWidget(btnNext);
    buttons->addSpacing(12);
    buttons->addWidget(btnSave);
    buttons->addWidget(btnCancel);
    layout->addLayout(buttons);
    TranslateCaptions();
    ShowPage(0);
}

// Tag rather than exec's result: Save and Cancel set it before closing and showEvent resets it to
// 0, so closing the window any other way also returns 0.
int TWizardBase::Execute() {
    exec();
    return Tag;
}

int TWizardBase::PageIndex() const {
    return Pages->currentIndex();
}

void TWizardBase::ShowPage(int index) {
    Pages->setCurrentIndex(index);
    // With three pages, last is 2: page 0 has Back off and Next on, page 2 has Next off and Save
    // on; Next is the default button on every page but the last.
    const int last = Pages->count() - 1;
    btnBack->setEnabled(index > 0);
    btnNext->setEnabled(index < last);
    btnSave->setEnabled(index == last);
    btnNext->setDefault(index < last);
    // A page with no stored header keeps the current header and icon.
    if (index >= 0 && index < m_headers.size()) {
        lbHeader->setText(Tr(m_headers[index]));
        imgHeader->setPixmap(m_icons[index].pixmap(QSize(32, 32)));
    }
    // The subclass hears of the page once the buttons and header are set.
    PageShown(index);
}

void TWizardBase::Next() {
    const int index = PageIndex();
    // Nothing happens on the last page or when the page's check fails; CheckPage may show its
    // messages through Tell.
    if (index >= Pages->count() - 1 || !CheckPage(index))
        return;
    ShowPage(index + 1);
}

void TWizardBase::Back() {
    if (PageIndex() > 0)
        ShowPage(PageIndex() - 1);
}

void TWizardBase::Save(int tag) {
    // The schedule is checked from the page's current values; a refused check leaves the wizard
    // open and Tag unchanged.
    if (!Tell(CheckSchedulePage(SchedulePage->Controls())))
        return;
    Tag = tag;
    accept();
}

void TWizardBase::TranslateCaptions() {
    btnBack->setText(Tr("Back"));
    btnNext->setText(Tr("Next"));
    btnCancel->setText(Tr("Cancel"));
    btnSave->setText(Tr("Save"));
    actSave->setText(Tr("Save"));
    actSaveAndRun->setText(Tr("Save && Run")); // "&&" shows as one "&"
    SchedulePage->TranslateCaptions();
    // The shown header is translated again, as it went through Tr when its page was shown.
    if (PageIndex() >= 0 && PageIndex() < m_headers.size())
        lbHeader->setText(Tr(m_headers[PageIndex()]));
}

bool TWizardBase::Tell(const TWizardCheck& check) {
    // An empty message hands Proceed straight back with no dialog. A confirmation asks Yes and No
    // and the answer decides, whatever Proceed says; any other kind shows OK and then returns
    // Proceed.
    if (check.Message.isEmpty())
        return check.Proceed;
    if (check.Kind == TMsgDlgType::mtConfirmation)
        return TranslatedMessageDlg(check.Message, check.Kind,
                                    {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo}) == TModalResult::mrYes;
    TranslatedMessageDlg(check.Message, check.Kind, {TMsgDlgBtn::mbOK});
    return check.Proceed;
}

bool TWizardBase::CheckShare(const QString& path, const QString& user, const QString& password) {
    TShareCheck result;
    QEventLoop loop;
    const QString caption = lbHeader->text();
    lbHeader->setText(Tr("Connecting to the network..."));
    // The pages and all four buttons are off while CheckShareDestination runs on the worker
    // thread.
    Pages->setEnabled(false);
    for (QWidget* w : std::initializer_list<QWidget*>{btnBack, btnNext, btnSave, btnCancel})
        w->setEnabled(false);
    // The server may take up to the SMB client's time-out to answer; the window stays drawn.
    std::thread worker([&] {
        result = CheckShareDestination(path, user, password);
        // Queued, so quit runs on the window's thread inside loop.exec; if the worker finishes
        // before exec starts, the call waits in the queue and still ends the loop.
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    // Excluding user input keeps the window repainting without letting clicks through.
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    // Joined before result is read, so the worker's write is complete.
    worker.join();
    Pages->setEnabled(true);
    btnCancel->setEnabled(true);
    lbHeader->setText(caption);
    // ShowPage on the same index sets Back, Next and Save by the navigation rules, not to their
    // states before the check.
    ShowPage(PageIndex());
    return Tell(ShareCheckMessage(result));
}

void TWizardBase::ShowPasswordStatus(QLabel* label) {
    label->setText(PasswordStatusText(strNetworkPassword));
}

void TWizardBase::showEvent(QShowEvent* event) {
    // Every showing starts with tag 0 and fresh captions, then the window is centred.
    Tag = 0;
    TranslateCaptions();
    CentreOn(this, nullptr);
    QDialog::showEvent(event);
}

} // namespace zembra
