// zembra_bench_scramble [MiB=24] [ROUNDS=7]: scrambles and unscrambles a content of the size of a
// large job file, as the program does and as the single key chain does it, and checks both give
// the same bytes.
#include "bench/BenchSupport.h"
#include "settings/uEncryptor.h"

#include <QByteArray>

#include <cstdio>
#include <cstdlib>

using namespace zembra;
using namespace zembra::bench;

namespace {

// The cipher one byte after the other, as the stored format defines it.
void ChainScramble(QByteArray& content) {
    uint16_t k = kScrambleKey.K0;
    for (char& c : content) {
        const auto p = uint8_t(c);
        c = char(~(p ^ uint8_t(k >> 8)));
        k = uint16_t(uint16_t(uint8_t(p + uint8_t(k))) * kScrambleKey.M + kScrambleKey.A);
    }
}

void ChainUnscramble(QByteArray& content) {
    uint16_t k = kScrambleKey.K0;
    for (char& c : content) {
        const auto p = uint8_t(uint8_t(~uint8_t(c)) ^ uint8_t(k >> 8));
        c = char(p);
        k = uint16_t(uint16_t(uint8_t(p + uint8_t(k))) * kScrambleKey.M + kScrambleKey.A);
    }
}

} // namespace

int main(int argc, char** argv) {
    const qsizetype mib = argc > 1 ? std::atoi(argv[1]) : 24;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 7;
    // Text like a catalogue's: paths, sizes and times.
    QByteArray plain;
    plain.reserve(mib << 20);
    for (int i = 0; plain.size() < (mib << 20); ++i)
        plain += "src\\folder " + QByteArray::number(i / 50) + "\\file " + QByteArray::number(i) +
                 ".txt\t" + QByteArray::number(i * 7919 % 65536) + "\t2026-12-13 20:41:0" +
                 QByteArray::number(i % 10) + "\n";
    plain.truncate(mib << 20);
    std::printf("load average at start: %s\n", qPrintable(LoadAverage()));

    std::vector<double> ours, chain, oursBack, chainBack;
    QByteArray a, b;
    for (int round = 0; round < rounds; ++round) {
        a = plain;
        b = plain;
        a.detach(); // the copies are made here, not in the timed work
        b.detach();
        Alternate(
            round, [&] { ours.push_back(TimeRun([&] { ScrambleInPlace(a); })); },
            [&] { chain.push_back(TimeRun([&] { ChainScramble(b); })); });
        if (a != b) {
            std::fprintf(stderr, "the lanes scrambled other bytes than the chain\n");
            return 1;
        }
        Alternate(
            round, [&] { oursBack.push_back(TimeRun([&] { UnscrambleInPlace(a); })); },
            [&] { chainBack.push_back(TimeRun([&] { ChainUnscramble(b); })); });
        if (a != plain || b != plain) {
            std::fprintf(stderr, "unscrambling did not give the content back\n");
            return 1;
        }
    }
    Report("scramble", ours, "one chain", chain);
    Report("unscramble", oursBack, "one chain", chainBack);
    std::printf("load average at end: %s\n", qPrintable(LoadAverage()));
    return 0;
}
