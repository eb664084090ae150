// The module libombrix_crypto.so: the application's cryptography over
// OpenSSL, behind the table of crypto_functions.h.
#include "core/storage/secrets/crypto_functions.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <array>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

// HMAC-SHA256 with the keyed state prepared once per secret and restarted
// for each message. OpenSSL 3's one-shot HMAC looks up its provider and
// digest and derives the key pads on every call, which costs more than
// hashing a signed request itself. The prepared states of the few most
// recently used secrets are kept (one at a time in use, under a lock),
// found by the SHA-256 of the secret (never by its text), and wiped by
// OpenSSL when dropped.

// A handful of accounts sign at once; older secrets are prepared again.
constexpr std::size_t kMaxPreparedKeys = 8;
constexpr std::size_t kDigestSize = 32;

using Fingerprint = std::array<unsigned char, 32>;

struct MacContextFree {
    void operator()(EVP_MAC_CTX *context) const { EVP_MAC_CTX_free(context); }
};
using MacContext = std::unique_ptr<EVP_MAC_CTX, MacContextFree>;

struct DigestContextFree {
    void operator()(EVP_MD_CTX *context) const { EVP_MD_CTX_free(context); }
};
using DigestContext = std::unique_ptr<EVP_MD_CTX, DigestContextFree>;

struct CipherContextFree {
    void operator()(EVP_CIPHER_CTX *context) const { EVP_CIPHER_CTX_free(context); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree>;

const unsigned char *bytes(CryptoBytes view)
{
    // An empty key is still a key: OpenSSL reads a null one as "keep the old".
    static const unsigned char empty = 0;
    return view.size == 0 ? &empty : view.data;
}

class PreparedKeys {
public:
    // OpenSSL starts first, so its clean-up at exit runs after these states are freed.
    PreparedKeys() { OPENSSL_init_crypto(0, nullptr); }

    // The HMAC-SHA256 of the parts under key from the key's prepared state;
    // false when OpenSSL cannot prepare or restart one.
    bool sign(CryptoBytes key, const CryptoBytes *parts, std::size_t partCount, unsigned char *digest)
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
        for (std::size_t i = 0; i < partCount; ++i)
            if (!EVP_MAC_update(context, bytes(parts[i]), parts[i].size))
                return false;
        size_t length = 0;
        return EVP_MAC_final(context, digest, &length, kDigestSize) && length == kDigestSize;
    }

private:
    struct Entry {
        Fingerprint fingerprint;
        MacContext keyed;
        unsigned long long lastUse = 0;
    };

    // Under the lock: one digest context serves every call.
    bool fingerprintOf(CryptoBytes key, Fingerprint &fingerprint)
    {
        static EVP_MD *const sha256 = EVP_MD_fetch(nullptr, "SHA256", nullptr);
        if (!m_digest)
            m_digest.reset(EVP_MD_CTX_new());
        unsigned int length = 0;
        return sha256 && m_digest && EVP_DigestInit_ex2(m_digest.get(), sha256, nullptr)
               && EVP_DigestUpdate(m_digest.get(), bytes(key), key.size)
               && EVP_DigestFinal_ex(m_digest.get(), fingerprint.data(), &length) && length == fingerprint.size();
    }

    Entry *find(const Fingerprint &fingerprint)
    {
        for (Entry &entry : m_entries)
            if (entry.fingerprint == fingerprint)
                return &entry;
        return nullptr;
    }

    Entry *prepare(CryptoBytes key, const Fingerprint &fingerprint)
    {
        static EVP_MAC *const hmac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
        if (!hmac)
            return nullptr;
        MacContext keyed(EVP_MAC_CTX_new(hmac));
        char digestName[] = "SHA256";
        const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digestName, 0),
                                     OSSL_PARAM_construct_end()};
        if (!keyed || !EVP_MAC_init(keyed.get(), bytes(key), key.size, params))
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
    unsigned long long m_uses = 0;
};

PreparedKeys &preparedKeys()
{
    static PreparedKeys keys;
    return keys;
}

bool hmacSha256(CryptoBytes key, const CryptoBytes *parts, std::size_t partCount, unsigned char *digest)
{
    try {
        if (preparedKeys().sign(key, parts, partCount, digest))
            return true;
        // Without a prepared state: OpenSSL's one-shot HMAC of the joined parts, same bytes.
        std::string message;
        for (std::size_t i = 0; i < partCount; ++i)
            message.append(reinterpret_cast<const char *>(bytes(parts[i])), parts[i].size);
        unsigned int length = 0;
        return HMAC(EVP_sha256(), bytes(key), static_cast<int>(key.size),
                    reinterpret_cast<const unsigned char *>(message.data()), message.size(), digest, &length)
               && length == kDigestSize;
    } catch (...) {
        return false;
    }
}

bool aes256GcmEncrypt(const unsigned char *key, const unsigned char *nonce, CryptoBytes plain, unsigned char *cipher,
                      std::size_t *cipherSize, unsigned char *tag)
{
    const CipherContext context(EVP_CIPHER_CTX_new());
    int length = 0;
    int finalLength = 0;
    const bool ok = context && EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1
                    && EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, int(kAes256GcmNonceSize), nullptr)
                           == 1
                    && EVP_EncryptInit_ex(context.get(), nullptr, nullptr, key, nonce) == 1
                    && EVP_EncryptUpdate(context.get(), cipher, &length, bytes(plain), static_cast<int>(plain.size))
                           == 1
                    && EVP_EncryptFinal_ex(context.get(), cipher + length, &finalLength) == 1
                    && EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, int(kAes256GcmTagSize), tag) == 1;
    *cipherSize = ok ? std::size_t(length + finalLength) : 0;
    return ok;
}

bool aes256GcmDecrypt(const unsigned char *key, const unsigned char *nonce, CryptoBytes cipher,
                      const unsigned char *tag, unsigned char *plain, std::size_t *plainSize)
{
    const CipherContext context(EVP_CIPHER_CTX_new());
    // OpenSSL takes the expected tag through a non-const pointer and only reads it.
    std::array<unsigned char, kAes256GcmTagSize> expected{};
    std::copy(tag, tag + kAes256GcmTagSize, expected.begin());
    int length = 0;
    int finalLength = 0;
    const bool ok = context && EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1
                    && EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, int(kAes256GcmNonceSize), nullptr)
                           == 1
                    && EVP_DecryptInit_ex(context.get(), nullptr, nullptr, key, nonce) == 1
                    && EVP_DecryptUpdate(context.get(), plain, &length, bytes(cipher), static_cast<int>(cipher.size))
                           == 1
                    && EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, int(kAes256GcmTagSize), expected.data())
                           == 1
                    && EVP_DecryptFinal_ex(context.get(), plain + length, &finalLength) == 1;
    *plainSize = ok ? std::size_t(length + finalLength) : 0;
    return ok;
}

constexpr CryptoFunctions kFunctions{kCryptoFunctionsVersion, &hmacSha256, &aes256GcmEncrypt, &aes256GcmDecrypt};

} // namespace

extern "C" __attribute__((visibility("default"))) const CryptoFunctions *ombrixCryptoFunctions()
{
    return &kFunctions;
}
