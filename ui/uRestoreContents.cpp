/*
 * Shows what one restore point holds as a lazily read, checkable tree, and lists the stored
 * versions of the file selected in it. TPointTreeModel wraps a TPointTree from the browser in
 * nodes that are made only when the view first asks for a folder's rows. Check marks are read from
 * and written to a TSourceSelection owned by the pane, not by the model, so they outlive any one
 * tree. TRestoreContents builds the pane and wires its signals: a new current item in the tree
 * refills the versions list, and the current version row decides which buttons are enabled.
 * Restore and Open then act on that version through the browser.
 */
#include "ui/uRestoreContents.h"

#include "base/uFormat.h"
#include "engine/uRestore.h"
#include "platform/HostNames.h"
#include "platform/Platform.h"
#include "platform/SystemLanguage.h"
#include "settings/uOptions.h"
#include "settings/uTranslation.h"
#include "ui/shell/uShellTreeModel.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTreeView>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace zembra {

namespace {

// Whether a version's content differs from the older one, from the content hashes of the two
// sets; empty where either set keeps none (made before the backups kept them, or a mirror).
QString ContentChangeText(const TFileVersion& version) {
    // SameAsOlder is optional: with no value, nothing is known and the column stays empty. With a
    // value, true and false choose between the two texts.
    if (!version.SameAsOlder)
        return {};
    return *version.SameAsOlder
               ? zembra::Translate(QStringLiteral("same content as the older version"))
               : zembra::Translate(QStringLiteral("content changed"));
}

} // namespace

TPointTreeModel::TPointTreeModel(TSourceSelection& selection, QObject* parent)
    : QAbstractItemModel(parent), m_selection(selection), m_root(std::make_unique<TNode>()) {
    // The root stands for the top of the point and is never shown. Marking it a folder lets Load
    // ask the tree for the top-level items, under the root's empty path.
    m_root->Item.Folder = true;
}

TPointTreeModel::~TPointTreeModel() = default;

void TPointTreeModel::Reset() {
    // All nodes and the indexes pointing into them are dropped inside begin/endResetModel, so the
    // view forgets every index before the nodes it holds are freed. The new root is unloaded, so
    // the current tree and filter are read afresh on demand.
    beginResetModel();
    m_root = std::make_unique<TNode>();
    m_root->Item.Folder = true;
    endResetModel();
}

void TPointTreeModel::SetTree(std::shared_ptr<TPointTree> tree) {
    m_tree = std::move(tree);
    // A new tree starts with no filter. ShowPoint applies the search text again afterwards when
    // there is one.
    if (m_tree)
        m_tree->SetFilter(QString());
    Reset();
}

void TPointTreeModel::SetFilter(const QString& text) {
    if (m_tree)
        m_tree->SetFilter(text);
    Reset();
}

TPointTreeModel::TNode* TPointTreeModel::NodeOf(const QModelIndex& index) const {
    // An index's internal pointer is the TNode passed to createIndex in index(), IndexOf or
    // parent(). Those nodes are owned by their parent's Children and live until the next Reset. An
    // invalid index stands for the root.
    return index.isValid() ? static_cast<TNode*>(index.internalPointer()) : m_root.get();
}

const TPointItem* TPointTreeModel::Item(const QModelIndex& index) const {
    return index.isValid() ? &NodeOf(index)->Item : nullptr;
}

// A folder's items are made the first time the view asks what it holds.
void TPointTreeModel::Load(TNode& node) const {
    // Loaded is set before the tree is read. A folder is therefore read at most once per reset,
    // even when there is no tree and it stays empty. Files never load.
    if (node.Loaded || !node.Item.Folder)
        return;
    node.Loaded = true;
    if (!m_tree)
        return;
    const QList<TPointItem>& items = m_tree->Children(node.Item.Path);
    node.Children.reserve(std::size_t(items.size()));
    for (const TPointItem& item : items) {
        auto child = std::make_unique<TNode>();
        child->Item = item;
        child->Parent = &node;
        // Row is the child's position in Children. parent() and IndexOf rely on it to build the
        // child's index without searching.
        child->Row = int(node.Children.size());
        node.Children.push_back(std::move(child));
    }
}

// Walks the path one name at a time, opening each folder on the way. Item paths are full relative
// paths, so each step compares the joined prefix. For "Docs\\a.txt" it first looks for "Docs"
// among the top items, then for "Docs\\a.txt" among Docs' children, ignoring case. An empty path
// yields the invalid index, which is the root.
QModelIndex TPointTreeModel::IndexOf(const QString& path) {
    TNode* node = m_root.get();
    QModelIndex index;
    QString at;
    for (const QString& name : path.split(QLatin1Char('\\'), Qt::SkipEmptyParts)) {
        at = at.isEmpty() ? name : at + QLatin1Char('\\') + name;
        Load(*node);
        TNode* next = nullptr;
        for (const auto& child : node->Children)
            if (child->Item.Path.compare(at, Qt::CaseInsensitive) == 0)
                next = child.get();
        if (!next)
            return {};
        index = createIndex(next->Row, 0, next);
        node = next;
    }
    return index;
}

