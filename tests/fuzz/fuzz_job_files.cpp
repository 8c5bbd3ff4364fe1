// The job-file readers and the kind probe on any content: each reads or throws TReadError.
#include "base/uBinaryStream.h"
#include "core/uJobCatalogue.h"
#include "driveimage/uJob_DriveImage.h"
#include "engine/uJob_FilesAndFolders.h"
#include "jobs/uJob.h"

#include <cstddef>
#include <cstdint>

namespace {

// Runs one read and swallows only TReadError. Any other exception or crash escapes to the fuzzer
// and shows up as a finding.
template <typename Read>
void guarded(Read&& read) {
    try {
        read();
    } catch (const zembra::TReadError&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace zembra;
    const QByteArray plain(reinterpret_cast<const char*>(data), qsizetype(size));
    guarded([&] { ProbeJobKindOf(plain); });
    // Each reader gets a fresh job object, so a read that throws halfway cannot leave state behind
    // for the next one.
    TJob_FilesAndFolders files(QStringLiteral("Fuzz"));
    guarded([&] { files.ReadLocalJobFile(plain); });
    TJob_DriveImage image(QStringLiteral("Fuzz"));
    guarded([&] { image.ReadLocalJobFile(plain); });
    TJob_FilesAndFolders remote(QStringLiteral("Fuzz"));
    TRemoteCatalogue catalogue;
    // The remote files reader also fills a catalogue, so it is given one of its own.
    guarded([&] { remote.ReadRemoteJobFile(plain, true, catalogue); });
    TJob_DriveImage remoteImage(QStringLiteral("Fuzz"));
    guarded([&] { remoteImage.ReadRemoteJobFile(plain, true); });
    return 0;
}
