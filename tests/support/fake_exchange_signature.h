#pragma once

#include <QByteArray>

// Checks of the signatures exchanges expect (HMAC-SHA256 over the payload
// the exchange documents), for asserting what a connector sent.
namespace FakeExchangeSignature {

QByteArray hmacSha256(const QByteArray &secret, const QByteArray &payload);
QByteArray hmacSha256Hex(const QByteArray &secret, const QByteArray &payload);
QByteArray hmacSha256Base64(const QByteArray &secret, const QByteArray &payload);

// True when signature is the HMAC-SHA256 of payload, hex (any case) or Base64.
bool verify(const QByteArray &secret, const QByteArray &payload, const QByteArray &signature);

} // namespace FakeExchangeSignature
