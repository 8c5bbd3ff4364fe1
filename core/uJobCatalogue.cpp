#include "core/uJobCatalogue.h"

#include "core/uAppInfo.h"
#include "core/uEventsLog.h"
#include "core/uFormat.h"
#include "core/uTextFile.h"
#include "jobs/uBinaryStream.h"
#include "platform/Platform.h"
#include "settings/encryptor.h"
#include "settings/translation.h"

#include <algorithm>

namespace zembra {

QString JobsListFilePath() {
    return JoinPath(ApplicationDirectory(), QStringLiteral("jobslist.kwl"));
}

QString LocalJobFilePath(const QString& jobName) {
    return JoinPath(ApplicationDirectory(), jobName + QStringLiteral(".kwd"));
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

bool TJobCatalogue::Load() {
    IFileSystem& fs = *Platform::current().fileSystem;
    const QString listPath = JobsListFilePath();
    if (!fs.fileExists(listPath))
        return false;
    QByteArray content;
    if (fs.readWholeFile(listPath, content).failed())
        return false;
    for (const QString& name : TextFileLines(content)) {
        // A name is also a file and folder name: one that could lead elsewhere is not a job.
        if (!JobNameProblem(name).isEmpty()) {
            AddEvent(Format(Translate(QStringLiteral("The job name \"%s\" cannot be used; the "
                                                     "job is left out.")),
                            {name}));
            continue;
        }
        const QString jobFile = LocalJobFilePath(name);
        std::unique_ptr<TJob> job;
        switch (ProbeJobKind(jobFile)) {
        case 1:
            job = std::make_unique<TJob_FilesAndFolders>(name);
            break;
        case 2:
            job = std::make_unique<TJob_DriveImage>(name);
            break;
        default:
            continue;
        }
        job->LoadLocalJobFile(jobFile);
        m_jobs.push_back(std::move(job));
    }
    return true;
}

bool TJobCatalogue::Save() const {
    QStringList names;
    for (const auto& job : m_jobs)
        names << job->stJobName;
    return !Platform::current()
                .fileSystem->replaceFileContent(JobsListFilePath(), TextFileContent(names))
                .failed();
}

} // namespace zembra
