#include "core/net/gzip_codec.h"

#include <zlib.h>

namespace {
constexpr int kChunk = 16 * 1024;
// Window bits: 15 with +32 detects gzip or zlib headers, +16 writes gzip.
constexpr int kDetectHeader = 15 + 32;
constexpr int kGzipHeader = 15 + 16;
} // namespace

std::optional<QByteArray> GzipCodec::decompress(const QByteArray &data)
{
    if (data.isEmpty())
        return std::nullopt;
    z_stream stream{};
    if (inflateInit2(&stream, kDetectHeader) != Z_OK)
        return std::nullopt;
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    stream.avail_in = static_cast<uInt>(data.size());
    QByteArray out;
    char buffer[kChunk];
    int status = Z_OK;
    while (status == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef *>(buffer);
        stream.avail_out = kChunk;
        status = inflate(&stream, Z_NO_FLUSH);
        if (status != Z_OK && status != Z_STREAM_END)
            break;
        out.append(buffer, kChunk - static_cast<int>(stream.avail_out));
        if (status == Z_OK && stream.avail_in == 0 && stream.avail_out != 0)
            break; // input ended before the stream did
    }
    inflateEnd(&stream);
    if (status != Z_STREAM_END)
        return std::nullopt;
    return out;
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
