/*
 * Computes SHA-256 through an OpenSSL EVP digest context held behind a private State, which frees
 * the context when destroyed. The constructor readies the context, add feeds bytes any number of
 * times, and result finalises it once; of runs all three over a single buffer.
 */
#include "platform/Sha256.h"

#include <openssl/evp.h>

#include <new>

namespace zembra {

struct Sha256::State {
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    ~State() { EVP_MD_CTX_free(context); }
};

Sha256::Sha256() : m_state(std::make_unique<State>()) {
    // A context that cannot be made or set up is reported as bad_alloc, so a constructed hash
    // always holds a ready context.
    if (!m_state->context || EVP_DigestInit_ex(m_state->context, EVP_sha256(), nullptr) != 1)
        throw std::bad_alloc();
}

Sha256::~Sha256() = default;

void Sha256::add(QByteArrayView bytes) {
    if (!bytes.isEmpty())
        EVP_DigestUpdate(m_state->context, bytes.data(), std::size_t(bytes.size()));
}

QByteArray Sha256::result() {
    // SHA-256 writes 32 bytes; the buffer is then cut to the length OpenSSL reports.
    QByteArray digest(32, Qt::Uninitialized);
    unsigned int length = 0;
    EVP_DigestFinal_ex(m_state->context, reinterpret_cast<unsigned char*>(digest.data()), &length);
    digest.resize(qsizetype(length));
    return digest;
}

QByteArray Sha256::of(QByteArrayView bytes) {
    Sha256 hash;
    hash.add(bytes);
    return hash.result();
}

} // namespace zembra
