// The reader of a job's own options on any content: it reads or says what is wrong, and what
// it reads is written back the same.
#include "jobs/uJobOwnOptions.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray content(reinterpret_cast<const char*>(data), qsizetype(size));
    zembra::TJobOwnOptions own;
    if (!zembra::ParseJobOwnOptions(content, own).isEmpty()) {
        if (own.Any())
            std::abort(); // a refused file sets nothing
        return 0;
    }
    zembra::TJobOwnOptions again;
    if (!zembra::ParseJobOwnOptions(zembra::JobOwnOptionsContent(own), again).isEmpty() ||
        !(again == own))
        std::abort();
    return 0;
}
