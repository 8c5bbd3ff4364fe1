// The readers of a set's lists, their sums and the start flag on any content. The list read
// whole and the list judged in pieces must agree; nothing may crash.
#include "base/uTextFile.h"
#include "engine/uCatalogue.h"
#include "engine/uStorageCatalogue.h"
#include "platform/PathDialect.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace zembra;
    const QByteArray content(reinterpret_cast<const char*>(data), qsizetype(size));

    QStringList lines;
    const TListState whole = SetListState(content, lines);
    // The same bytes in pieces of a size the input chooses.
    TSetListCheck pieces;
    const qsizetype step = size > 0 ? 1 + data[0] % 7 : 1;
    for (qsizetype at = 0; at < content.size(); at += step)
        pieces.Add(QByteArrayView(content).sliced(at, std::min(step, content.size() - at)));
    if (pieces.Result() != whole)
        __builtin_trap();
    for (const QString& line : std::as_const(lines))
        isContainedRelativePath(line, true);

    QHash<QString, QString> sums;
    // The four lists, and the hash file in sets that keep one.
    if (ReadSetListSums(content, sums) && sums.size() != qsizetype(kSetListNames.size()) &&
        !(sums.size() == qsizetype(kSetListNames.size()) + 1 && sums.contains(kSetHashesFile)))
        __builtin_trap();

    // The start flag: its first line names the set of the run it marks.
    const QStringList flag = TextFileLines(content);
    if (!flag.isEmpty() && isSingleName(flag.first()))
        IsSetFolderName(flag.first());
    return 0;
}
