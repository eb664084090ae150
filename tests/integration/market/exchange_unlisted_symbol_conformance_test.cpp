#include "core/market/stream_service.h"
#include "core/net/exchange_refusal.h"
#include "exchanges/binance/binance_service.h"
#include "exchanges/bitget/bitget_service.h"
#include "exchanges/bybit/bybit_service.h"
#include "exchanges/htx/htx_service.h"
#include "exchanges/okx/okx_service.h"
#include "framework/service_locator.h"
#include "tests/exchanges/common/exchange_harness.h"
#include "tests/support/exchange_payloads.h"

#include <gtest/gtest.h>

#include <exception>
#include <optional>

// A candle read of a pair the exchange does not list, answered with the
// exchange's documented refusal: the read is sent once and fails with the
// exchange's code and words (the tile states them and asks no more), while a
// server failure is still tried again. Each exchange supplies its candle path
// and its refusal; the reply files hold the exchange's documented replies:
// - Binance: HTTP 400, -1121 "Invalid symbol.", its error-code list's example.
// - OKX: 51001 "Instrument ID does not exist", as its error-code table lists it
//   (HTTP 200), in OKX's reply envelope.
// - Bybit: retCode 10001 "Request parameter error", as its error-code table
//   lists it, in Bybit's reply envelope (HTTP 200).
// - Bitget: HTTP 400, 40034 "Parameter does not exist", as its error-code list
//   names it, in Bitget's reply envelope.
// - HTX: "invalid-parameter" / "invalid symbol", the documented answer of the
//   candle read for symbol=not-exist (HTTP 200).
namespace {

struct BinanceUnlisted {
    static QString platform() { return QStringLiteral("Binance"); }
    static void registerService(ExchangeLoopback &loopback) { loopback.registerService<BinanceService>(); }
    static QString candlePath() { return QStringLiteral("/api/v3/klines"); }
    static ScriptedHttpReply refusal()
    {
        return ScriptedHttpReply::json(exchangePayload(QStringLiteral("binance"),
                                                       QStringLiteral("rest_error_invalid_symbol.json")),
                                       400);
    }
    static QString code() { return QStringLiteral("-1121"); }
    static QString message() { return QStringLiteral("Invalid symbol."); }
};

struct OkxUnlisted {
    static QString platform() { return QStringLiteral("OKX"); }
    static void registerService(ExchangeLoopback &loopback) { loopback.registerService<OkxService>(); }
    static QString candlePath() { return QStringLiteral("/api/v5/market/history-candles"); }
    static ScriptedHttpReply refusal()
    {
        return ScriptedHttpReply::json(
            exchangePayload(QStringLiteral("okx"), QStringLiteral("rest_error_instrument_not_exist.json")));
    }
    static QString code() { return QStringLiteral("51001"); }
    static QString message() { return QStringLiteral("Instrument ID does not exist"); }
};

struct BybitUnlisted {
    static QString platform() { return QStringLiteral("ByBit"); }
    static void registerService(ExchangeLoopback &loopback) { loopback.registerService<ByBitService>(); }
    static QString candlePath() { return QStringLiteral("/v5/market/kline"); }
    static ScriptedHttpReply refusal()
    {
        return ScriptedHttpReply::json(
            exchangePayload(QStringLiteral("bybit"), QStringLiteral("rest_error_request_parameter.json")));
    }
    static QString code() { return QStringLiteral("10001"); }
    static QString message() { return QStringLiteral("Request parameter error"); }
};

struct BitgetUnlisted {
    static QString platform() { return QStringLiteral("Bitget"); }
    static void registerService(ExchangeLoopback &loopback) { loopback.registerService<BitGetService>(); }
    static QString candlePath() { return QStringLiteral("/api/v2/spot/market/candles"); }
    static ScriptedHttpReply refusal()
    {
        return ScriptedHttpReply::json(exchangePayload(QStringLiteral("bitget"),
                                                       QStringLiteral("rest_error_parameter_not_exist.json")),
                                       400);
    }
    static QString code() { return QStringLiteral("40034"); }
    static QString message() { return QStringLiteral("Parameter does not exist"); }
};

struct HtxUnlisted {
    static QString platform() { return QStringLiteral("HTX"); }
    static void registerService(ExchangeLoopback &loopback) { loopback.registerService<HtxService>(); }
    static QString candlePath() { return QStringLiteral("/market/history/kline"); }
    static ScriptedHttpReply refusal()
    {
        return ScriptedHttpReply::json(
            exchangePayload(QStringLiteral("htx"), QStringLiteral("rest_error_invalid_symbol.json")));
    }
    static QString code() { return QStringLiteral("invalid-parameter"); }
    static QString message() { return QStringLiteral("invalid symbol"); }
};

template <class Exchange>
class ExchangeUnlistedSymbolConformance : public ExchangeHarness {
protected:
    ExchangeUnlistedSymbolConformance() : ExchangeHarness(1'700'000'000'000, 1000) {}

    void SetUp() override
    {
        ExchangeHarness::SetUp();
        useConfig(Exchange::platform(), QStringLiteral("Spot"));
        ASSERT_TRUE(startLoopback(Exchange::platform()));
        Exchange::registerService(*this);
        streams = &ServiceLocator::instance().put<StreamService>(std::make_unique<StreamService>());
    }

    // The failure a spot candle read of a pair nobody lists ends with.
    std::exception_ptr readCandles()
    {
        std::exception_ptr failure;
        run([](StreamService &streams, std::exception_ptr &failure) -> QCoro::Task<> {
            try {
                co_await streams.fetchKlineWithRetry(QStringLiteral("NOTLISTEDUSDT"), std::nullopt,
                                                     QStringLiteral("15m"), QString(), QStringLiteral("Spot"));
            } catch (...) {
                failure = std::current_exception();
            }
        }(*streams, failure));
        return failure;
    }

    int candleReads() const { return requestCount("GET", Exchange::candlePath()); }

    StreamService *streams = nullptr;
};

using Exchanges = testing::Types<BinanceUnlisted, OkxUnlisted, BybitUnlisted, BitgetUnlisted, HtxUnlisted>;
TYPED_TEST_SUITE(ExchangeUnlistedSymbolConformance, Exchanges);

TYPED_TEST(ExchangeUnlistedSymbolConformance, TheRefusalIsAskedOnceAndCarriesTheExchangesWords)
{
    this->rest.route("GET", TypeParam::candlePath(), TypeParam::refusal());

    const std::exception_ptr failure = this->readCandles();

    EXPECT_EQ(this->candleReads(), 1);
    const std::optional<ExchangeRefusal> refusal = ExchangeRefusal::of(failure);
    ASSERT_TRUE(refusal.has_value());
    EXPECT_EQ(refusal->code, TypeParam::code());
    EXPECT_EQ(refusal->message, TypeParam::message());
}

// A server failure passes with time: the read is tried again, and the failure
// it ends with is no refusal.
TYPED_TEST(ExchangeUnlistedSymbolConformance, AServerFailureIsTriedAgain)
{
    this->rest.route("GET", TypeParam::candlePath(), ScriptedHttpReply::text("Service Unavailable", 503));

    const std::exception_ptr failure = this->readCandles();

    EXPECT_GT(this->candleReads(), 1);
    ASSERT_TRUE(failure);
    EXPECT_FALSE(ExchangeRefusal::of(failure).has_value());
}

} // namespace
