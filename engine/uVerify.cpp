/*
 * Checks that each set's stored files still match the content hashes that set recorded when it
 * copied them. VerifyStoredData first goes through every set named in the catalogue list, reads
 * the set's sums file and hash file, and gathers the hashed files from its copied list, sampled by
 * percent. It then reads each gathered file back through ReadBack, which compares the file's
 * length and digest with the stored values. Findings and notes are translated with the job's
 * language, and a mirror returns at once with a single note.
 */
#include "engine/uVerify.h"

#include "engine/uCatalogue.h"
#include "engine/uStorageCatalogue.h"
#include "platform/FileSystem.h"
#include "platform/PathDialect.h"
#include "platform/Platform.h"

#include <QRandomGenerator>

#include <vector>

namespace zembra {

namespace {

// One stored file to read back.
struct TToVerify {
    QString Path; // in its set
    TStoredHash Stored;
};

// Missing means the stored file could not be opened at all; Damaged covers a file that opened but
// failed to read, or whose bytes differ.
enum class TStoredState : uint8_t { Sound, Missing, Damaged };

// Reads the stored file in pieces (a large one is never held whole) and hashes it.
TStoredState ReadBack(IFileSystem& fs, const TToVerify& file, qint64& read) {
    SystemError error;
    bool opened = false;
    const std::unique_ptr<IPieceReader> reader =
        fs.readInPieces(ExtendedLengthPath(file.Path, false), error, &opened);
    // A file that opened but gave no reader counts as damage, not absence.
    if (!reader)
        return opened ? TStoredState::Damaged : TStoredState::Missing;
    // Pieces are 1 MiB. For a 2.5 MiB file, reads start at offsets 0, 1 MiB and 2 MiB, and the
    // last read returns 0.5 MiB, which ends the loop.
    constexpr qsizetype kPiece = qsizetype(1) << 20;
    FileHasher hash;
    hash.start();
    QByteArray piece;
    for (qint64 offset = 0; offset < reader->size(); offset += kPiece) {
        piece.resize(0);
        // A read error is damage of the stored copy as much as a changed byte is.
        if (reader->readAt(offset, kPiece, piece).failed())
            return TStoredState::Damaged;
        hash.add(piece.constData(), size_t(piece.size()));
        // This counts only the bytes actually read. The caller adds them to BytesVerified only
        // when the file proves sound.
        read += piece.size();
        if (piece.size() < kPiece)
            break;
    }
    // Comparing the length catches a stored file that grew or shrank, even when its hash state
    // alone would not show it.
    return hash.length() == file.Stored.Size && hash.digest() == file.Stored.Hash
               ? TStoredState::Sound
               : TStoredState::Damaged;
}

} // namespace

TVerifyReport VerifyStoredData(const TJob& job, const QString& jobFolder,
                               const QStringList& mainBackupList, const TVerifyOptions& options) {
    TVerifyReport report;
    const auto T = [&job](const char* text) { return job.TranslateText(QString::fromUtf8(text)); };
    IFileSystem& fs = *Platform::current().fileSystem;
    // Element 0 of the list is the kind marker. On an empty list, value(0) yields an empty string.
    if (KindOfMarker(mainBackupList.value(0)) == btSync) {
        report.Notes << T("A mirror keeps no content hashes; its files are not verified:") +
                            QLatin1Char(' ') + jobFolder;
        return report;
    }
    // An out-of-range share is pulled into 1..100. For example, 0 verifies about 1% of files and
    // 150 verifies all of them.
    const int percent = std::clamp(options.SamplePercent, 1, 100);
    QRandomGenerator* random = QRandomGenerator::global();

    // What each set copied and hashed, gathered first so that the progress knows the whole.
    std::vector<TToVerify> files;
    qint64 total = 0;
    // Starts at 1 to skip the kind marker.
    for (qsizetype i = 1; i < mainBackupList.size(); ++i) {
        const QString& set = mainBackupList[i];
        // A name from the catalogue: only a folder of the job folder is read.
        if (!isSingleName(set))
            continue;
        const QString folder = CombinePath(jobFolder, set);
        const TSetListFetch fetch = [&](const QString& name, QByteArray& content, bool& opened) {
            return !fs.readWholeFile(ExtendedLengthPath(CombinePath(folder, name), false), content,
                                     &opened)
                        .failed();
        };
        QByteArray sumsContent;
        bool sumsOpened = false;
        QHash<QString, QString> sums;
        // The sums count only when their file was fetched and parsed. Otherwise the hash file is
        // judged by its own seal alone.
        const bool summed =
            fetch(kSetListSumsFile, sumsContent, sumsOpened) && ReadSetListSums(sumsContent, sums);
        QHash<QString, TStoredHash> hashes;
        const THashesState state = ReadHashesOfSet(fetch, summed ? &sums : nullptr, hashes);
        if (state == THashesState::None) {
            report.Notes << T("The set has no content hashes; its files are not verified:") +
                                QLatin1Char(' ') + folder;
            continue;
        }
        if (state != THashesState::Sound) {
            // Its files are left unjudged: a damaged hash file says nothing about them.
            report.Findings << T(HashesFinding(state).toUtf8().constData()) + QLatin1Char(' ') +
                                   CombinePath(folder, kSetHashesFile);
            continue;
        }
        QStringList copied;
        ReadSetList(CombinePath(folder, kCopiedFilesFile), copied);
        qsizetype unhashed = 0;
        for (const QString& entry : std::as_const(copied)) {
            const auto stored = hashes.constFind(entry);
            if (stored == hashes.cend()) {
                // A copied entry with no stored hash is counted here, not sampled, and ends up in
                // a note for its set.
                ++unhashed;
                continue;
            }
            // Each file is drawn on its own. With percent 30, bounded(100) yields 0..99, and only
            // 0..29 keep the file. Entries that would lead out of the set folder are never read.
            if (!isContainedRelativePath(entry, false) ||
                (percent < 100 && int(random->bounded(100)) >= percent))
                continue;
            files.push_back({CombinePath(folder, entry), *stored});
            // The total adds up stored sizes, which is the scale the progress callback uses.
            total += stored->Size;
        }
        if (unhashed > 0)
            report.Notes << T("Files the set holds no hash for are not verified:") +
                                QLatin1Char(' ') + folder + QStringLiteral(" (") +
                                QString::number(unhashed) + QLatin1Char(')');
    }

    qint64 done = 0;
    if (options.Progress)
        options.Progress(0, total);
    for (const TToVerify& file : files) {
        qint64 read = 0;
        const TStoredState state = ReadBack(fs, file, read);
        if (state == TStoredState::Sound) {
            ++report.FilesVerified;
            report.BytesVerified += read;
        } else {
            report.Findings << T(state == TStoredState::Missing ? "The stored file is missing:"
                                                                : "The stored file is damaged:") +
                                   QLatin1Char(' ') + file.Path;
        }
        // Progress advances by the stored size even for a missing or damaged file, so done always
        // ends equal to total.
        done += file.Stored.Size;
        if (options.Progress)
            options.Progress(done, total);
    }
    return report;
}

} // namespace zembra
