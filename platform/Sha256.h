#pragma once
// SHA-256 through the system's crypto library, which uses the processor's SHA instructions: the
// sums of a set's lists are checked at every run, over lists of every file of the set, and a
// portable implementation takes ten times as long over them.

#include <QByteArray>
#include <QByteArrayView>

#include <memory>

namespace zembra {

class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void add(QByteArrayView bytes);
    // The 32 bytes of the digest; the hash is not fed after it.
    QByteArray result();

    static QByteArray of(QByteArrayView bytes);

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace zembra
