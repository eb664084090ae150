#include "core/exchange_kit/server_clock.h"
#include "core/orders/service/order_service.h"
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
#include "tests/support/task_runner.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

// What every exchange does with a futures order (and OKX with a spot one) the open-order snapshot read
// after a reconnect no longer shows: the empty snapshot is no proof, the
// order history is read once, and the order leaves the list only when that
// read shows it ended; a read showing it still open, or a read that fails,
// keeps it. Each exchange supplies its paths and its documented open-order
// and history replies; the order in both is one order, its id and status set
// by hand where the documentation's examples name different orders or states.
namespace {

const SecretText kKey(QStringLiteral("ConformanceKey1"));
const SecretText kSecret(QStringLiteral("conformance-secret"));
const SecretText kPassphrase(QStringLiteral("conformance-pass"));
const QString kAccountKey = QStringLiteral("id:1");

QByteArray documented(const char *exchange, const char *name)
{
    return exchangePayload(QLatin1String(exchange), QLatin1String(name));
}

QByteArray compact(const QJsonDocument &document)
{
    return document.toJson(QJsonDocument::Compact);
}

// `reply` with the first row of its list at `listKey` (inside `data` where
// the exchange wraps it so) given `fields`, and the other rows dropped.
QByteArray withOneRow(const QByteArray &reply, const QStringList &path, const QJsonObject &fields)
{
    const QJsonDocument document = QJsonDocument::fromJson(reply);
    const std::function<QJsonValue(const QJsonValue &, qsizetype)> rewrite = [&](const QJsonValue &node,
                                                                                 qsizetype depth) -> QJsonValue {
        if (depth == path.size()) {
            QJsonObject row = node.toArray().first().toObject();
            for (auto it = fields.begin(); it != fields.end(); ++it)
                row.insert(it.key(), it.value());
            return QJsonArray{row};
        }
        QJsonObject object = node.toObject();
        object.insert(path[depth], rewrite(object.value(path[depth]), depth + 1));
        return object;
    };
    if (path.isEmpty())
        return compact(QJsonDocument(rewrite(document.array(), 0).toArray()));
    return compact(QJsonDocument(rewrite(document.object(), 0).toObject()));
}

using Listed = std::function<bool()>;

struct BinanceVanished {
    static QString platform() { return QStringLiteral("Binance"); }
    static void start(ExchangeLoopback &loopback)
    {
        BinanceTimeSync::reset();
        BinanceTimeSync::setMonotonicClock([] { return Clock::current().nowMs(); });
        loopback.useConfig(platform(), QStringLiteral("Futures"))
            .futuresChartSymbols.set({{{"symbol", "BTCUSDT"}, {"mode", "USDT"}}});
        ASSERT_TRUE(loopback.startLoopback(platform()));
        loopback.registerService<BinanceService>();
    }
    static void stop()
    {
        BinanceTimeSync::reset();
        BinanceTimeSync::setMonotonicClock({});
    }
    static constexpr qint64 kNowMs = 1'700'000'000'000;
    static QString orderId() { return QStringLiteral("1917642"); }
    static void routeLists(FakeHttpServer &rest, Listed listed)
    {
        rest.route("GET", QStringLiteral("/fapi/v1/time"),
                   ScriptedHttpReply::json(documented("binance", "rest_fapi_v1_time.json")));
        // The documented open order, given the history's order id and symbol.
        const QByteArray open = withOneRow(documented("binance", "rest_fapi_v1_open_orders.json"), {},
                                           {{"orderId", orderId().toLongLong()}, {"symbol", "BTCUSDT"}});
        rest.handle("GET", QStringLiteral("/fapi/v1/openOrders"), [open, listed](const RecordedHttpRequest &) {
            return ScriptedHttpReply::json(listed() ? open : QByteArray("[]"));
        });
        for (const char *path :
             {"/fapi/v1/openAlgoOrders", "/fapi/v3/positionRisk", "/fapi/v1/symbolConfig", "/fapi/v1/userTrades"})
            rest.route("GET", QLatin1String(path), ScriptedHttpReply::json("[]"));
    }
    static QByteArray historyMethod() { return "GET"; }
    static QString historyPath() { return QStringLiteral("/fapi/v1/allOrders"); }
    // The documented history's FILLED order; for "still open", that order as NEW.
    static QByteArray history(bool ended)
    {
        return withOneRow(documented("binance", "rest_fapi_v1_all_orders.json"), {},
                          {{"orderId", orderId().toLongLong()}, {"status", ended ? "FILLED" : "NEW"}});
    }
};

struct OkxVanished {
    static QString platform() { return QStringLiteral("OKX"); }
    static void start(ExchangeLoopback &loopback)
    {
        loopback.useConfig(platform(), QStringLiteral("Futures"));
        ASSERT_TRUE(loopback.startLoopback(platform()));
        loopback.registerService<OkxService>();
    }
    static void stop() {}
    static constexpr qint64 kNowMs = 1'700'000'000'000;
    static QString orderId() { return QStringLiteral("1752588852617379840"); }
    static void routeLists(FakeHttpServer &rest, Listed listed)
    {
        // OKX's documented open order (a spot post-only buy) as a swap order.
        const QByteArray open = withOneRow(documented("okx", "rest_trade_orders_pending.json"), {"data"}, kSwap);
        const QByteArray empty = documented("okx", "rest_empty.json");
        rest.handle("GET", QStringLiteral("/api/v5/trade/orders-pending"),
                    [open, empty, listed](const RecordedHttpRequest &) {
                        return ScriptedHttpReply::json(listed() ? open : empty);
                    });
        for (const char *path : {"/api/v5/trade/orders-algo-pending", "/api/v5/trade/orders-algo-history"})
            rest.route("GET", QLatin1String(path), ScriptedHttpReply::json(empty));
    }
    static QByteArray historyMethod() { return "GET"; }
    static QString historyPath() { return QStringLiteral("/api/v5/trade/orders-history"); }
    // OKX's documented history order (a filled spot market buy) as a swap
    // order given the open order's id; for "still open", its state "live".
    static QByteArray history(bool ended)
    {
        QJsonObject fields = kSwap;
        fields.insert("ordId", orderId());
        fields.insert("state", ended ? "filled" : "live");
        return withOneRow(documented("okx", "rest_trade_orders_history.json"), {"data"}, fields);
    }
    static inline const QJsonObject kSwap{{"instType", "SWAP"}, {"instId", "BTC-USDT-SWAP"}, {"tdMode", "cross"}};
};

// OKX's spot open orders, settled by the spot history read. OKX's documented
// order-details row is a filled BTC-USDT market buy: its id is set to the
// listed order's by hand, its state to "live" for the open list and "filled"
// or "live" for the history.
struct OkxSpotVanished {
    static constexpr bool kSpot = true;
    static QString platform() { return QStringLiteral("OKX"); }
    static void start(ExchangeLoopback &loopback)
    {
        loopback.useConfig(platform(), QStringLiteral("Spot"));
        ASSERT_TRUE(loopback.startLoopback(platform()));
        loopback.registerService<OkxService>();
    }
    static void stop() {}
    static constexpr qint64 kNowMs = 1'700'000'000'000;
    static QString orderId() { return QStringLiteral("312269865356374016"); }
    static QByteArray spotRow(const char *state)
    {
        return withOneRow(documented("okx", "rest_trade_order_get.json"), {"data"},
                          {{"ordId", orderId()}, {"state", state}});
    }
    static void routeLists(FakeHttpServer &rest, Listed listed)
    {
        const QByteArray open = spotRow("live");
        const QByteArray empty = documented("okx", "rest_empty.json");
        rest.handle("GET", QStringLiteral("/api/v5/trade/orders-pending"),
                    [open, empty, listed](const RecordedHttpRequest &) {
                        return ScriptedHttpReply::json(listed() ? open : empty);
                    });
        for (const char *path :
             {"/api/v5/trade/orders-algo-pending", "/api/v5/trade/orders-algo-history", "/api/v5/trade/fills-history"})
            rest.route("GET", QLatin1String(path), ScriptedHttpReply::json(empty));
    }
    static QByteArray historyMethod() { return "GET"; }
    static QString historyPath() { return QStringLiteral("/api/v5/trade/orders-history"); }
    static QByteArray history(bool ended) { return spotRow(ended ? "filled" : "live"); }
};

struct BitgetVanished {
    static QString platform() { return QStringLiteral("Bitget"); }
    static void start(ExchangeLoopback &loopback)
    {
        BitgetTimeSync::reset();
        loopback.useConfig(platform(), QStringLiteral("Futures"));
        ASSERT_TRUE(loopback.startLoopback(platform()));
        loopback.registerService<BitGetService>();
    }
    static void stop() { BitgetTimeSync::reset(); }
    static constexpr qint64 kNowMs = 1'700'000'000'000;
    // The documented pending order.
    static QString orderId() { return QStringLiteral("123"); }
    static void routeLists(FakeHttpServer &rest, Listed listed)
    {
        rest.route("GET", QStringLiteral("/api/v2/public/time"),
                   ScriptedHttpReply::json(documented("bitget", "rest_public_time.json")));
        const QByteArray open = documented("bitget", "rest_mix_orders_pending.json");
        const QByteArray empty = withEmptyList(open);
        rest.handle("GET", QStringLiteral("/api/v2/mix/order/orders-pending"),
                    [open, empty, listed](const RecordedHttpRequest &request) {
                        const bool usdt = request.rawQuery.contains(QStringLiteral("productType=USDT-FUTURES"));
                        return ScriptedHttpReply::json(listed() && usdt ? open : empty);
                    });
        for (const char *path : {"/api/v2/mix/order/orders-plan-pending", "/api/v2/mix/order/orders-plan-history",
                                 "/api/v2/mix/position/history-position"})
            rest.route("GET", QLatin1String(path),
                       ScriptedHttpReply::json(R"({"code":"00000","msg":"success","data":[]})"));
    }
    static QByteArray historyMethod() { return "GET"; }
    static QString historyPath() { return QStringLiteral("/api/v2/mix/order/orders-history"); }
    // The history lists its orders in the pending list's documented record
    // fields: the documented pending order, its status set by hand.
    static QByteArray history(bool ended)
    {
        return withOneRow(documented("bitget", "rest_mix_orders_pending.json"), {"data", "entrustedList"},
                          {{"status", ended ? "filled" : "live"}});
    }

private:
    static QByteArray withEmptyList(const QByteArray &reply)
    {
        QJsonObject object = QJsonDocument::fromJson(reply).object();
        QJsonObject data = object.value("data").toObject();
        data.insert("entrustedList", QJsonArray());
        data.insert("endId", QJsonValue::Null);
        object.insert("data", data);
        return compact(QJsonDocument(object));
    }
};

struct HtxVanished {
    static QString platform() { return QStringLiteral("HTX"); }
    static void start(ExchangeLoopback &loopback)
    {
        loopback.useConfig(platform(), QStringLiteral("Futures"))
            .futuresChartSymbols.set({{{"symbol", "BTCUSDT"}, {"mode", "USDT"}}});
        ASSERT_TRUE(loopback.startLoopback(platform()));
        loopback.registerService<HtxService>();
    }
    static void stop() {}
    static constexpr qint64 kNowMs = 1'700'000'000'000;
    // The order the tests list and then look up in the history.
    static QString orderId() { return QStringLiteral("784017187857760256"); }
    static void routeLists(FakeHttpServer &rest, Listed listed)
    {
        // The documented open-order page, its one order given the history's order.
        QJsonObject page =
            QJsonDocument::fromJson(documented("htx", "rest_linear_swap_cross_openorders.json")).object();
        QJsonObject data = page.value("data").toObject();
        data.insert("total_page", 1);
        page.insert("data", data);
        const QByteArray open =
            withOneRow(compact(QJsonDocument(page)), {"data", "orders"},
                       {{"order_id", orderId().toLongLong()}, {"order_id_str", orderId()}, {"direction", "buy"}});
        const QByteArray empty = documented("htx", "rest_linear_swap_cross_openorders_empty.json");
        rest.handle("POST", QStringLiteral("/linear-swap-api/v1/swap_cross_openorders"),
                    [open, empty, listed](const RecordedHttpRequest &) {
                        return ScriptedHttpReply::json(listed() ? open : empty);
                    });
        const auto routeAll = [&rest](std::initializer_list<const char *> paths, const char *reply) {
            for (const char *path : paths)
                rest.route("POST", QLatin1String(path), ScriptedHttpReply::json(documented("htx", reply)));
        };
        routeAll({"/linear-swap-api/v1/swap_cross_trigger_openorders", "/linear-swap-api/v1/swap_trigger_openorders"},
                 "rest_linear_swap_cross_trigger_openorders_empty.json");
        routeAll({"/linear-swap-api/v1/swap_cross_tpsl_openorders", "/linear-swap-api/v1/swap_tpsl_openorders"},
                 "rest_linear_swap_cross_tpsl_openorders_empty.json");
        routeAll({"/linear-swap-api/v1/swap_cross_relation_tpsl_order"},
                 "rest_linear_swap_cross_relation_tpsl_order_none.json");
        routeAll({"/linear-swap-api/v1/swap_cross_trigger_hisorders", "/linear-swap-api/v1/swap_trigger_hisorders"},
                 "rest_linear_swap_cross_trigger_hisorders.json");
        routeAll({"/linear-swap-api/v1/swap_cross_tpsl_hisorders", "/linear-swap-api/v1/swap_tpsl_hisorders"},
                 "rest_linear_swap_cross_tpsl_hisorders.json");
    }
    static QByteArray historyMethod() { return "POST"; }
    static QString historyPath() { return QStringLiteral("/linear-swap-api/v3/swap_cross_hisorders"); }
    // The documented history row (submitted, 3) as the listed order: filled
    // (6), or for "still open" submitted as documented.
    static QByteArray history(bool ended)
    {
        return withOneRow(documented("htx", "rest_linear_swap_v3_cross_hisorders.json"), {"data"},
                          {{"order_id", orderId().toLongLong()},
                           {"order_id_str", orderId()},
                           {"direction", "buy"},
                           {"offset", "open"},
                           {"status", ended ? 6 : 3}});
    }
};

struct BybitVanished {
    static QString platform() { return QStringLiteral("ByBit"); }
    static void start(ExchangeLoopback &loopback)
    {
        ServerClock::clear();
        loopback.useConfig(platform(), QStringLiteral("Futures"));
        ASSERT_TRUE(loopback.startLoopback(platform()));
        loopback.registerService<ByBitService>();
    }
    static void stop() { ServerClock::clear(); }
    static constexpr qint64 kNowMs = 1'700'000'000'000;
    // The documented history's order.
    static QString orderId() { return QStringLiteral("14bad3a1-6454-43d8-bcf2-5345896cf74d"); }
    static void routeLists(FakeHttpServer &rest, Listed listed)
    {
        // The documented open order, given the history's order id and symbol.
        const QByteArray open = withOneRow(documented("bybit", "rest_order_realtime.json"), {"result", "list"},
                                           {{"orderId", orderId()}, {"symbol", "BTCUSDT"}});
        const QByteArray empty = documented("bybit", "rest_order_realtime_empty.json");
        rest.handle("GET", QStringLiteral("/v5/order/realtime"),
                    [open, empty, listed](const RecordedHttpRequest &request) {
                        const bool linear = request.rawQuery.contains(QStringLiteral("category=linear"));
                        return ScriptedHttpReply::json(listed() && linear ? open : empty);
                    });
    }
    static QByteArray historyMethod() { return "GET"; }
    static QString historyPath() { return QStringLiteral("/v5/order/history"); }
    // The documented history's cancelled order; for "still open", that order as New.
    static QByteArray history(bool ended)
    {
        return withOneRow(documented("bybit", "rest_order_history.json"), {"result", "list"},
                          {{"orderStatus", ended ? "Cancelled" : "New"}});
    }
};

// What the history read after the empty snapshot answers, and whether the
// order then leaves the list.
enum class HistoryRead { showsItEnded, showsItOpen, fails };

// Futures unless the exchange's entry names its spot market.
template <class Exchange>
constexpr bool readsSpot()
{
    if constexpr (requires { Exchange::kSpot; })
        return Exchange::kSpot;
    return false;
}

template <class Exchange>
class ExchangeVanishedOrderConformance : public ExchangeHarness {
protected:
    ExchangeVanishedOrderConformance() : ExchangeHarness(Exchange::kNowMs, 1000) {}

