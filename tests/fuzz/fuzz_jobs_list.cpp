// The jobs list ("jobslist.kwl") on any bytes: its lines, whether it is sound, and the order of
// the jobs it gives with the job files beside it. No job whose file is there is ever left out
// (unless another spelling of its name in letter case stands for it), and no job without a
// file is ever made up.
#include "base/uEventsLog.h"
#include "base/uTextFile.h"
#include "core/uJobCatalogue.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

void require(bool condition) {
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace zembra;
    const QByteArray content(reinterpret_cast<const char*>(data), qsizetype(size));
    IsSoundJobsList(content);
    const QStringList lines = TextFileLines(content);

    // The job files: some of the usable names the list gives, and two it may have lost.
    QStringList files{QStringLiteral("Alpha"), QStringLiteral("Beta")};
    for (const QString& line : lines)
        if (line.size() % 2 == 1 && JobNameProblem(line).isEmpty() && !files.contains(line))
            files << line;
    const auto hasFile = [&files](const QString& name) { return files.contains(name); };
    const TJobsListOrder order = OrderJobs(lines, files, hasFile, true);
    for (const QString& name : order.Order) {
        require(files.contains(name));
        require(order.Order.count(name) == 1);
    }
    for (const QString& name : files)
        require(order.Order.contains(name, Qt::CaseInsensitive));
    for (const QString& name : order.FoundAgain)
        require(order.Order.contains(name) && !lines.contains(name));
    EventsLog().TakePending();
    return 0;
}
