#pragma once

#include <QByteArray>

#include <random>
#include <vector>

namespace zembra::test {

// The ways disks and tools damage a file: emptied, cut in half, one byte flipped, overwritten
// with random bytes of its length.
inline constexpr const char* kDamageNames[] = {"empty", "half", "flipped byte", "random bytes"};

// `good` damaged the way kDamageNames[kind] says. An empty file, which cannot be cut or
// flipped, gets one stray byte instead.
inline QByteArray Damaged(const QByteArray& good, int kind) {
    if (kind == 0)
        return {};
    if (good.isEmpty())
        return QByteArray("\x01");
    if (kind == 1)
        return good.left(good.size() / 2);
    if (kind == 2) {
        QByteArray flipped = good;
        flipped[good.size() / 2] = char(~uint8_t(flipped[good.size() / 2]));
        return flipped;
    }
    std::mt19937 random(11);
    QByteArray noise(good.size(), '\0');
    for (char& c : noise)
        c = char(random() & 0xFF);
    return noise;
}

struct DamagedCopy {
    const char* what;
    QByteArray bytes;
};

// Every damaged version of `good`, in the order of kDamageNames.
inline std::vector<DamagedCopy> DamagedVersions(const QByteArray& good) {
    std::vector<DamagedCopy> copies;
    for (int kind = 0; kind < int(std::size(kDamageNames)); ++kind)
        copies.push_back({kDamageNames[kind], Damaged(good, kind)});
    return copies;
}

} // namespace zembra::test
