#include "core/exchange_kit/keyed_hmac.h"

#include "core/storage/secrets/crypto_module.h"
#include "framework/app_error.h"

#include <QByteArray>
#include <QVarLengthArray>

namespace {

CryptoBytes bytesOf(QByteArrayView view)
{
    return {reinterpret_cast<const unsigned char *>(view.data()), static_cast<std::size_t>(view.size())};
}

} // namespace

KeyedHmac::Digest KeyedHmac::sha256(QByteArrayView key, std::initializer_list<QByteArrayView> parts)
{
    QVarLengthArray<CryptoBytes, 8> views;
    for (const QByteArrayView part : parts)
        views.append(bytesOf(part));
    Digest digest{};
    if (!cryptoFunctions().hmacSha256(bytesOf(key), views.data(), static_cast<std::size_t>(views.size()),
                                      digest.data()))
        throw AppError(QStringLiteral("HMAC-SHA256 failed"));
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
