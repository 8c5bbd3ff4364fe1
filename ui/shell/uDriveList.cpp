/*
 * Two drive controls built from the same ListDrives result: TDriveList is a check-box list of the
 * drives that have a mounted file system, and TDrivePicker is a drop-down of every drive. Each
 * item keeps the drive's full path ("C:\") in its data, and drives are matched by that path. This
 * lets a refresh rebuild all items and then restore the check marks or selection taken before it.
 */
#include "ui/shell/uDriveList.h"

#include "settings/uTranslation.h"
#include "ui/shell/uDrives.h"

#include <QApplication>
#include <QHeaderView>
#include <QStyle>

namespace zembra {

namespace {

// Role under which column 0 keeps the full drive path; the shown text is only the two-character
// letter part.
constexpr int kPathRole = Qt::UserRole;

QIcon DriveIcon(const TDriveInfo& drive) {
    // Uses the desktop theme's icon when the theme has one, else the style's standard drive icon.
    return drive.Removable
               ? QIcon::fromTheme(QStringLiteral("drive-removable-media"),
                                  QApplication::style()->standardIcon(QStyle::SP_DriveFDIcon))
               : QIcon::fromTheme(QStringLiteral("drive-harddisk"),
                                  QApplication::style()->standardIcon(QStyle::SP_DriveHDIcon));
}

// "C:" and "C:\" name the same drive.
QString DriveKey(const QString& path) {
    // Compares by the first two characters in upper case, so "d:" and "D:\" both give "D:".
    return path.left(2).toUpper();
}

} // namespace

TDriveList::TDriveList(QWidget* parent) : QTreeWidget(parent) {
    setObjectName(QStringLiteral("DriveList"));
    setRootIsDecorated(false);
    setUniformRowHeights(true);
    setColumnCount(4);
    header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    header()->setStretchLastSection(true);
    Refill();
}

void TDriveList::Refill() {
    clear();
    // QTreeWidget::clear() keeps the header, so the labels are set again on each fill to follow
    // the current translation.
    setHeaderLabels({Translate(QStringLiteral("Drive")), Translate(QStringLiteral("Label")),
                     Translate(QStringLiteral("Folder")), Translate(QStringLiteral("Free space"))});
    for (const TDriveInfo& drive : ListDrives()) {
        if (!drive.Ready)
            continue; // nothing mounted there: no file system to image
        auto* item = new QTreeWidgetItem(this);
        item->setData(0, kPathRole, drive.Path);
        item->setText(0, drive.Path.left(2));
        item->setIcon(0, DriveIcon(drive));
        item->setText(1, drive.Label);
        item->setText(2, drive.HostRoot);
        item->setText(3, DriveSpaceText(drive));
        item->setCheckState(0, Qt::Unchecked);
    }
}

void TDriveList::Refresh() {
    // Check marks are taken before the items are rebuilt and given back by drive key; a checked
    // drive that is no longer ready drops out.
    const QStringList checked = CheckedDrives();
    Refill();
    CheckDrives(checked);
}

void TDriveList::UncheckAll() {
    for (int i = 0; i < topLevelItemCount(); ++i)
        topLevelItem(i)->setCheckState(0, Qt::Unchecked);
}

void TDriveList::CheckDrives(const QStringList& paths) {
    QStringList keys;
    for (const QString& path : paths)
        keys << DriveKey(path);
    for (int i = 0; i < topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = topLevelItem(i);
        if (keys.contains(DriveKey(item->data(0, kPathRole).toString())))
            item->setCheckState(0, Qt::Checked);
    }
}

QStringList TDriveList::CheckedDrives() const {
    QStringList paths;
    for (int i = 0; i < topLevelItemCount(); ++i)
        if (topLevelItem(i)->checkState(0) == Qt::Checked)
            paths << topLevelItem(i)->data(0, kPathRole).toString();
    return paths;
}

TDrivePicker::TDrivePicker(QWidget* parent) : QComboBox(parent) {
    setObjectName(QStringLiteral("cbLocalExtDrive"));
    setSizeAdjustPolicy(QComboBox::AdjustToContents);
    Refresh();
}

void TDrivePicker::Refresh() {
    // The selection is read before clear() drops it; if that path is gone, IndexOfPath gives -1
    // and nothing is selected.
    const QString selected = SelectedPath();
    clear();
    for (const TDriveInfo& drive : ListDrives()) {
        QString text = drive.Path.left(2) + QStringLiteral("  ") + drive.Label;
        if (const QString space = DriveSpaceText(drive); !space.isEmpty())
            text += QStringLiteral("  (") + space + QLatin1Char(')');
        addItem(DriveIcon(drive), text, drive.Path);
    }
    // Set explicitly because adding the first item to an empty combo box selects it; an empty
    // previous selection must stay empty.
    setCurrentIndex(selected.isEmpty() ? -1 : IndexOfPath(selected));
}

int TDrivePicker::IndexOfPath(const QString& path) const {
    for (int i = 0; i < count(); ++i)
        if (itemData(i).toString().compare(path, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

QString TDrivePicker::SelectedPath() const {
    return currentIndex() < 0 ? QString() : itemData(currentIndex()).toString();
}

} // namespace zembra
