#include "core/market/frames/candle_frame_parser.h"
#include "core/market/frames/market_frame_fields.h"
#include "core/market/frames/market_frame_reader.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace market_fields;

// Reads a candle, named after itself, from any frame whose "arg" names the
// channel "reader-order-probe", which no exchange sends.
class ProbeReader final : public MarketFrameReader {
public:
    explicit ProbeReader(QString name) : m_name(std::move(name)) {}

    Marker marker() const override { return Marker::arg; }
    std::optional<KlinePayload> candle(const MarketFrameDocument &document) const override
    {
        const auto frame = asObject(document.root());
        const auto arg = frame ? asObject(field(*frame, "arg")) : std::nullopt;
        if (!arg || view(field(*arg, "channel")) != "reader-order-probe")
            return std::nullopt;
        KlinePayload payload;
        payload.symbol = m_name;
        return payload;
    }

private:
    QString m_name;
};

// Two exchanges mark their frames with the same key: a socket's frame goes to
// its own exchange's reader first, named in any case; without a venue, or
// with one no reader is installed for, the readers are asked in the order
// they were installed.
TEST(MarketFrameReadersTest, TheSocketsOwnExchangesReaderIsAskedFirst)
{
    MarketFrameReaders::install(QStringLiteral("ProbeFirst"), std::make_shared<ProbeReader>(QStringLiteral("first")));
    MarketFrameReaders::install(QStringLiteral("ProbeSecond"), std::make_shared<ProbeReader>(QStringLiteral("second")));
    const QVariant frame(QStringLiteral(R"({"arg":{"channel":"reader-order-probe"},"data":[]})"));
    struct Case {
        QString venue;
        QString reader;
    };
    const QList<Case> cases{
        {QString(), QStringLiteral("first")},
        {QStringLiteral("ProbeSecond"), QStringLiteral("second")},
        {QStringLiteral("probesecond"), QStringLiteral("second")},
        {QStringLiteral("ProbeFirst"), QStringLiteral("first")},
        {QStringLiteral("NoSuchExchange"), QStringLiteral("first")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.venue.toStdString());
        const std::optional<KlinePayload> candle = CandleFrameParser::parse(frame, c.venue);
        ASSERT_TRUE(candle);
        EXPECT_EQ(candle->symbol, c.reader);
    }
}

} // namespace
