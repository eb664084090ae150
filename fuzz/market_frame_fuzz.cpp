// Exchange market frames reach the parsers straight from the sockets: every
// byte sequence, read as text and as a (possibly gzipped) byte frame, must
// give payloads that keep the parsers' promises, and never crash. Account
// frames take the same road into the Bybit and OKX record readers, whose rows
// must keep theirs (quantities and fees never negative, every key present).
//   ./build-fuzz/fuzz_market_frame_fuzz -runs=200000

#include "core/market/frames/candle_frame_parser.h"
#include "core/market/frames/depth_frame_parser.h"
#include "core/market/frames/ticker_frame_parser.h"
#include "core/market/frames/trade_frame_parser.h"
#include "exchanges/binance/market/binance_market_frame_reader.h"
#include "exchanges/bitget/market/bitget_market_frame_reader.h"
#include "exchanges/bybit/market/bybit_market_frame_reader.h"
#include "exchanges/bybit/orders/bybit_rows.h"
#include "exchanges/htx/market/htx_market_frame_reader.h"
#include "exchanges/okx/market/okx_market_frame_reader.h"
#include "exchanges/okx/okx_service.h"

#include <QJsonDocument>

#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace {

void require(bool condition)
{
    if (!condition)
        std::abort();
}

// Every exchange's frame reader, in the start-up order.
void installFrameReaders()
{
    MarketFrameReaders::install(QStringLiteral("Binance"), std::make_shared<BinanceMarketFrameReader>());
    MarketFrameReaders::install(QStringLiteral("ByBit"), std::make_shared<BybitMarketFrameReader>());
    MarketFrameReaders::install(QStringLiteral("OKX"), std::make_shared<OkxMarketFrameReader>());
    MarketFrameReaders::install(QStringLiteral("HTX"), std::make_shared<HtxMarketFrameReader>());
    MarketFrameReaders::install(QStringLiteral("Bitget"), std::make_shared<BitgetMarketFrameReader>());
}

void parseAll(const MarketFrame &frame)
{
    for (const SymbolTickerPayload &ticker : TickerFrameParser::parse(frame))
        require(!ticker.symbol.isEmpty());
    if (const auto candle = CandleFrameParser::parse(frame))
        require(!candle->symbol.isEmpty() && !candle->interval.isEmpty());
    for (const bool futures : {false, true}) {
        if (const auto trade = TradeFrameParser::parse(frame, futures))
            require(!trade->symbol.isEmpty());
        if (const auto depth = DepthFrameParser::parse(frame, futures)) {
            require(!depth->symbol.isEmpty() && depth->finalUpdateId > 0);
            const DepthPayload twice = depth->followedBy(*depth);
            require(twice.bids.size() == (depth->snapshot ? depth->bids.size() : 2 * depth->bids.size()));
        }
    }
}

// A Bybit private-socket message: balances are finite and never negative,
// rows map without a crash, estimated positions hold a size.
void mapBybitUserEvent(QByteArrayView bytes)
{
    const QVariant message = QJsonDocument::fromJson(bytes.toByteArray()).toVariant();
    if (const std::optional<QList<QVariantMap>> balances = BybitRows::parseWalletBalances(message))
        for (const QVariantMap &balance : *balances) {
            const double amount = balance.value(QStringLiteral("amount")).toDouble();
            require(!balance.value(QStringLiteral("asset")).toString().isEmpty() && std::isfinite(amount)
                    && amount >= 0);
        }
    const std::optional<QVariantMap> map = BybitRows::asMap(message);
    if (!map)
        return;
    for (const QVariantMap &row : BybitRows::objectsOf(map->value(QStringLiteral("data")))) {
        const QVariantMap position = BybitRows::mapFuturesPosition(row, QStringLiteral("linear"));
        require(position.value(QStringLiteral("qty")).toDouble() >= 0);
        BybitRows::mergeStreamedPosition(position, row);
        BybitRows::mapFuturesOrder(row, QStringLiteral("inverse"), true);
        BybitRows::mapSpotOrderFromWs(row);
        BybitRows::mapSpotTradeFromWs(row);
        if (const std::optional<QVariantMap> estimate = BybitRows::buildOptimisticPosition(row,
                                                                                           QStringLiteral("linear")))
            require(estimate->value(QStringLiteral("qty")).toDouble() > 0);
    }
}

void requireNotNegative(const QVariantMap &row, const char *key)
{
    require(row.contains(QLatin1String(key)) && row.value(QLatin1String(key)).toDouble() >= 0);
}

// One decoded account-stream frame through every OKX row mapper.
void mapAccountFrame(const QByteArrayView bytes)
{
    const QVariant decoded = OkxService::decodeWsPayload(bytes.toByteArray());
    if (decoded.typeId() != QMetaType::QVariantMap)
        return;
    const QVariantMap frame = decoded.toMap();
    OkxService::balancesOfFrame(frame);
    for (const QVariant &item : frame.value(QStringLiteral("data")).toList()) {
        if (item.typeId() != QMetaType::QVariantMap)
            continue;
        const QVariantMap record = item.toMap();
        for (const bool algo : {false, true}) {
            const QVariantMap order = OkxService::mapFuturesOrder(record, {algo, algo, algo});
            requireNotNegative(order, "qty");
            requireNotNegative(order, "price");
            require(order.value(QStringLiteral("status")).toString()
                    == order.value(QStringLiteral("status")).toString().toUpper());
            requireNotNegative(OkxService::mapSpotTradeFromWs(record, algo), "fee");
            OkxService::mapSpotOrderFromWs(record, algo);
            OkxService::mapSpotOrder(record, {algo, algo ? std::optional<int>(1) : std::nullopt, algo});
        }
        const QVariantMap position = OkxService::mapFuturesPosition(record);
        requireNotNegative(position, "qty");
        requireNotNegative(OkxService::mapFuturesPosition(record, position), "qty");
        requireNotNegative(OkxService::mapFuturesPositionHistory(record), "qty");
        requireNotNegative(OkxService::mapSpotTrade(record), "fee");
        OkxService::balancesOfRecord(record);
        require(OkxService::spotAlgoGroupKey(record).size() <= 32);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool readersInstalled = (installFrameReaders(), true);
    (void)readersInstalled;
    const QByteArrayView bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    parseAll(MarketFrame::fromText(bytes));
    parseAll(MarketFrame::fromBytes(bytes));
    mapBybitUserEvent(bytes);
    mapAccountFrame(bytes);
    return 0;
}
