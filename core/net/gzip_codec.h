#pragma once

#include <QByteArray>

#include <optional>

// gzip framing of exchange frames (some exchanges compress every market frame).
namespace GzipCodec {

// Inflates gzip (or zlib) data; none when the data is not compressed or is cut short.
std::optional<QByteArray> decompress(const QByteArray &data);

// Deflates into the gzip format.
QByteArray compress(const QByteArray &data);

} // namespace GzipCodec
