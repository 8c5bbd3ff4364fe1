#pragma once

#include "tools/wbadmin/TargetFolder.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <sys/types.h>

namespace zembra::wbadmin {

struct ImageSettings {
    bool compress = true; // zstd, when the library has it
    // Source bytes read per second at most; 0 for no limit.
    uint64_t maxBytesPerSecond = 0;
    // Folders (device, inode) that are stored as empty folders and not walked: the target, the
    // kernel's trees.
    std::vector<std::pair<dev_t, ino_t>> skipFolders;
};

// What happens during an image, as the console shows it.
class ImageEvents {
public:
    virtual ~ImageEvents() = default;
    // `relPath` is relative to the drive's folder, in host bytes.
    virtual void unreadable(const std::string& relPath, const QString& why) = 0;
    virtual void progress(int percent) = 0;
};

struct ImageTotals {
    uint64_t entries = 0;
    uint64_t bytes = 0;
    uint64_t unreadable = 0;
};

enum class ImageStatus { Done, Stopped, NoSpace, WriteFailed };

struct ImageOutcome {
    ImageStatus status = ImageStatus::Done;
    ImageTotals totals;
    QString error;
};

// Whether the archive library writes zstd itself (not through an outside program).
bool zstdAvailable();

// The bytes of the regular files an image of the folder `rootFd` will hold (the quick pass
// before the image, for the progress).
uint64_t measureDrive(int rootFd, const ImageSettings& settings, const std::atomic<bool>& stop);

// Writes a pax archive (zstd-compressed when `settings.compress`) of everything below
// `rootFd` (host path `rootPath`) into `archive`, streaming, and finishes it (on the storage,
// closed). Owners, modes, times, links, hard links, extended attributes, ACLs and holes of
// sparse files are kept.
// Files that cannot be read are reported and left out; the image goes on. Progress runs from 0
// to 99; the caller reports 100 once the version is complete.
ImageOutcome writeDriveImage(int rootFd, const std::string& rootPath, TargetFile& archive,
                             uint64_t totalBytes, const ImageSettings& settings,
                             ImageEvents& events, const std::atomic<bool>& stop);

} // namespace zembra::wbadmin
