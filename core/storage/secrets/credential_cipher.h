#pragma once

#include "core/storage/secrets/master_key_provider.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <memory>

// One credential in protected form: Base64 of the AES-GCM ciphertext, of the
// 96-bit nonce and of the 128-bit authentication tag.
struct EncryptedText {
    QString cipher;
    QString nonce;
    QString mac;

    bool isEmpty() const { return cipher.isEmpty() && nonce.isEmpty() && mac.isEmpty(); }
    bool isComplete() const { return !nonce.isEmpty() && !mac.isEmpty(); }
};

// AES-256-GCM over the UTF-8 text of a credential, under the master key of
// its provider, with a fresh random nonce for every encryption.
class CredentialCipher {
public:
    explicit CredentialCipher(std::shared_ptr<MasterKeyProvider> keys);

    QCoro::Task<EncryptedText> encrypt(QString plain);
    // Three empty parts give the empty text; a wrong key or tag throws.
    QCoro::Task<QString> decrypt(EncryptedText encrypted);

    static EncryptedText encryptWithKey(const QByteArray &key, const QString &plain, const QByteArray &nonce);
    static QString decryptWithKey(const QByteArray &key, const EncryptedText &encrypted);

private:
    std::shared_ptr<MasterKeyProvider> m_keys;
};
