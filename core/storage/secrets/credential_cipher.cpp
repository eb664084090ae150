#include "core/storage/secrets/credential_cipher.h"

#include "framework/app_error.h"
#include "framework/random_source.h"

#include <openssl/evp.h>

#include <memory>

namespace {

constexpr int kNonceSize = 12;
constexpr int kTagSize = 16;

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

CipherContext newContext()
{
    CipherContext context(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    if (!context)
        throw AppError(QStringLiteral("Cannot create a cipher context"));
    return context;
}

void requireKey(const QByteArray &key)
{
    if (key.size() != 32)
        throw AppError(QStringLiteral("The credential key must be 32 bytes"));
}

const unsigned char *bytes(const QByteArray &data)
{
    return reinterpret_cast<const unsigned char *>(data.constData());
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
    CipherContext context = newContext();
    QByteArray output(input.size() + 16, Qt::Uninitialized);
    QByteArray tag(kTagSize, Qt::Uninitialized);
    int length = 0;
    int finalLength = 0;
    const bool ok = EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1
                    && EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) == 1
                    && EVP_EncryptInit_ex(context.get(), nullptr, nullptr, bytes(key), bytes(nonce)) == 1
                    && EVP_EncryptUpdate(context.get(), reinterpret_cast<unsigned char *>(output.data()), &length,
                                         bytes(input), static_cast<int>(input.size()))
                           == 1
                    && EVP_EncryptFinal_ex(context.get(), reinterpret_cast<unsigned char *>(output.data()) + length,
                                           &finalLength)
                           == 1
                    && EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, tag.data()) == 1;
    if (!ok)
        throw AppError(QStringLiteral("Credential encryption failed"));
    output.truncate(length + finalLength);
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
    CipherContext context = newContext();
    QByteArray output(input.size() + 16, Qt::Uninitialized);
    int length = 0;
    int finalLength = 0;
    const bool ok = EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1
                    && EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) == 1
                    && EVP_DecryptInit_ex(context.get(), nullptr, nullptr, bytes(key), bytes(nonce)) == 1
                    && EVP_DecryptUpdate(context.get(), reinterpret_cast<unsigned char *>(output.data()), &length,
                                         bytes(input), static_cast<int>(input.size()))
                           == 1
                    && EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, tag.data()) == 1
                    && EVP_DecryptFinal_ex(context.get(), reinterpret_cast<unsigned char *>(output.data()) + length,
                                           &finalLength)
                           == 1;
    if (!ok)
        throw AppError(QStringLiteral("Credential decryption failed: the key or the tag does not match"));
    output.truncate(length + finalLength);
    return QString::fromUtf8(output);
}
