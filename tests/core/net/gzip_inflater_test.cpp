#include "core/net/gzip_codec.h"
#include "core/net/gzip_inflater.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <optional>

namespace {

QByteArray zlibFramed(const QByteArray &data)
{
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    QByteArray out(static_cast<qsizetype>(size), Qt::Uninitialized);
    if (compress2(reinterpret_cast<Bytef *>(out.data()), &size, reinterpret_cast<const Bytef *>(data.constData()),
                  static_cast<uLong>(data.size()), Z_DEFAULT_COMPRESSION)
        != Z_OK)
        return {};
    out.truncate(static_cast<qsizetype>(size));
    return out;
}

// One inflater for a whole run of frames, as a socket's reader keeps it: a
// frame that fails leaves nothing behind for the next, and a frame larger
// than the ones before it grows the buffer.
TEST(GzipInflaterTest, FramesOneAfterAnother)
{
    const QByteArray json = R"({"ch":"market.btcusdt.trade.detail","ts":1630994963175})";
    QByteArray large = "[";
    for (int i = 0; i < 20000; ++i)
        large += QByteArray::number(i) + ',';
    large += "0]";
    const QByteArray gzipped = GzipCodec::compress(json);
    const struct {
        const char *name;
        QByteArray sent;
        std::optional<QByteArray> inflated;
    } frames[] = {
        {"gzip", gzipped, json},
        {"cut short", gzipped.left(gzipped.size() / 2), std::nullopt},
        {"gzip after a cut one", gzipped, json},
        {"zlib", zlibFramed(json), json},
        {"not compressed", json, std::nullopt},
        {"gzip after a plain one", gzipped, json},
        {"bytes after the stream", gzipped + "trailing", json},
        {"empty", QByteArray(), std::nullopt},
        {"larger than a chunk", GzipCodec::compress(large), large},
        {"small after a large one", gzipped, json},
    };
    GzipInflater inflater;
    for (const auto &frame : frames) {
        SCOPED_TRACE(frame.name);
        const std::optional<QByteArrayView> inflated = inflater.inflate(frame.sent, 64);
        ASSERT_EQ(inflated.has_value(), frame.inflated.has_value());
        if (inflated)
            EXPECT_EQ(inflated->toByteArray(), *frame.inflated);
    }
}

} // namespace