QModelIndex TPointTreeModel::index(int row, int column, const QModelIndex& parent) const {
    TNode* node = NodeOf(parent);
    // The parent must be loaded before its row count can be checked. A view may ask for an index
    // before rowCount.
    Load(*node);
    if (row < 0 || column != 0 || row >= int(node->Children.size()))
        return {};
    return createIndex(row, column, node->Children[std::size_t(row)].get());
}

QModelIndex TPointTreeModel::parent(const QModelIndex& child) const {
    if (!child.isValid())
        return {};
    TNode* parent = NodeOf(child)->Parent;
    // Top-level items have the hidden root as parent, which the view knows only as the invalid
    // index.
    if (!parent || parent == m_root.get())
        return {};
    return createIndex(parent->Row, 0, parent);
}

int TPointTreeModel::rowCount(const QModelIndex& parent) const {
    // Only column 0 has children. Cells in other columns never hold rows.
    if (parent.column() > 0)
        return 0;
    TNode* node = NodeOf(parent);
    Load(*node);
    return int(node->Children.size());
}

int TPointTreeModel::columnCount(const QModelIndex&) const {
    return 1;
}

bool TPointTreeModel::hasChildren(const QModelIndex& parent) const {
    const TNode* node = NodeOf(parent);
    if (!node->Item.Folder)
        return false;
    // An unread folder claims to have children, so the view draws an expander without reading it.
    // Once read, an empty folder shows none.
    return !node->Loaded || !node->Children.empty();
}

QVariant TPointTreeModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid())
        return {};
    const TPointItem& item = NodeOf(index)->Item;
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        // A drive root's files lie in the top folder, which has no name of its own.
        return dialectToShown(item.Name);
    case Qt::DecorationRole:
        return QIcon::fromTheme(item.Folder ? QStringLiteral("folder")
                                            : QStringLiteral("text-x-generic"));
    case Qt::CheckStateRole:
        // The selection decides from the path whether a folder is checked, partly checked or not,
        // and CheckStateOf turns that into the view's state. A check made under another point
        // therefore shows here when the same path exists.
        return CheckStateOf(m_selection.StateOf(item.Path, item.Folder));
    case Qt::ToolTipRole:
        return dialectToShown(item.Path);
    default:
        return {};
    }
}

bool TPointTreeModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid() || role != Qt::CheckStateRole)
        return false;
    // Any value other than Checked unchecks. For Uncheck, the callback lets the selection ask what
    // a folder holds, read from the current tree, or get an empty list when there is no tree.
    const TPointItem item = NodeOf(index)->Item;
    if (value.toInt() == Qt::Checked) {
        m_selection.Check(item.Path, item.Folder);
    } else {
        m_selection.Uncheck(item.Path, item.Folder, [this](const QString& folder) {
            QList<TSourceChild> children;
            if (m_tree)
                for (const TPointItem& child : m_tree->Children(folder))
                    children << TSourceChild{child.Path, child.Folder};
            return children;
        });
    }
    // Checking one item can change the marks of its ancestors and descendants, so every read part
    // of the tree is told to repaint its boxes.
    ChecksChanged(*m_root);
    return true;
}

void TPointTreeModel::ChecksChanged(TNode& node) {
    // Unread folders have no rows in the view and so nothing to refresh. Recursion stops there.
    if (!node.Loaded || node.Children.empty())
        return;
    // One signal covers all the rows of a folder, from its first child to its last.
    emit dataChanged(createIndex(0, 0, node.Children.front().get()),
                     createIndex(int(node.Children.size()) - 1, 0, node.Children.back().get()),
                     {Qt::CheckStateRole});
    for (const auto& child : node.Children)
        ChecksChanged(*child);
}

Qt::ItemFlags TPointTreeModel::flags(const QModelIndex& index) const {
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable;
}

QVariant TPointTreeModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && section == 0 && role == Qt::DisplayRole)
        return zembra::Translate(QStringLiteral("Name"));
    return {};
}

