#pragma once

#include <QComboBox>
#include <QTreeWidget>

namespace zembra {

// The drives of the drive table with a check box each (file-system drives only), with their
// label, folder and free space: the sources of a drive-image job.
class TDriveList final : public QTreeWidget {
public:
    explicit TDriveList(QWidget* parent = nullptr);

    // Reads the drive table again; every drive unchecked.
    void Refill();
    // Reads the free space again, keeping the check marks.
    void Refresh();
    void UncheckAll();
    // Checks the drives of `paths` ("C:\" or "C:"); paths of drives not listed are passed over.
    void CheckDrives(const QStringList& paths);
    // The paths of the checked drives, in the list's order ("C:\").
    QStringList CheckedDrives() const;
};

// A drop-down of the drives, removable ones included, with their label and free space: the
// destination of a drive-image job.
class TDrivePicker final : public QComboBox {
public:
    explicit TDrivePicker(QWidget* parent = nullptr);

    // Reads the drive table again, keeping the selected drive when it is still there.
    void Refresh();
    // The item whose path is `path` (letter case aside), -1 when there is none.
    int IndexOfPath(const QString& path) const;
    void SelectIndex(int index) { setCurrentIndex(index); }
    // The selected drive's path ("E:\"), empty when nothing is selected.
    QString SelectedPath() const;
};

} // namespace zembra
