#include "tests/support/fake_exchange_signature.h"

#include <QMessageAuthenticationCode>

QByteArray FakeExchangeSignature::hmacSha256(const QByteArray &secret, const QByteArray &payload)
{
    return QMessageAuthenticationCode::hash(payload, secret, QCryptographicHash::Sha256);
}

QByteArray FakeExchangeSignature::hmacSha256Hex(const QByteArray &secret, const QByteArray &payload)
{
    return hmacSha256(secret, payload).toHex();
}

QByteArray FakeExchangeSignature::hmacSha256Base64(const QByteArray &secret, const QByteArray &payload)
{
    return hmacSha256(secret, payload).toBase64();
}

bool FakeExchangeSignature::verify(const QByteArray &secret, const QByteArray &payload, const QByteArray &signature)
{
    const QByteArray expected = hmacSha256(secret, payload);
    return signature.toLower() == expected.toHex() || signature == expected.toBase64();
}
