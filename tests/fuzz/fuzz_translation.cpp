// The translation table and the instance-message record on any content.
#include "platform/SingleInstance.h"
#include "settings/uTranslation.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    QList<QStringList> table;
    zembra::ParseTranslationTable(QString::fromUtf8(bytes).split(QLatin1Char('\n')), table);
    zembra::InstanceMessage message;
    zembra::decodeInstanceMessage(bytes, message);
    return 0;
}