    void SetUp() override
    {
        ExchangeHarness::SetUp();
        Exchange::start(*this);
        orders = &ServiceLocator::instance().put<OrderService>(std::make_unique<OrderService>());
        Exchange::routeLists(rest, [this] { return listsTheOrder; });
    }

    void TearDown() override
    {
        Exchange::stop();
        ExchangeHarness::TearDown();
    }

    // The refresh a reconnect of the private socket asks for: open orders only.
    void refreshAfterReconnect()
    {
        OrderService::RefreshOptions afterReconnect;
        afterReconnect.includeHistory = false;
        afterReconnect.skipPositions = true;
        afterReconnect.bypassGlobalLimiter = true;
        const OrderAccount account{Exchange::platform(), kKey, kSecret, kPassphrase, kAccountKey};
        run(orders->refresher().refreshOrdersForAccount(account, !readsSpot<Exchange>(), afterReconnect));
    }

    bool shows() const
    {
        const auto &list = readsSpot<Exchange>() ? orders->spotOpenOrders : orders->futuresOpenOrders;
        for (const QVariantMap &row : list.value())
            if (row.value("orderId").toString() == Exchange::orderId())
                return true;
        return false;
    }

    int historyReads() const { return requestCount(Exchange::historyMethod(), Exchange::historyPath()); }

