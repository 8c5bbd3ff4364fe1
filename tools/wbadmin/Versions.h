#pragma once

#include <QDateTime>
#include <QString>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

namespace zembra::wbadmin {

// The layout on the target, all folders 0700 and files 0600 (an image holds every file of a
// drive):
//   <target>/WindowsImageBackup/<machine>/Backup yyyy-mm-dd hhmmss/   one version (UTC time)
//       C.tar.zst (or C.tar)   one archive a volume
//       manifest.txt           written last: a version without it is unfinished
inline constexpr const char* kImageRootName = "WindowsImageBackup";
inline constexpr const char* kManifestName = "manifest.txt";
inline constexpr const char* kManifestMagic = "Zembra drive image 1";

// "Backup yyyy-mm-dd hhmmss" exactly: the only folders the tool ever removes.
bool isVersionName(std::string_view name);
std::string versionNameFor(const QDateTime& utc);
// The names the tool writes inside a version folder ("C.tar", "C.tar.zst", the manifest and
// its partial form): the only files it ever removes.
bool isImageFileName(std::string_view name);
// The host name when it is a plain folder name, else "Zembra".
std::string machineFolderName();

// This computer's folder on the target, held open: every name below it is resolved from the
// handle without following links.
class ImageStore {
public:
    // Opens <targetRoot>/WindowsImageBackup/<machine>, making the missing folders when `create`.
    // Null with the errno in `err` and the failing folder in `which`.
    static std::unique_ptr<ImageStore> open(const QString& targetRoot, bool create, int* err,
                                            QString* which);
    ~ImageStore();
    ImageStore(const ImageStore&) = delete;
    ImageStore& operator=(const ImageStore&) = delete;

    int fd() const { return m_fd; }
    const QString& path() const { return m_path; }

    struct Version {
        std::string name;
        bool complete = false;
    };
    // Newest first (the names sort by time).
    std::vector<Version> versions() const;

private:
    ImageStore(int fd, QString path) : m_fd(fd), m_path(std::move(path)) {}
    int m_fd = -1;
    QString m_path;
};

// One version while it is written. It holds an flock on its folder so that "delete backup"
// leaves it alone, and removes what it made unless it was committed.
class VersionWriter {
public:
    // A new folder named by the current second; when that name is taken (a run in the same
    // second) it waits for the next second. Null with the errno in `err`.
    static std::unique_ptr<VersionWriter> create(ImageStore& store, int* err);
    ~VersionWriter();
    VersionWriter(const VersionWriter&) = delete;
    VersionWriter& operator=(const VersionWriter&) = delete;

    const std::string& name() const { return m_name; }
    int fd() const { return m_fd; }
    // A new file of the version (0600, never an existing one); -1 with errno set.
    int createFile(const std::string& name);
    // Writes the manifest after the archives are on the disk (the caller synced them) and syncs
    // the folders. 0 or an errno.
    int commit(const std::string& manifest);
    // Removes the files this run made and the folder.
    void discard();

private:
    VersionWriter(int storeFd, int fd, std::string name)
        : m_storeFd(storeFd), m_fd(fd), m_name(std::move(name)) {}
    int m_storeFd = -1;
    int m_fd = -1;
    std::string m_name;
    std::vector<std::string> m_files;
    bool m_done = false;
};

struct DeleteCounts {
    int deleted = 0;
    int kept = 0;
    int failed = 0;
};

// Keeps the newest `keep` complete versions and removes the older ones and every unfinished
// version that no running backup holds. Only version folders and the files the tool writes in
// them are removed; a folder that holds anything else stays. `say` gets the status lines,
// `error` the failures.
DeleteCounts deleteVersions(ImageStore& store, int keep,
                            const std::function<void(const QString&)>& say,
                            const std::function<void(const QString&)>& error);

} // namespace zembra::wbadmin
