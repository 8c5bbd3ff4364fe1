/*
 * A modal folder chooser: a folder tree over TShellTreeModel and a path box kept in step with it.
 * Choosing a tree row writes that row's path into the box, and every change of the box updates OK
 * and Make New Folder through PathEdited. Setup must run before each showing, and Result reads the
 * box only when OK has set Tag to 1.
 */
#include "ui/shell/uFolderBrowser.h"

#include "core/uJobDialogRules.h"
#include "platform/FileSystem.h"
#include "platform/PathDialect.h"
#include "platform/Platform.h"
#include "settings/uTranslation.h"
#include "ui/shell/uShellTreeModel.h"
#include "ui/uDialogSupport.h"

#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>

namespace zembra {

TfrmFolderBrowser::TfrmFolderBrowser(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmFolderBrowser"));
    setSizeGripEnabled(true);
    resize(460, 520);
    lbTitle = new QLabel(this);
    lbTitle->setObjectName(QStringLiteral("lbTitle"));
    lbTitle->setWordWrap(true);
    m_model = new TShellTreeModel(TShellTreeModel::TContent::FoldersOnly, this);
    tvFolders = new QTreeView(this);
    tvFolders->setObjectName(QStringLiteral("tvFolders"));
    tvFolders->setModel(m_model);
    tvFolders->setHeaderHidden(true);
    tvFolders->setUniformRowHeights(true);
    edPath = new QLineEdit(this);
    edPath->setObjectName(QStringLiteral("edPath"));
    btnNewFolder = NamedButton("btnNewFolder", this);
    Button1 = NamedButton("Button1", this);
    Button1->setDefault(true);
    Button2 = NamedButton("Button2", this);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lbTitle);
    layout->addWidget(tvFolders, 1);
    layout->addWidget(edPath);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btnNewFolder);
    buttons->addStretch();
    buttons->addWidget(Button1);
    buttons->addWidget(Button2);
    layout->addLayout(buttons);

    connect(tvFolders->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) {
                if (current.isValid())
                    edPath->setText(m_model->WindowsPath(current));
            });
    connect(edPath, &QLineEdit::textChanged, this, [this] { PathEdited(); });
    connect(btnNewFolder, &QPushButton::clicked, this, [this] { MakeNewFolder(); });
    // Tag records that OK closed the dialog; Cancel leaves it at the 0 that Setup set, so Result
    // gives nothing.
    connect(Button1, &QPushButton::clicked, this, [this] {
        Tag = 1;
        accept();
    });
    connect(Button2, &QPushButton::clicked, this, &QDialog::reject);
}

void TfrmFolderBrowser::Setup(const TFolderBrowseRequest& request) {
    setWindowTitle(request.WindowTitle);
    lbTitle->setText(request.Title);
    btnNewFolder->setText(Tr("Make New Folder"));
    Button1->setText(Tr("OK"));
    Button2->setText(Tr("Cancel"));
    m_onlyExisting = request.OnlyExistingFolders;
    // For each showing, the tree shows either the share table's places or the computer's drives.
    m_model->SetPlaces(request.Root == TBrowseRoot::brNetwork ? NetworkPlaces()
                                                              : ComputerPlaces(true));
    Tag = 0;
    edPath->clear();
    Select(request.StartPath);
    // Called directly because an empty start path leaves the box empty after clear(), so no
    // textChanged fires and the buttons would keep the state of the last showing.
    PathEdited();
}

void TfrmFolderBrowser::Select(const QString& path) {
    edPath->setText(path);
    const QModelIndex index = m_model->IndexOfWindowsPath(path);
    // A path the model does not know stays in the box only, and the tree is left unchanged.
    if (!index.isValid())
        return;
    // Every ancestor is expanded so the current row is visible when scrolled to.
    for (QModelIndex at = index.parent(); at.isValid(); at = at.parent())
        tvFolders->expand(at);
    tvFolders->setCurrentIndex(index);
    tvFolders->scrollTo(index);
}

void TfrmFolderBrowser::PathEdited() {
    const QString path = edPath->text().trimmed();
    // With OnlyExistingFolders, OK needs a folder that exists now; otherwise any non-blank text is
    // enough. A new folder can only go inside an existing one.
    Button1->setEnabled(m_onlyExisting ? IsExistingFolder(path) : !path.isEmpty());
    btnNewFolder->setEnabled(IsExistingFolder(path));
}

std::optional<QString> TfrmFolderBrowser::Result() const {
    if (Tag != 1)
        return std::nullopt;
    return edPath->text().trimmed();
}

std::optional<QString> TfrmFolderBrowser::Browse(const TFolderBrowseRequest& request) {
    Setup(request);
    CentreOn(this, parentWidget());
    exec();
    return Result();
}

void TfrmFolderBrowser::MakeNewFolder() {
    const QString parent = edPath->text().trimmed();
    // Checked again because the folder can vanish between the last edit and the click.
    if (!IsExistingFolder(parent))
        return;
    const std::optional<QString> name = UserInterface().InputQuery(
        Tr("Make New Folder"), Tr("Name of the new folder:"), Tr("New Folder"));
    if (!name)
        return;
    // A non-empty text from CheckNewFolderName is the reason the name is refused.
    if (const QString refusal = CheckNewFolderName(parent, *name); !refusal.isEmpty()) {
        TranslatedMessageDlg(refusal, TMsgDlgType::mtError, {TMsgDlgBtn::mbOK});
        return;
    }
    const QString path = CombinePath(parent, *name);
    const SystemError error =
        Platform::current().fileSystem->createDirectory(ExtendedLengthPath(path, true));
    if (error.failed()) {
        TranslatedMessageDlg(Tr("Unable to create the folder:") + QLatin1Char(' ') + path +
                                 QStringLiteral("\r\n") + error.text,
                             TMsgDlgType::mtError, {TMsgDlgBtn::mbOK});
        return;
    }
    // Selecting the new folder puts its path in the box, so OK now returns it.
    Select(path);
}

} // namespace zembra
