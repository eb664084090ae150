// The JSON of a futures order body is written by CompactJson: byte for byte
// what QJsonDocument writes, for every body shape the futures adapter builds
// and for values at their edges; prices on the tick without the text round
// trip, exactly as that round trip gives them.
#include "core/exchange_kit/compact_json.h"
#include "core/i18n/translation.h"
#include "exchanges/htx/orders/htx_futures_order_rules.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

namespace {

using namespace HtxFuturesOrderRules;

QByteArray qtJson(const QVariantMap &map)
{
    return QJsonDocument::fromVariant(map).toJson(QJsonDocument::Compact);
}

OrderRequest order(OrderTypeKind type, OrderSide side, std::optional<double> price = std::nullopt,
                   std::optional<double> trigger = std::nullopt, QVariantMap extra = {}, bool reduceOnly = false,
                   std::optional<QString> timeInForce = std::nullopt)
{
    return OrderRequest({.platform = QStringLiteral("HTX"),
                         .symbol = QStringLiteral("BTCUSDT"),
                         .marketType = OrderMarketType::futures,
                         .side = side,
                         .type = type,
                         .quantity = 0.029,
                         .price = price,
                         .triggerPrice = trigger,
                         .timeInForce = timeInForce,
                         .reduceOnly = reduceOnly,
                         .extra = std::move(extra)});
}

class HtxOrderBodyJsonTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Translation::ensureRegistered();
        Translation::setCurrentLocale(QStringLiteral("en_US"));
    }
};

TEST_F(HtxOrderBodyJsonTest, EveryOrderBodyIsWrittenAsQJsonDocumentWritesIt)
{
    using enum OrderTypeKind;
    const QVariantMap attached{{"tp_trigger_price", 70000.04},
                               {"tpOrderPrice", 70100.0},
                               {"slTriggerPx", 60000.0},
                               {"sl_order_price_type", "optimal_5"}};
    struct Case {
        const char *name;
        OrderRequest request;
        ContractMeta meta;
        qint64 volume;
        QString clientOrderId;
    };
    const ContractMeta btc{0.001, 0.1};
    const Case cases[] = {
        {"market open", order(market, OrderSide::buy), btc, 29, "1734451200123"},
        {"limit", order(limit, OrderSide::sell, 65000.57), btc, 1, "42"},
        {"limit ioc", order(limit, OrderSide::buy, 65000.5, {}, {}, false, "IOC"), btc, 3, ""},
        {"limit fok", order(limit, OrderSide::buy, 100000.0, {}, {}, false, "fok"), btc, 3, "7"},
        {"reduce-only close", order(limit, OrderSide::sell, 65000.5, {}, {}, true), btc, 2, "1734451200123"},
        {"attached tp/sl", order(limit, OrderSide::buy, 65000.5, {}, attached), btc, 5, "9"},
        {"market with attached tp/sl", order(market, OrderSide::sell, {}, {}, {{"slTriggerPrice", 70000.0}}), btc, 5,
         ""},
        {"trigger market", order(marketStopLoss, OrderSide::sell, {}, 59000.0, {{"lever", "25"}}), btc, 4, "11"},
        {"trigger limit", order(limitStopLoss, OrderSide::buy, 66000.0, 65500.0, {{"trigger_type", "LE"}}), btc, 4,
         "12"},
        {"take-profit", order(marketStopLoss, OrderSide::sell, {}, 70000.0, {{"tpsl_order_type", "tp"}}, true), btc, 1,
         "1"},
        {"limit stop-loss", order(limitStopLoss, OrderSide::sell, 59000.0, 59500.0, {{"tpsl_order_type", "sl"}}, true),
         btc, 1, "1"},
        {"text client id", order(market, OrderSide::buy), btc, 1, "web-1/a\"b\\c\td"},
        {"non-ASCII client id", order(market, OrderSide::buy), btc, 1, QStringLiteral("订单-1 😀")},
        {"client id beyond 64 bits", order(market, OrderSide::buy), btc, 1, "99999999999999999999"},
        {"negative client id", order(market, OrderSide::buy), btc, 1, "-9223372036854775808"},
        {"big volume", order(market, OrderSide::buy), btc, 9007199254740993LL, "1"},
        {"tiny price", order(limit, OrderSide::buy, 0.000012345), ContractMeta{1000, 1e-9}, 7, "1"},
        {"price beyond 2^53", order(limit, OrderSide::buy, 1.234e16), ContractMeta{1, 1}, 1, "1"},
        {"odd tick", order(limit, OrderSide::buy, 1.0 / 512), ContractMeta{1, 1.0 / 1536}, 1, "1"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Body built = buildRestBody(c.request, QStringLiteral("BTC-USDT"), c.meta, c.volume, c.clientOrderId, 10);
        ASSERT_TRUE(built.error.isEmpty()) << built.error.toStdString();
        EXPECT_EQ(CompactJson::object(built.body), qtJson(built.body));
    }
}

TEST(CompactJson, ValuesAtTheirEdgesAreWrittenAsQJsonDocumentWritesThem)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    QString everyControl;
    for (char16_t c = 0; c < 0x20; ++c)
        everyControl.append(QChar(c));
    QString loneSurrogate;
    loneSurrogate.append(QChar(0xD800)).append(QLatin1Char('x'));
    const QVariant values[] = {0.0, -0.0, 0.1, 0.1 + 0.2, 1.0 / 3, 65000.5, 1e-4, 1e-5, 0.000123, 1.5e-5, 100000.0,
                               120000.0, 1e15, 1e16, 9007199254740992.0, 9007199254740994.0, -9007199254740992.0,
                               9.01e15, 9.2233720368547758e18, 1e21, 1e100, -1.5e-300, 5e-324, DBL_MAX, -DBL_MAX,
                               DBL_MIN, std::numeric_limits<int>::min(), std::numeric_limits<int>::max(),
                               std::numeric_limits<uint>::max(), std::numeric_limits<qint64>::min(),
                               std::numeric_limits<qint64>::max(), true, false, QString(), QStringLiteral("plain"),
                               everyControl, QStringLiteral("\"\\/\x7f"), QStringLiteral("é"), QStringLiteral("😀"),
                               QString(QChar(0x2028)), loneSurrogate,
                               // Left to QJsonDocument.
                               nan, infinity, -infinity, 1.1f, std::numeric_limits<quint64>::max(), QVariant(),
                               QVariant::fromValue(nullptr), QVariantMap{{"a", 1}}, QVariantList{1, "b"},
                               QByteArray("bytes")};
    for (const QVariant &value : values) {
        SCOPED_TRACE(value.toString().toStdString());
        const QVariantMap map{{QStringLiteral("v"), value}};
        EXPECT_EQ(CompactJson::object(map), qtJson(map));
    }
    // Keys are escaped (and ordered) as values are; an empty map is "{}".
    const QVariantMap keys{{"b\"\n", 1}, {"a", 2}, {"Z", 3}, {"é", 4}};
    EXPECT_EQ(CompactJson::object(keys), qtJson(keys));
    const QVariantMap asciiKeys{{"b\"\n", 1}, {"a", 2}, {"Z", 3}, {"_", 4}};
    EXPECT_EQ(CompactJson::object(asciiKeys), qtJson(asciiKeys));
    EXPECT_EQ(CompactJson::object({}), QByteArray("{}"));
}

