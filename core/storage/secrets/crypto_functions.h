#pragma once

#include <cstddef>

// The cryptography the application does (HMAC-SHA256 for signed requests,
// AES-256-GCM for stored credentials) comes from a module of its own,
// libombrix_crypto.so (crypto_module/, the only code that links OpenSSL),
// loaded at the first signature or credential: a launch maps none of OpenSSL
// before then. This header is the module's whole interface; it names no Qt
// type, so the module links OpenSSL alone. Its loader: crypto_module.h.

struct CryptoBytes {
    const unsigned char *data;
    std::size_t size;
};

constexpr std::size_t kAes256GcmKeySize = 32;
constexpr std::size_t kAes256GcmNonceSize = 12;
constexpr std::size_t kAes256GcmTagSize = 16;

// Each returns false when OpenSSL fails (for a decryption also when the key
// or the tag does not match). Safe to call from any thread.
struct CryptoFunctions {
    // The table's layout: a module of another build is refused.
    int version;
    // The HMAC-SHA256 of the parts one after another under key (32 bytes into digest).
    bool (*hmacSha256)(CryptoBytes key, const CryptoBytes *parts, std::size_t partCount, unsigned char *digest);
    // cipher holds plain.size + 16 bytes; *cipherSize is what was written.
    bool (*aes256GcmEncrypt)(const unsigned char *key, const unsigned char *nonce, CryptoBytes plain,
                             unsigned char *cipher, std::size_t *cipherSize, unsigned char *tag);
    // plain holds cipher.size + 16 bytes; *plainSize is what was written.
    bool (*aes256GcmDecrypt)(const unsigned char *key, const unsigned char *nonce, CryptoBytes cipher,
                             const unsigned char *tag, unsigned char *plain, std::size_t *plainSize);
};

constexpr int kCryptoFunctionsVersion = 1;
// extern "C" const CryptoFunctions *ombrixCryptoFunctions(): the module's one entry.
constexpr char kCryptoFunctionsSymbol[] = "ombrixCryptoFunctions";
using CryptoFunctionsEntry = const CryptoFunctions *(*)();
