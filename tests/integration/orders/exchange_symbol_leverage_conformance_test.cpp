#include "core/exchange_kit/server_clock.h"
#include "exchanges/binance/binance_service.h"
#include "exchanges/binance/signing/binance_time_sync.h"
#include "exchanges/bitget/bitget_service.h"
#include "exchanges/bitget/signing/bitget_time_sync.h"
#include "exchanges/bybit/bybit_service.h"
#include "exchanges/htx/htx_service.h"
#include "exchanges/okx/okx_service.h"
#include "framework/service_locator.h"
#include "tests/exchanges/common/exchange_harness.h"
#include "tests/support/exchange_payloads.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

// What the order window learns of a futures symbol's leverage before any
// position is open: each exchange's own setting for the symbol, read from its
// documented reply. Each exchange supplies its path, replies, the symbol as
// the window spells it and how the request names it, in one traits struct.
namespace {

const SecretText kKey(QStringLiteral("LeverageKey1"));
const SecretText kSecret(QStringLiteral("leverage-secret"));
const SecretText kPassphrase(QStringLiteral("leverage-pass"));

ApiCredentials credentials()
{
    return {kKey, kSecret, kPassphrase, nullptr, {}};
}

ScriptedHttpReply documentedReply(const char *exchange, const char *name, int status = 200)
{
    return ScriptedHttpReply::json(exchangePayload(QLatin1String(exchange), QLatin1String(name)), status);
}

template <class Service>
TradePlatformService &venue()
{
    return ServiceLocator::instance().get<Service>();
}

struct BinanceLeverage {
    static void start(ExchangeLoopback &loopback)
    {
        BinanceTimeSync::reset();
        ASSERT_TRUE(loopback.startLoopback(QStringLiteral("Binance")));
        loopback.registerService<BinanceService>();
        loopback.rest.route("GET", QStringLiteral("/fapi/v1/time"),
                            documentedReply("binance", "rest_fapi_v1_time.json"));
    }
    static void stop() { BinanceTimeSync::reset(); }
    static TradePlatformService &service() { return venue<BinanceService>(); }
    static QByteArray method() { return "GET"; }
    static QString path() { return QStringLiteral("/fapi/v1/symbolConfig"); }
    static ScriptedHttpReply setting() { return documentedReply("binance", "rest_fapi_v1_symbol_config.json"); }
    static ScriptedHttpReply refusal() { return documentedReply("binance", "rest_error_invalid_symbol.json", 400); }
    static QString symbol() { return QStringLiteral("BTCUSDT"); }
    static QString mode() { return QStringLiteral("USDT"); }
    static constexpr double kLeverage = 21; // Binance's documented BTCUSDT configuration
    static void expectAskedFor(const RecordedHttpRequest &request)
    {
        EXPECT_EQ(request.rawQueryValue(QStringLiteral("symbol")), QStringLiteral("BTCUSDT"));
    }
};

struct OkxLeverage {
    static void start(ExchangeLoopback &loopback)
    {
        ServerClock::clear();
        loopback.useConfig(QStringLiteral("OKX"), QStringLiteral("Futures"));
        ASSERT_TRUE(loopback.startLoopback(QStringLiteral("OKX")));
        loopback.registerService<OkxService>();
    }
    static void stop() { ServerClock::clear(); }
    static TradePlatformService &service() { return venue<OkxService>(); }
    static QByteArray method() { return "GET"; }
    static QString path() { return QStringLiteral("/api/v5/account/leverage-info"); }
    static ScriptedHttpReply setting() { return documentedReply("okx", "rest_account_leverage_info.json"); }
    static ScriptedHttpReply refusal() { return documentedReply("okx", "rest_error_api_key.json", 401); }
    static QString symbol() { return QStringLiteral("BTCUSDT"); }
    static QString mode() { return QStringLiteral("USDT"); }
    static constexpr double kLeverage = 10;
    static void expectAskedFor(const RecordedHttpRequest &request)
    {
        EXPECT_EQ(request.rawQueryValue(QStringLiteral("instId")), QStringLiteral("BTC-USDT-SWAP"));
        EXPECT_EQ(request.rawQueryValue(QStringLiteral("mgnMode")), QStringLiteral("cross"));
    }
};

struct BybitLeverage {
    static void start(ExchangeLoopback &loopback)
    {
        ServerClock::clear();
        loopback.useConfig(QStringLiteral("ByBit"), QStringLiteral("Futures"));
        ASSERT_TRUE(loopback.startLoopback(QStringLiteral("ByBit")));
        loopback.registerService<ByBitService>();
    }
    static void stop() { ServerClock::clear(); }
    static TradePlatformService &service() { return venue<ByBitService>(); }
    static QByteArray method() { return "GET"; }
    static QString path() { return QStringLiteral("/v5/position/list"); }
    // The documented row is an inverse contract's.
    static ScriptedHttpReply setting() { return documentedReply("bybit", "rest_position_list.json"); }
    static ScriptedHttpReply refusal() { return documentedReply("bybit", "rest_user_query_api_invalid_key.json"); }
    static QString symbol() { return QStringLiteral("BTCUSD"); }
    static QString mode() { return QStringLiteral("COIN"); }
    static constexpr double kLeverage = 10;
    static void expectAskedFor(const RecordedHttpRequest &request)
    {
        EXPECT_EQ(request.rawQueryValue(QStringLiteral("category")), QStringLiteral("inverse"));
        EXPECT_EQ(request.rawQueryValue(QStringLiteral("symbol")), QStringLiteral("BTCUSD"));
    }
};

struct BitgetLeverage {
    static void start(ExchangeLoopback &loopback)
    {
        BitgetTimeSync::reset();
        ASSERT_TRUE(loopback.startLoopback(QStringLiteral("Bitget")));
        loopback.registerService<BitGetService>();
        loopback.rest.route("GET", QStringLiteral("/api/v2/public/time"),
                            documentedReply("bitget", "rest_public_time.json"));
    }
    static void stop() { BitgetTimeSync::reset(); }
    static TradePlatformService &service() { return venue<BitGetService>(); }
    static QByteArray method() { return "GET"; }
    static QString path() { return QStringLiteral("/api/v2/mix/account/account"); }
    // The documented account, its isolated leverages set by hand to 5 long
    // and 8 short (documented: 20 everywhere), so that only the cross 20
    // passes: the window's cross orders get 20.
    static ScriptedHttpReply setting()
    {
        QJsonObject reply = QJsonDocument::fromJson(exchangePayload(QStringLiteral("bitget"),
                                                                    QStringLiteral("rest_mix_account_account.json")))
                                .object();
        QJsonObject data = reply.value("data").toObject();
        data.insert("isolatedLongLever", "5");
        data.insert("isolatedShortLever", "8");
        reply.insert("data", data);
        return ScriptedHttpReply::json(QJsonDocument(reply).toJson(QJsonDocument::Compact));
    }
    static ScriptedHttpReply refusal() { return documentedReply("bitget", "rest_error_invalid_access_key.json", 400); }
    static QString symbol() { return QStringLiteral("BTCUSDT"); }
    static QString mode() { return QStringLiteral("USDT"); }
    static constexpr double kLeverage = 20;
    static void expectAskedFor(const RecordedHttpRequest &request)
    {
        EXPECT_EQ(request.rawQueryValue(QStringLiteral("symbol")), QStringLiteral("BTCUSDT"));
        EXPECT_EQ(request.rawQueryValue(QStringLiteral("productType")), QStringLiteral("USDT-FUTURES"));
        EXPECT_EQ(request.rawQueryValue(QStringLiteral("marginCoin")), QStringLiteral("USDT"));
    }
};

struct HtxLeverage {
    static void start(ExchangeLoopback &loopback)
    {
        ServerClock::clear();
        loopback.useConfig(QStringLiteral("HTX"));
        ASSERT_TRUE(loopback.startLoopback(QStringLiteral("HTX")));
        loopback.registerService<HtxService>();
    }
    static void stop() { ServerClock::clear(); }
    static TradePlatformService &service() { return venue<HtxService>(); }
    static QByteArray method() { return "POST"; }
    static QString path() { return QStringLiteral("/linear-swap-api/v1/swap_cross_account_info"); }
    // The cross account lists every contract with its "lever_rate", open or not.
    static ScriptedHttpReply setting() { return documentedReply("htx", "rest_linear_swap_cross_account_info.json"); }
    static ScriptedHttpReply refusal() { return documentedReply("htx", "rest_error_login_required.json"); }
    // The documented account holds its BTC-USDT swap at 5.
    static QString symbol() { return QStringLiteral("BTCUSDT"); }
    static QString mode() { return QStringLiteral("USDT"); }
    static constexpr double kLeverage = 5;
    static void expectAskedFor(const RecordedHttpRequest &request)
    {
        EXPECT_FALSE(request.rawQueryValue(QStringLiteral("Signature")).isEmpty());
    }
};

template <class Exchange>
class ExchangeSymbolLeverageConformance : public ExchangeHarness {
protected:
    ExchangeSymbolLeverageConformance() : ExchangeHarness(1'700'000'000'000, 1000) {}

