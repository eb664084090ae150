#pragma once

#include <QByteArrayView>
#include <QString>

#include <array>
#include <initializer_list>

// HMAC-SHA256 with the keyed state prepared once per secret and restarted
// for each message. OpenSSL 3's one-shot HMAC looks up its provider and
// digest and derives the key pads on every call, which costs more than
// hashing a signed request itself. The prepared states of the few most
// recently used secrets are kept (one at a time in use, under a lock),
// found by the SHA-256 of the secret (never by its text), and wiped by
// OpenSSL when dropped.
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
