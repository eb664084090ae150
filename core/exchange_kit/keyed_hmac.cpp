#include "core/exchange_kit/keyed_hmac.h"

#include <QByteArray>

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <memory>
#include <mutex>
#include <vector>

namespace {

// A handful of accounts sign at once; older secrets are prepared again.
constexpr std::size_t kMaxPreparedKeys = 8;

using Fingerprint = std::array<unsigned char, 32>;

struct MacContextFree {
    void operator()(EVP_MAC_CTX *context) const { EVP_MAC_CTX_free(context); }
};
using MacContext = std::unique_ptr<EVP_MAC_CTX, MacContextFree>;

struct DigestContextFree {
    void operator()(EVP_MD_CTX *context) const { EVP_MD_CTX_free(context); }
};
using DigestContext = std::unique_ptr<EVP_MD_CTX, DigestContextFree>;

const unsigned char *bytes(QByteArrayView view)
{
    // An empty key is still a key: OpenSSL reads a null one as "keep the old".
    static const unsigned char empty = 0;
    return view.isEmpty() ? &empty : reinterpret_cast<const unsigned char *>(view.data());
}

class PreparedKeys {
public:
    // OpenSSL starts first, so its clean-up at exit runs after these states are freed.
    PreparedKeys() { OPENSSL_init_crypto(0, nullptr); }

    // The HMAC-SHA256 of message under key from the key's prepared state;
    // false when OpenSSL cannot prepare or restart one.
    bool sign(QByteArrayView key, std::initializer_list<QByteArrayView> parts, KeyedHmac::Digest &digest)
    {
        const std::lock_guard lock(m_mutex);
        Fingerprint fingerprint{};
        if (!fingerprintOf(key, fingerprint))
            return false;
        Entry *entry = find(fingerprint);
        if (!entry)
            entry = prepare(key, fingerprint);
        if (!entry)
            return false;
        entry->lastUse = ++m_uses;
        // Without a key, init restarts the context from its keyed state.
        EVP_MAC_CTX *context = entry->keyed.get();
        if (!EVP_MAC_init(context, nullptr, 0, nullptr))
            return false;
        for (const QByteArrayView part : parts)
            if (!EVP_MAC_update(context, bytes(part), static_cast<size_t>(part.size())))
                return false;
        size_t length = 0;
        return EVP_MAC_final(context, digest.data(), &length, digest.size()) && length == digest.size();
    }

private:
    struct Entry {
        Fingerprint fingerprint;
        MacContext keyed;
        quint64 lastUse = 0;
    };

    // Under the lock: one digest context serves every call.
    bool fingerprintOf(QByteArrayView key, Fingerprint &fingerprint)
    {
        static EVP_MD *const sha256 = EVP_MD_fetch(nullptr, "SHA256", nullptr);
        if (!m_digest)
            m_digest.reset(EVP_MD_CTX_new());
        unsigned int length = 0;
        return sha256 && m_digest && EVP_DigestInit_ex2(m_digest.get(), sha256, nullptr)
               && EVP_DigestUpdate(m_digest.get(), bytes(key), static_cast<size_t>(key.size()))
               && EVP_DigestFinal_ex(m_digest.get(), fingerprint.data(), &length) && length == fingerprint.size();
    }

    Entry *find(const Fingerprint &fingerprint)
    {
        for (Entry &entry : m_entries)
            if (entry.fingerprint == fingerprint)
                return &entry;
        return nullptr;
    }

    Entry *prepare(QByteArrayView key, const Fingerprint &fingerprint)
    {
        static EVP_MAC *const hmac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
        if (!hmac)
            return nullptr;
        MacContext keyed(EVP_MAC_CTX_new(hmac));
        char digestName[] = "SHA256";
        const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digestName, 0),
                                     OSSL_PARAM_construct_end()};
        if (!keyed || !EVP_MAC_init(keyed.get(), bytes(key), static_cast<size_t>(key.size()), params))
            return nullptr;
        if (m_entries.size() < kMaxPreparedKeys) {
            m_entries.push_back({fingerprint, std::move(keyed)});
            return &m_entries.back();
        }
        Entry *oldest = &m_entries.front();
        for (Entry &entry : m_entries)
            if (entry.lastUse < oldest->lastUse)
                oldest = &entry;
        *oldest = {fingerprint, std::move(keyed)};
        return oldest;
    }

    std::mutex m_mutex;
    DigestContext m_digest;
    std::vector<Entry> m_entries;
    quint64 m_uses = 0;
};

PreparedKeys &preparedKeys()
{
    static PreparedKeys keys;
    return keys;
}

} // namespace

KeyedHmac::Digest KeyedHmac::sha256(QByteArrayView key, std::initializer_list<QByteArrayView> parts)
{
    Digest digest{};
    if (preparedKeys().sign(key, parts, digest))
        return digest;
    // Without a prepared state: OpenSSL's one-shot HMAC of the joined parts, same bytes.
    QByteArray message;
    for (const QByteArrayView part : parts)
        message += part;
    unsigned int length = 0;
    HMAC(EVP_sha256(), bytes(key), static_cast<int>(key.size()), bytes(message), static_cast<size_t>(message.size()),
         digest.data(), &length);
    return digest;
}

KeyedHmac::Digest KeyedHmac::sha256(QByteArrayView key, QByteArrayView message)
{
    return sha256(key, std::initializer_list<QByteArrayView>{message});
}

QString KeyedHmac::sha256Hex(QByteArrayView key, QByteArrayView message)
{
    return sha256Hex(key, std::initializer_list<QByteArrayView>{message});
}

QString KeyedHmac::sha256Base64(QByteArrayView key, QByteArrayView message)
{
    return sha256Base64(key, std::initializer_list<QByteArrayView>{message});
}

QString KeyedHmac::sha256Hex(QByteArrayView key, std::initializer_list<QByteArrayView> parts)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    const Digest digest = sha256(key, parts);
    QString text(static_cast<qsizetype>(digest.size() * 2), Qt::Uninitialized);
    QChar *out = text.data();
    for (const unsigned char byte : digest) {
        *out++ = QLatin1Char(kDigits[byte >> 4]);
        *out++ = QLatin1Char(kDigits[byte & 0x0F]);
    }
    return text;
}

QString KeyedHmac::sha256Base64(QByteArrayView key, std::initializer_list<QByteArrayView> parts)
{
    const Digest digest = sha256(key, parts);
    return QString::fromLatin1(
        QByteArray::fromRawData(reinterpret_cast<const char *>(digest.data()), static_cast<qsizetype>(digest.size()))
            .toBase64());
}