    // The order listed, then a reconnect's empty snapshot with the history read answering `read`.
    void runAcrossReconnect(HistoryRead read)
    {
        rest.route(Exchange::historyMethod(), Exchange::historyPath(),
                   read == HistoryRead::fails
                       ? ScriptedHttpReply::text("Internal Server Error", 500)
                       : ScriptedHttpReply::json(Exchange::history(read == HistoryRead::showsItEnded)));
        refreshAfterReconnect();
        ASSERT_TRUE(shows());

        listsTheOrder = false;
        const int before = historyReads();
        refreshAfterReconnect();
        EXPECT_TRUE(testing_support::waitUntil([&] { return historyReads() > before; }))
            << "the empty snapshot was taken without a history read";
        testing_support::waitUntilQuiet([&] { return rest.requests().size(); });
    }

    OrderService *orders = nullptr;
    bool listsTheOrder = true;
};

using Exchanges =
    testing::Types<BinanceVanished, OkxVanished, OkxSpotVanished, BybitVanished, BitgetVanished, HtxVanished>;
TYPED_TEST_SUITE(ExchangeVanishedOrderConformance, Exchanges);

TYPED_TEST(ExchangeVanishedOrderConformance, TheOrderLeavesWhenTheHistoryShowsItEnded)
{
    this->runAcrossReconnect(HistoryRead::showsItEnded);
    EXPECT_FALSE(this->shows());
}

TYPED_TEST(ExchangeVanishedOrderConformance, TheOrderStaysWhenTheHistoryShowsItOpen)
{
    this->runAcrossReconnect(HistoryRead::showsItOpen);
    EXPECT_TRUE(this->shows()) << "removed although the exchange still lists it open";
}

TYPED_TEST(ExchangeVanishedOrderConformance, TheOrderStaysWhenTheHistoryReadFails)
{
    this->runAcrossReconnect(HistoryRead::fails);
    EXPECT_TRUE(this->shows()) << "removed on a guess";
}

} // namespace
