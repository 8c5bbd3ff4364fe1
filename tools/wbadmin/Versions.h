#pragma once

#include "tools/wbadmin/TargetFolder.h"

#include <QDateTime>
#include <QString>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zembra::wbadmin {

// The layout on the target, on the host all folders 0700 and files 0600 (an image holds every
// file of a drive; a share gives what its server is set to):
//   <target>/WindowsImageBackup/<machine>/Backup yyyy-mm-dd hhmmss/   one version (UTC time)
//       C.tar.zst (or C.tar)   one archive a volume
//       manifest.txt.partial   made first, held open while the version is written
//       manifest.txt           the partial one renamed last: a version without it is unfinished
inline constexpr const char* kImageRootName = "WindowsImageBackup";
inline constexpr const char* kManifestName = "manifest.txt";
inline constexpr const char* kManifestMagic = "Zembra drive image 1";
inline constexpr const char* kPartialManifestName = "manifest.txt.partial";

// "Backup yyyy-mm-dd hhmmss" exactly: the only folders the tool ever removes.
bool isVersionName(std::string_view name);
std::string versionNameFor(const QDateTime& utc);
// The names the tool writes inside a version folder ("C.tar", "C.tar.zst", the manifest and
// its partial form): the only files it ever removes.
bool isImageFileName(std::string_view name);
// The host name when it is a plain folder name, else "Zembra".
std::string machineFolderName();

// This computer's folder on the target, held: every name below it is resolved from it, on the
// host without following links.
class ImageStore {
public:
    // Opens <target>/WindowsImageBackup/<machine>, making the missing folders when `create`.
    // Null with the errno in `err` and the failing folder in `which`.
    static std::unique_ptr<ImageStore> open(std::unique_ptr<TargetFolder> target, bool create,
                                            int* err, QString* which);

    TargetFolder& folder() const { return *m_folder; }
    const QString& path() const { return m_folder->path(); }

    struct Version {
        std::string name;
        bool complete = false;
    };
    // Newest first (the names sort by time).
    std::vector<Version> versions() const;

private:
    explicit ImageStore(std::unique_ptr<TargetFolder> folder) : m_folder(std::move(folder)) {}
    std::unique_ptr<TargetFolder> m_folder;
};

// One version while it is written; it removes what it made unless it was committed. The
// unfinished manifest is made first and held open until the version is complete. On the host
// the version's folder is also locked (flock). A share has no such locks, but its server
// refuses to delete a file that a client holds open: "delete backup" asks that way whether a
// version is being written.
class VersionWriter {
public:
    // A new folder named by the current second; when that name is taken (a run in the same
    // second) it waits for the next second. Null with the errno in `err`.
    static std::unique_ptr<VersionWriter> create(ImageStore& store, int* err);
    ~VersionWriter();
    VersionWriter(const VersionWriter&) = delete;
    VersionWriter& operator=(const VersionWriter&) = delete;

    const std::string& name() const { return m_name; }
    // A new file of the version (private, never an existing one); null with the errno in `err`.
    std::unique_ptr<TargetFile> createFile(const std::string& name, int* err);
    // Writes the manifest after the archives are on the storage (the caller finished them) and
    // syncs the folders. 0 or an errno.
    int commit(const std::string& manifest);
    // Removes the files this run made and the folder. Files of the version must be closed
    // first: a share refuses to delete an open file.
    void discard();

private:
    VersionWriter(TargetFolder& store, std::unique_ptr<TargetFolder> folder, std::string name)
        : m_store(store), m_folder(std::move(folder)), m_name(std::move(name)) {}
    TargetFolder& m_store;
    std::unique_ptr<TargetFolder> m_folder;
    std::string m_name;
    std::unique_ptr<TargetFile> m_manifest;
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