TRestoreContents::TRestoreContents(TRestoreBrowser& browser, QWidget* parent)
    : QWidget(parent), m_browser(browser) {
    setObjectName(QStringLiteral("RestoreContents"));
    lblContents = new QLabel(this);
    lblContents->setWordWrap(true);
    edSearch = new QLineEdit(this);
    edSearch->setObjectName(QStringLiteral("edSearch"));
    edSearch->setClearButtonEnabled(true);
    lblContents->setBuddy(edSearch);

    // The model holds a reference to m_selection. That member is declared before m_model and so is
    // built before this body runs, and both live as long as the pane.
    m_model = new TPointTreeModel(m_selection, this);
    tvContents = new QTreeView(this);
    tvContents->setObjectName(QStringLiteral("tvContents"));
    tvContents->setModel(m_model);
    tvContents->setHeaderHidden(true);
    tvContents->setUniformRowHeights(true);

    lblVersions = new QLabel(this);
    lvVersions = new QTreeWidget(this);
    lvVersions->setObjectName(QStringLiteral("lvVersions"));
    lvVersions->setRootIsDecorated(false);
    lvVersions->setColumnCount(3);
    lvVersions->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    lblVersions->setBuddy(lvVersions);
    btnRestoreVersion = new QPushButton(this);
    btnRestoreVersion->setObjectName(QStringLiteral("btnRestoreVersion"));
    btnOpenVersion = new QPushButton(this);
    btnOpenVersion->setObjectName(QStringLiteral("btnOpenVersion"));
    lblStatus = new QLabel(this);
    lblStatus->setObjectName(QStringLiteral("lblStatus"));
    lblStatus->setWordWrap(true);
    lblStatus->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto* treeArea = new QWidget(this);
    auto* treeLayout = new QVBoxLayout(treeArea);
    treeLayout->setContentsMargins(0, 0, 0, 0);
    treeLayout->addWidget(lblContents);
    treeLayout->addWidget(edSearch);
    treeLayout->addWidget(tvContents, 1);
    auto* versionsArea = new QWidget(this);
    auto* versionsLayout = new QVBoxLayout(versionsArea);
    versionsLayout->setContentsMargins(0, 0, 0, 0);
    versionsLayout->addWidget(lblVersions);
    versionsLayout->addWidget(lvVersions, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btnRestoreVersion);
    buttons->addWidget(btnOpenVersion);
    buttons->addStretch();
    versionsLayout->addLayout(buttons);
    auto* splitter = new QSplitter(Qt::Vertical, this);
    splitter->addWidget(treeArea);
    splitter->addWidget(versionsArea);
    splitter->setStretchFactor(0, 3);
    splitter->setStretchFactor(1, 1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(splitter, 1);
    layout->addWidget(lblStatus);

    connect(edSearch, &QLineEdit::textChanged, this, [this](const QString& text) {
        m_model->SetFilter(text);
        // A narrow search is opened whole; a wide one would read every folder.
        if (!text.trimmed().isEmpty() && m_model->Tree() && m_model->Tree()->ShownCount() < 500)
            tvContents->expandAll();
    });
    // The selection model exists only once setModel has run, so this connection must follow it.
    connect(tvContents->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this] { ShowVersions(); });
    connect(lvVersions, &QTreeWidget::currentItemChanged, this, [this] { UpdateButtons(); });
    connect(btnRestoreVersion, &QPushButton::clicked, this, [this] { RestoreSelectedVersion(); });
    connect(btnOpenVersion, &QPushButton::clicked, this, [this] { OpenSelectedVersion(); });
    // Translate also sets the accessible names, which are copies of the label texts. It must run
    // again whenever the language changes.
    Translate();
    UpdateButtons();
}

TRestoreContents::~TRestoreContents() = default;

// Safe to call repeatedly: every text is set from scratch from the current translation.
void TRestoreContents::Translate() {
    lblContents->setText(
        zembra::Translate(QStringLiteral("What the restore point holds (check what to restore; "
                                         "nothing checked restores it all). Search:")));
    edSearch->setPlaceholderText(zembra::Translate(QStringLiteral("Name or pattern, e.g. *.odt")));
    lblVersions->setText(zembra::Translate(QStringLiteral("Versions of the selected file:")));
    lvVersions->setHeaderLabels({zembra::Translate(QStringLiteral("Time of the run")),
                                 zembra::Translate(QStringLiteral("Size")),
                                 zembra::Translate(QStringLiteral("Content"))});
    btnRestoreVersion->setText(zembra::Translate(QStringLiteral("Restore this version...")));
    btnOpenVersion->setText(zembra::Translate(QStringLiteral("Open")));
    // A screen reader names the tree, the search and the versions by the texts shown beside them.
    tvContents->setAccessibleName(lblContents->text());
    edSearch->setAccessibleName(edSearch->placeholderText());
    lvVersions->setAccessibleName(lblVersions->text());
}

