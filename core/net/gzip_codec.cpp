#include "core/net/gzip_codec.h"

#include "core/net/gzip_inflater.h"

#include <zlib.h>

namespace {
constexpr int kChunk = 16 * 1024;
// Window bits: 15 with +16 writes gzip.
constexpr int kGzipHeader = 15 + 16;
} // namespace

std::optional<QByteArray> GzipCodec::decompress(const QByteArray &data)
{
    GzipInflater inflater;
    const std::optional<QByteArrayView> inflated = inflater.inflate(data);
    if (!inflated)
        return std::nullopt;
    return inflated->toByteArray();
}

QByteArray GzipCodec::compress(const QByteArray &data)
{
    z_stream stream{};
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, kGzipHeader, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return {};
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    stream.avail_in = static_cast<uInt>(data.size());
    QByteArray out;
    char buffer[kChunk];
    int status = Z_OK;
    do {
        stream.next_out = reinterpret_cast<Bytef *>(buffer);
        stream.avail_out = kChunk;
        status = deflate(&stream, Z_FINISH);
        out.append(buffer, kChunk - static_cast<int>(stream.avail_out));
    } while (status == Z_OK);
    deflateEnd(&stream);
    return status == Z_STREAM_END ? out : QByteArray();
}
