#include "core/net/gzip_inflater.h"

#include <algorithm>

namespace {
constexpr size_t kChunk = 16 * 1024;
// Window bits: 15 with +32 detects gzip or zlib headers.
constexpr int kDetectHeader = 15 + 32;
} // namespace

GzipInflater::GzipInflater()
{
    m_ready = inflateInit2(&m_stream, kDetectHeader) == Z_OK;
}

GzipInflater::~GzipInflater()
{
    if (m_ready)
        inflateEnd(&m_stream);
}

std::optional<QByteArrayView> GzipInflater::inflate(QByteArrayView data, qsizetype spare)
{
    if (data.isEmpty() || !m_ready || inflateReset(&m_stream) != Z_OK)
        return std::nullopt;
    m_stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.data()));
    m_stream.avail_in = static_cast<uInt>(data.size());
    // The buffer only grows, so that a frame like the last one costs no allocation or fill.
    const auto reserve = [this](size_t size) {
        if (m_buffer.size() < size)
            m_buffer.resize(std::max(size, 2 * m_buffer.size()));
    };
    size_t used = 0;
    int status = Z_OK;
    while (status == Z_OK) {
        reserve(used + kChunk);
        m_stream.next_out = reinterpret_cast<Bytef *>(m_buffer.data() + used);
        m_stream.avail_out = static_cast<uInt>(kChunk);
        status = ::inflate(&m_stream, Z_NO_FLUSH);
        if (status != Z_OK && status != Z_STREAM_END)
            break;
        used += kChunk - m_stream.avail_out;
        if (status == Z_OK && m_stream.avail_in == 0 && m_stream.avail_out != 0)
            break; // input ended before the stream did
    }
    if (status != Z_STREAM_END)
        return std::nullopt;
    reserve(used + static_cast<size_t>(spare));
    return QByteArrayView(m_buffer.data(), static_cast<qsizetype>(used));
}
