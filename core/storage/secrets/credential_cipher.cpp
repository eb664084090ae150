#include "core/storage/secrets/credential_cipher.h"

#include "core/storage/secrets/crypto_module.h"
#include "framework/app_error.h"
#include "framework/random_source.h"

namespace {

constexpr int kNonceSize = int(kAes256GcmNonceSize);
constexpr int kTagSize = int(kAes256GcmTagSize);

void requireKey(const QByteArray &key)
{
    if (key.size() != int(kAes256GcmKeySize))
        throw AppError(QStringLiteral("The credential key must be 32 bytes"));
}

const unsigned char *bytes(const QByteArray &data)
{
    return reinterpret_cast<const unsigned char *>(data.constData());
}

unsigned char *bytes(QByteArray &data)
{
    return reinterpret_cast<unsigned char *>(data.data());
}

CryptoBytes viewOf(const QByteArray &data)
{
    return {bytes(data), static_cast<std::size_t>(data.size())};
}

} // namespace

CredentialCipher::CredentialCipher(std::shared_ptr<MasterKeyProvider> keys) : m_keys(std::move(keys)) {}

QCoro::Task<EncryptedText> CredentialCipher::encrypt(QString plain)
{
    const QByteArray key = co_await m_keys->masterKey();
    co_return encryptWithKey(key, plain, RandomSource::current().bytes(kNonceSize));
}

QCoro::Task<QString> CredentialCipher::decrypt(EncryptedText encrypted)
{
    if (encrypted.isEmpty())
        co_return QString();
    const QByteArray key = co_await m_keys->masterKey();
    co_return decryptWithKey(key, encrypted);
}

EncryptedText CredentialCipher::encryptWithKey(const QByteArray &key, const QString &plain, const QByteArray &nonce)
{
    requireKey(key);
    if (nonce.size() != kNonceSize)
        throw AppError(QStringLiteral("The nonce must be 12 bytes"));
    const QByteArray input = plain.toUtf8();
    QByteArray output(input.size() + 16, Qt::Uninitialized);
    QByteArray tag(kTagSize, Qt::Uninitialized);
    std::size_t written = 0;
    if (!cryptoFunctions().aes256GcmEncrypt(bytes(key), bytes(nonce), viewOf(input), bytes(output), &written,
                                            bytes(tag)))
        throw AppError(QStringLiteral("Credential encryption failed"));
    output.truncate(qsizetype(written));
    return {QString::fromLatin1(output.toBase64()), QString::fromLatin1(nonce.toBase64()),
            QString::fromLatin1(tag.toBase64())};
}

QString CredentialCipher::decryptWithKey(const QByteArray &key, const EncryptedText &encrypted)
{
    requireKey(key);
    const QByteArray input = QByteArray::fromBase64(encrypted.cipher.toLatin1());
    const QByteArray nonce = QByteArray::fromBase64(encrypted.nonce.toLatin1());
    QByteArray tag = QByteArray::fromBase64(encrypted.mac.toLatin1());
    if (nonce.size() != kNonceSize || tag.size() != kTagSize)
        throw AppError(QStringLiteral("Credential decryption failed: malformed nonce or tag"));
    QByteArray output(input.size() + 16, Qt::Uninitialized);
    std::size_t written = 0;
    if (!cryptoFunctions().aes256GcmDecrypt(bytes(key), bytes(nonce), viewOf(input), bytes(tag), bytes(output),
                                            &written))
        throw AppError(QStringLiteral("Credential decryption failed: the key or the tag does not match"));
    output.truncate(qsizetype(written));
    return QString::fromUtf8(output);
}
