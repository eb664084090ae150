#pragma once

#include <QByteArrayView>
#include <QString>

#include <array>
#include <initializer_list>

// HMAC-SHA256 through the cryptography module (core/storage/secrets/
// crypto_functions.h), which prepares the keyed state once per secret and
// restarts it for each message. A failure, the module's loading included,
// throws AppError.
namespace KeyedHmac {

using Digest = std::array<unsigned char, 32>;

// The raw HMAC-SHA256 of message under key.
Digest sha256(QByteArrayView key, QByteArrayView message);
// The same as lower-case hex or Base64 (each exchange's signer says which).
QString sha256Hex(QByteArrayView key, QByteArrayView message);
QString sha256Base64(QByteArrayView key, QByteArrayView message);
// Of the parts one after another, as of their concatenation, without
// joining them first (a timestamp, a method, a path and a body).
Digest sha256(QByteArrayView key, std::initializer_list<QByteArrayView> parts);
QString sha256Hex(QByteArrayView key, std::initializer_list<QByteArrayView> parts);
QString sha256Base64(QByteArrayView key, std::initializer_list<QByteArrayView> parts);

} // namespace KeyedHmac