    void SetUp() override
    {
        ExchangeHarness::SetUp();
        Exchange::start(*this);
    }
    void TearDown() override
    {
        Exchange::stop();
        ExchangeHarness::TearDown();
    }
    std::optional<double> read()
    {
        return run(Exchange::service().fetchFuturesSymbolLeverage(credentials(), Exchange::symbol(), Exchange::mode()));
    }
};

using Exchanges = testing::Types<BinanceLeverage, OkxLeverage, BybitLeverage, BitgetLeverage, HtxLeverage>;
TYPED_TEST_SUITE(ExchangeSymbolLeverageConformance, Exchanges);

// No position is open: the leverage is the exchange's setting for the symbol,
// asked for that symbol, and a refused read says nothing rather than a guess.
TYPED_TEST(ExchangeSymbolLeverageConformance, TheSymbolsLeverageIsTheExchangesSetting)
{
    this->rest.route(TypeParam::method(), TypeParam::path(), TypeParam::setting());
    EXPECT_EQ(this->read(), std::optional<double>(TypeParam::kLeverage));
    const QList<RecordedHttpRequest> asked = this->requestsTo(TypeParam::method(), TypeParam::path());
    ASSERT_FALSE(asked.isEmpty());
    TypeParam::expectAskedFor(asked.first());

    this->rest.route(TypeParam::method(), TypeParam::path(), TypeParam::refusal());
    EXPECT_EQ(this->read(), std::nullopt);
}

} // namespace
