#pragma once

#include <QByteArrayView>

#include <optional>
#include <vector>

#include <zlib.h>

// Inflates gzip (or zlib) data one frame after another through one zlib
// stream and one output buffer, reset between frames rather than set up and
// torn down for each (sockets that compress every frame send many a second).
// Not thread-safe: one per thread.
class GzipInflater {
public:
    GzipInflater();
    ~GzipInflater();
    GzipInflater(const GzipInflater &) = delete;
    GzipInflater &operator=(const GzipInflater &) = delete;

    // The inflated bytes, valid until the next call, followed by at least
    // `spare` writable bytes; none when the data is not compressed or is cut
    // short. Data after the end of the compressed stream is ignored.
    std::optional<QByteArrayView> inflate(QByteArrayView data, qsizetype spare = 0);

private:
    z_stream m_stream{};
    bool m_ready = false;
    std::vector<char> m_buffer;
};