void TRestoreContents::ShowPoint(int index) {
    QString error;
    // Reading a point's tree may take a while, so the wait cursor is shown and is removed right
    // after the call.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    std::shared_ptr<TPointTree> tree = m_browser.Tree(index, error);
    QApplication::restoreOverrideCursor();
    // An empty error clears the status left by an earlier point.
    lblStatus->setText(error);
    m_model->SetTree(tree);
    if (!edSearch->text().isEmpty())
        m_model->SetFilter(edSearch->text());
    // The model reset leaves no current item, so this empties the versions list and disables the
    // buttons.
    ShowVersions();
}

void TRestoreContents::Select(const QString& path) {
    const QModelIndex index = m_model->IndexOf(path);
    if (!index.isValid())
        return;
    tvContents->expand(index.parent());
    tvContents->setCurrentIndex(index);
    tvContents->scrollTo(index);
}

QStringList TRestoreContents::Checked() const {
    QStringList patterns;
    for (const QString& entry : m_selection.Entries())
        patterns << SourceEntryPath(entry);
    return patterns;
}

void TRestoreContents::ShowVersions() {
    // Both lists are cleared first, so a folder, an empty selection or a failed read shows no
    // versions. The rows in lvVersions and the entries in m_versions are kept at the same
    // positions.
    lvVersions->clear();
    m_versions.clear();
    const TPointItem* item = m_model->Item(tvContents->currentIndex());
    m_file = item && !item->Folder ? item->Path : QString();
    if (!m_file.isEmpty()) {
        QString error;
        m_versions = m_browser.Versions(m_file, error);
        // The status is changed only on error. A success leaves the last message standing.
        if (!error.isEmpty())
            lblStatus->setText(error);
    }
    const QLocale& locale = Platform::current().language->locale();
    bool anyContent = false;
    for (const TFileVersion& version : std::as_const(m_versions)) {
        // An empty name maps to no restore point, and the row is then labelled as the mirror.
        const QString point = RestorePointsOf({QString(), version.SetName}).value(0);
        // A negative Size marks a version whose data the storage no longer holds. Otherwise the
        // size is formatted for the UI language.
        const QString size = version.Deleted ? zembra::Translate(QStringLiteral("deleted"))
                             : version.Size < 0
                                 ? zembra::Translate(QStringLiteral("(not on the storage)"))
                                 : locale.formattedDataSize(version.Size);
        const QString content = ContentChangeText(version);
        anyContent = anyContent || !content.isEmpty();
        auto* row = new QTreeWidgetItem(
            lvVersions,
            {point.isEmpty() ? zembra::Translate(QStringLiteral("mirror")) : point, size, content});
        row->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
    }
    // The content column is shown only when at least one version has a known comparison.
    lvVersions->setColumnHidden(2, !anyContent);
    if (lvVersions->topLevelItemCount() > 0)
        lvVersions->setCurrentItem(lvVersions->topLevelItem(0));
    UpdateButtons();
}

const TFileVersion* TRestoreContents::SelectedVersion() const {
    // A null current item gives -1. The row also serves as the index into m_versions because both
    // were filled in the same order.
    const int row = lvVersions->indexOfTopLevelItem(lvVersions->currentItem());
    if (row < 0 || row >= m_versions.size())
        return nullptr;
    return &m_versions[row];
}

void TRestoreContents::UpdateButtons() {
    const TFileVersion* version = SelectedVersion();
    // A deleted version has no content to restore or open.
    const bool usable = version && !version->Deleted;
    btnRestoreVersion->setEnabled(usable);
    btnOpenVersion->setEnabled(usable);
}

void TRestoreContents::RestoreSelectedVersion() {
    const TFileVersion* version = SelectedVersion();
    if (!version || version->Deleted)
        return;
    // An empty target leaves the status untouched.
    const QString target = AskAndRestoreVersion(m_browser, m_file, *version);
    if (!target.isEmpty()) {
        // The status shows the host form of the path when the platform gives one, and the path
        // itself otherwise.
        const QString host = Platform::current().toHost(target);
        lblStatus->setText(Format(zembra::Translate(QStringLiteral("Restored to: %s")),
                                  {dialectToShown(host.isEmpty() ? target : host)}));
    }
}

void TRestoreContents::OpenSelectedVersion() {
    const TFileVersion* version = SelectedVersion();
    if (!version || version->Deleted)
        return;
    // Copies go into the job's folder for temporary files and are recorded in the shared list. An
    // empty error clears the status.
    const QString error = OpenedVersions().Open(
        m_browser, m_browser.Job().JobOptions.General.PathForTempFiles, m_file, *version);
    lblStatus->setText(error);
}

TOpenedVersions& OpenedVersions() {
    // One list shared by every pane, made on first use and destroyed with the other statics at
    // program exit.
    static TOpenedVersions opened;
    return opened;
}

} // namespace zembra
