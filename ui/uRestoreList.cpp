/*
 * A modal dialog for choosing a restore point from a list of names, optionally with a
 * TRestoreContents pane beside it for checking parts of the point and looking at versions. A
 * caller may first call ShowLoading to show the window with a loading panel over the list while
 * the names are read, then Choose or ChooseSelection to fill the list and run it modally. Tag
 * records whether OK closed the window. Result and Selection read it together with the selected
 * row after exec returns. showEvent and hideEvent keep one wait cursor set while the loading panel
 * is shown and remove it on hide or destruction.
 */
#include "ui/uRestoreList.h"

#include "engine/uPointTree.h"
#include "settings/uTranslation.h"
#include "ui/uRestoreContents.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSplitter>
#include <QVBoxLayout>

namespace zembra {

TfrmRestoreList::TfrmRestoreList(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmRestoreList"));
    setModal(true);
    resize(420, 360);

    Panel3 = new QWidget(this);
    Panel3->setObjectName(QStringLiteral("Panel3"));
    Label1 = new QLabel(Panel3);
    Label1->setObjectName(QStringLiteral("Label1"));
    auto* panel3Layout = new QHBoxLayout(Panel3);
    panel3Layout->setContentsMargins(0, 0, 0, 0);
    panel3Layout->addWidget(Label1);

    // The loading panel lies in the same cell as the list, in front of it.
    auto* listArea = new QWidget(this);
    auto* grid = new QGridLayout(listArea);
    grid->setContentsMargins(0, 0, 0, 0);
    ListBox1 = new QListWidget(listArea);
    ListBox1->setObjectName(QStringLiteral("ListBox1"));
    ListBox1->setSelectionMode(QAbstractItemView::SingleSelection);
    Panel2 = new QWidget(listArea);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    // Filling its background makes the panel hide the list beneath it in the shared grid cell.
    // Without it the list would show through.
    Panel2->setAutoFillBackground(true);
    m_loadingText = new QLabel(Panel2);
    m_loadingText->setAlignment(Qt::AlignCenter);
    auto* panel2Layout = new QVBoxLayout(Panel2);
    panel2Layout->addWidget(m_loadingText);
    grid->addWidget(ListBox1, 0, 0);
    grid->addWidget(Panel2, 0, 0);
    Panel2->raise();
    Panel2->hide();

    Button1 = new QPushButton(this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setDefault(true);
    Button2 = new QPushButton(this);
    Button2->setObjectName(QStringLiteral("Button2"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(Button1);
    buttons->addWidget(Button2);

    // The list and, when the window browses, what the selected point holds beside it.
    m_body = new QSplitter(Qt::Horizontal, this);
    m_body->setChildrenCollapsible(false);
    auto* pointsArea = new QWidget(m_body);
    auto* pointsLayout = new QVBoxLayout(pointsArea);
    pointsLayout->setContentsMargins(0, 0, 0, 0);
    pointsLayout->addWidget(Panel3);
    pointsLayout->addWidget(listArea, 1);
    m_body->addWidget(pointsArea);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_body, 1);
    layout->addLayout(buttons);

    // Each change of the selected row shows that point in the contents pane, once Browse has made
    // one.
    connect(ListBox1, &QListWidget::itemSelectionChanged, this, [this] {
        UpdateButton1();
        if (Contents && !ListBox1->selectedItems().isEmpty())
            Contents->ShowPoint(ListBox1->row(ListBox1->selectedItems().first()));
    });
    connect(Button1, &QPushButton::clicked, this, [this] {
        // Tag is set before accept, because Result reads it to tell OK from any other way of
        // closing.
        Tag = 1;
        accept();
    });
    connect(Button2, &QPushButton::clicked, this, [this] { reject(); });
}

TfrmRestoreList::~TfrmRestoreList() {
    // Removes the wait cursor if the window is destroyed while still loading.
    RestoreCursor();
}

void TfrmRestoreList::UpdateButton1() {
    Button1->setEnabled(!ListBox1->selectedItems().isEmpty());
}

void TfrmRestoreList::RestoreCursor() {
    // Override cursors stack, so m_cursorSet makes sure exactly one restore matches the one set.
    if (m_cursorSet)
        QApplication::restoreOverrideCursor();
    m_cursorSet = false;
}

void TfrmRestoreList::showEvent(QShowEvent* event) {
    // Texts are set on every show, so a language chosen since the last show takes effect.
    Tag = 0;
    UpdateButton1();
    setWindowTitle(QLatin1Char(' ') + Translate(QStringLiteral("Restore")));
    m_loadingText->setText(Translate(QStringLiteral("Loading the list of backups...")));
    Label1->setText(Translate(QStringLiteral("Please choose a restore point:")));
    Button1->setText(Translate(QStringLiteral("OK")));
    Button2->setText(Translate(QStringLiteral("Cancel")));
    if (Contents)
        Contents->Translate();
    // ShowLoading shows the loading panel before show(), so the wait cursor goes up while the list
    // is read.
    if (Panel2->isVisibleTo(this) && !m_cursorSet) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        m_cursorSet = true;
    }
    QDialog::showEvent(event);
}

void TfrmRestoreList::hideEvent(QHideEvent* event) {
    // Hiding puts the window back in its choosing state for the next show.
    Panel2->hide();
    Panel3->show();
    RestoreCursor();
    QDialog::hideEvent(event);
}

void TfrmRestoreList::ShowLoading() {
    if (isVisible())
        return;
    Panel2->show();
    Panel3->hide();
    show();
    repaint();
    // User input is left out, so the window paints without the user being able to act on it before
    // the list arrives.
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void TfrmRestoreList::Fill(const QStringList& points) {
    ListBox1->clear();
    ListBox1->addItems(points);
    ListBox1->clearSelection();
    // Clearing the current row as well as the selection means no point is chosen until the user
    // picks one.
    ListBox1->setCurrentRow(-1, QItemSelectionModel::Clear);
    Panel2->hide();
    Panel3->show();
    UpdateButton1();
}

std::optional<int> TfrmRestoreList::Result() const {
    const QList<QListWidgetItem*> selected = ListBox1->selectedItems();
    if (Tag != 1 || selected.isEmpty())
        return std::nullopt;
    return ListBox1->row(selected.first());
}

std::optional<int> TfrmRestoreList::Choose(const QStringList& points) {
    Fill(points);
    exec();
    return Result();
}

void TfrmRestoreList::Browse(TRestoreBrowser& browser) {
    // An earlier pane is deleted once control returns to the event loop, and the new one takes its
    // place as the second splitter part.
    if (Contents)
        Contents->deleteLater();
    Contents = new TRestoreContents(browser, m_body);
    m_body->addWidget(Contents);
    // The contents pane gets two parts of the width to the list's one.
    m_body->setStretchFactor(0, 1);
    m_body->setStretchFactor(1, 2);
    resize(1000, 640);
}

std::optional<TRestoreSelection> TfrmRestoreList::Selection() const {
    const std::optional<int> point = Result();
    if (!point)
        return std::nullopt;
    // An empty checked list means the whole point. nullopt means no pane was shown at all.
    return TRestoreSelection{*point, Contents ? std::optional(Contents->Checked()) : std::nullopt};
}

std::optional<TRestoreSelection> TfrmRestoreList::ChooseSelection(const QStringList& points,
                                                                  TRestoreBrowser& browser) {
    Fill(points);
    Browse(browser);
    if (!browser.StartPath.isEmpty() && !points.isEmpty()) {
        // Selecting the newest point fires itemSelectionChanged, which loads its tree into the
        // pane before Select looks up the path in it.
        ListBox1->item(int(points.size()) - 1)->setSelected(true);
        Contents->Select(browser.StartPath);
    }
    exec();
    return Selection();
}

} // namespace zembra