TEST(CompactJson, DoublesOfEveryMagnitudeAreSpelledAsQt)
{
    std::mt19937_64 random(20241217);
    std::uniform_real_distribution<double> decade(-25.0, 25.0);
    QList<double> samples;
    for (int i = 0; i < 20000; ++i) {
        // Any bit pattern, any magnitude, and prices on a decimal tick.
        const quint64 bits = random();
        double any = 0;
        std::memcpy(&any, &bits, sizeof any);
        samples << any << std::pow(10.0, decade(random)) * (random() % 2 ? 1 : -1);
        const double tick = std::pow(10.0, -static_cast<int>(random() % 9));
        samples << std::round(std::pow(10.0, decade(random) / 4) / tick) * tick;
    }
    for (const double sample : samples) {
        const QVariantMap map{{QStringLiteral("p"), sample}};
        ASSERT_EQ(CompactJson::object(map), qtJson(map)) << QByteArray::number(sample, 'g', 17).toStdString();
    }
}

TEST(HtxFuturesPrice, OnTheTickExactlyAsTheTextRoundTripGivesIt)
{
    // The rule the price follows: the tick multiple written with the tick's
    // decimals and read back; exact halves round away from zero.
    const auto viaText = [](double price, double tick) {
        return QString::number(std::round(price / tick) * tick, 'f', tickDecimals(tick)).toDouble();
    };
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> decade(-6.0, 7.0);
    const double ticks[] = {1e-8, 1e-4, 0.001, 0.005, 0.01, 0.05, 0.1, 0.25, 0.5, 1, 5, 1.0 / 3, 1.0 / 1536, 0.0625};
    for (const double tick : ticks)
        for (int i = 0; i < 3000; ++i) {
            const double price = std::pow(10.0, decade(random));
            ASSERT_EQ(normalizePrice(ContractMeta{1, tick}, price), viaText(price, tick)) << price << " " << tick;
        }
    // Exact halves at the tick's decimals: 3 × (1/1536) is 1/512, nine binary
    // places with eight decimals.
    EXPECT_EQ(normalizePrice(ContractMeta{1, 1.0 / 1536}, 1.0 / 512), viaText(1.0 / 512, 1.0 / 1536));
    EXPECT_EQ(normalizePrice(ContractMeta{1, 1.0 / 1536}, 3.0 / 512), viaText(3.0 / 512, 1.0 / 1536));
}

} // namespace
