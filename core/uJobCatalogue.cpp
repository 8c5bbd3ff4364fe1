#include "core/uJobCatalogue.h"

#include "base/uAppInfo.h"
#include "base/uBinaryStream.h"
#include "base/uEventsLog.h"
#include "base/uFormat.h"
#include "base/uTextFile.h"
#include "driveimage/uJob_DriveImage.h"
#include "engine/uJob_FilesAndFolders.h"
#include "platform/Platform.h"
#include "settings/encryptor.h"
#include "settings/translation.h"

#include <algorithm>

namespace zembra {

QString JobsListFilePath() {
    return JoinPath(ApplicationDirectory(), QStringLiteral("jobslist.kwl"));
}

QString JobNameProblem(const QString& name) {
    if (name.trimmed().isEmpty())
        return QStringLiteral("The job needs a name.");
    static const QString forbidden = QStringLiteral("<>:\"/\\|?*");
    for (QChar c : name)
        if (c.unicode() < 0x20 || forbidden.contains(c))
            return QStringLiteral(
                "A job name cannot hold any of < > : \" / \\ | ? * or a control character.");
    if (std::all_of(name.cbegin(), name.cend(),
                    [](QChar c) { return c == QLatin1Char('.') || c == QLatin1Char(' '); }))
        return QStringLiteral("A job name cannot be made only of dots and blanks.");
    return {};
}

int ProbeJobKindOf(const QByteArray& plain) {
    TBinaryReader in(plain);
    const int32_t version = in.Int32();
    if (version < 4)
        return 1;
    return in.Int32();
}

int ProbeJobKind(const QString& path) {
    if (!Platform::current().fileSystem->fileExists(path))
        return 0;
    const TScrambledRead file = ReadScrambledFile(path);
    if (!file.Opened) {
        AddEvent(Format(Translate(QStringLiteral("Error loading job \"%s\". Code: 2")), {path}));
        return 0;
    }
    try {
        if (!file.Ok)
            throw TReadError("unreadable");
        return ProbeJobKindOf(file.Plain);
    } catch (const TReadError&) {
        AddEvent(Format(Translate(QStringLiteral("Error loading job \"%s\". Code: 1")), {path}));
        return 0;
    }
}

namespace {

// The names of the local job files in the application directory, by name: regular files named
// after a job followed by ".kwd". The names come from the host, so they pass the one rule.
QStringList LocalJobFileNames() {
    QStringList names;
    const QString suffix = QStringLiteral(".kwd");
    Platform::current().fileSystem->listDirectory(
        ApplicationDirectory(), [&](const DirectoryEntry& entry) {
            if (entry.isDirectory() || entry.isLink() || !entry.name.endsWith(suffix) ||
                !isSingleName(entry.name))
                return;
            const QString name = entry.name.chopped(suffix.size());
            if (JobNameProblem(name).isEmpty())
                names << name;
        });
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        const int c = a.compare(b, Qt::CaseInsensitive);
        return c != 0 ? c < 0 : a < b;
    });
    return names;
}

} // namespace

void TJobCatalogue::LoadJob(const QString& name) {
    const QString jobFile = LocalJobFilePath(name);
    std::unique_ptr<TJob> job;
    const int kind = ProbeJobKind(jobFile);
    switch (kind) {
    case 1:
        job = std::make_unique<TJob_FilesAndFolders>(name);
        break;
    case 2:
        job = std::make_unique<TJob_DriveImage>(name);
        break;
    default:
        // A kind word this program does not know is damage too; the job is not lost in silence.
        if (kind != 0)
            AddEvent(
                Format(Translate(QStringLiteral("Error loading job \"%s\". Code: 1")), {jobFile}));
        return;
    }
    job->LoadLocalJobFile(jobFile);
    m_jobs.push_back(std::move(job));
}

void TJobCatalogue::LoadFromJobFiles(const QStringList& files, const QStringList& listed) {
    QStringList order;
    for (const QString& name : listed)
        if (files.contains(name) && !order.contains(name))
            order << name;
    for (const QString& name : files)
        if (!order.contains(name))
            order << name;
    QStringList loaded;
    for (const QString& name : order) {
        // Names are unique without regard to case; the host may hold both spellings.
        if (loaded.contains(name, Qt::CaseInsensitive)) {
            AddEvent(Format(Translate(QStringLiteral("The job name \"%s\" cannot be used; the "
                                                     "job is left out.")),
                            {name}));
            continue;
        }
        loaded << name;
        LoadJob(name);
    }
}

bool TJobCatalogue::Load() {
    IFileSystem& fs = *Platform::current().fileSystem;
    const QString listPath = JobsListFilePath();
    m_listDamaged = false;
    if (!fs.fileExists(listPath)) {
        // Jobs whose files are there are not lost because their list is.
        const QStringList files = LocalJobFileNames();
        if (files.isEmpty())
            return false;
        AddEvent(Format(Translate(QStringLiteral("The jobs list \"%s\" is missing; the jobs "
                                                 "were loaded from their files.")),
                        {listPath}));
        LoadFromJobFiles(files, {});
        return true;
    }
    QByteArray content;
    const bool read = !fs.readWholeFile(listPath, content).failed();
    if (!read || !IsWholeTextFile(content)) {
        m_listDamaged = true;
        AddEvent(Format(Translate(QStringLiteral("The jobs list \"%s\" is damaged; the jobs "
                                                 "were loaded from their files.")),
                        {listPath}));
        // What the list still says keeps its order; its lines are only taken where a job
        // file of that name is there.
        LoadFromJobFiles(LocalJobFileNames(), read ? TextFileLines(content) : QStringList());
        return true;
    }
    for (const QString& name : TextFileLines(content)) {
        // A name is also a file and folder name: one that could lead elsewhere is not a job.
        if (!JobNameProblem(name).isEmpty()) {
            AddEvent(Format(Translate(QStringLiteral("The job name \"%s\" cannot be used; the "
                                                     "job is left out.")),
                            {name}));
            continue;
        }
        LoadJob(name);
    }
    return true;
}

bool TJobCatalogue::Save() {
    IFileSystem& fs = *Platform::current().fileSystem;
    const QString listPath = JobsListFilePath();
    // The damaged list may still tell what was lost; it is never written over.
    if (m_listDamaged && !KeepDamagedFileAsideBeforeSave(listPath, Translate))
        return false;
    QStringList names;
    for (const auto& job : m_jobs)
        names << job->stJobName;
    if (fs.replaceFileContent(listPath, TextFileContent(names)).failed())
        return false;
    m_listDamaged = false;
    return true;
}

} // namespace zembra
