// A mount's limit order fills while the Binance futures user stream is down.
// The lists read after the stream comes back are the only news of the fill:
// the mount hears it from them, once, with its quantity and price, also when
// the socket's own push of the same fill arrives afterwards; nothing is sent
// to the exchange on the way.

#include "core/accounts/account_user_ws_service.h"
#include "core/exchange_kit/row_readers.h"
#include "core/orders/service/order_service.h"
#include "core/storage/config_service.h"
#include "strategy/live/blueprint_runtime_gateway_service.h"
#include "strategy/mounts/blueprint_live_runtime_manager.h"
#include "strategy/mounts/blueprint_mount_scenes.h"
#include "strategy/mounts/blueprint_trade_mount_service.h"
#include "tests/exchanges/binance/binance_test_support.h"
#include "tests/exchanges/common/account_stream_fixture.h"
#include "tests/strategy/runtime_test_support.h"

#include <QJsonArray>

using testing_support::advanceClockUntil;
using testing_support::runTask;
using testing_support::waitUntil;

namespace {

using namespace binance_test;

const QString kMountId = QStringLiteral("mount-fill-7Qx");
const QString kOrderId = QStringLiteral("325078477"); // the id of the captured "order.place" reply

namespace Routing = BlueprintMountEventRouting;

// What the lists read after the reconnect show of the order.
struct Case {
    const char *name;
    QString openStatus;    // "" once it left the open orders
    QString historyStatus; // "" while the history does not list it
    QString filled;        // the cumulative base quantity
};

void PrintTo(const Case &read, std::ostream *out)
{
    *out << read.name;
}

class MountFillAcrossReconnect : public AccountStreamFixture, public ::testing::WithParamInterface<Case> {
protected:
    void SetUp() override
    {
        AccountStreamFixture::SetUp();
        BinanceTimeSync::reset();
        startBinanceLoopback(*this);
        putStreams();
        mounts = std::make_unique<BlueprintTradeMountService>(dir.path());
        manager = std::make_unique<BlueprintLiveRuntimeManager>(*mounts);
        manager->onInit();

        rest.route("POST", QStringLiteral("/fapi/v1/listenKey"),
                   ScriptedHttpReply::json(payload("rest_listen_key.json")));
        rest.route("PUT", QStringLiteral("/fapi/v1/listenKey"), ScriptedHttpReply::json("{}"));
        for (const char *path :
             {"/fapi/v3/positionRisk", "/fapi/v1/openAlgoOrders", "/fapi/v1/userTrades", "/fapi/v1/symbolConfig"})
            rest.route("GET", QString::fromLatin1(path), ScriptedHttpReply::json("[]"));
        rest.handle("GET", QStringLiteral("/fapi/v1/openOrders"),
                    [this](const RecordedHttpRequest &) { return listed(openStatus); });
        rest.handle("GET", QStringLiteral("/fapi/v1/allOrders"),
                    [this](const RecordedHttpRequest &) { return listed(historyStatus); });
        ws.addResponder([this](const RecordedWsFrame &frame) -> QList<ScriptedWsFrame> {
            if (method(frame) == u"v2/account.balance")
                return {replyTo(frame, futuresBalanceReplyOfTheTests())};
            if (method(frame) != u"order.place")
                return {};
            clientOrderId = frame.json().value("params").toObject().value("newClientOrderId").toString();
            return {replyTo(frame, QStringLiteral("ws_order_place.json"))};
        });
        rawEvents = orders->runtimeEventStream().listen([this](const OrderServiceRuntimeEvent &event) {
            rawFrames += event.kind == OrderServiceRuntimeEventKind::rawUserWs;
        });
    }
    void TearDown() override
    {
        rawEvents.cancel();
        manager->onClose();
        streams->onClose();
        waitUntil([] { return false; }, std::chrono::milliseconds(100)); // no request left in flight
        manager.reset();
        mounts.reset();
        BinanceTimeSync::reset();
        AccountStreamFixture::TearDown();
    }

    // The mount's order in a list reply when it is listed with a status.
    ScriptedHttpReply listed(const QString &status) const
    {
        QJsonArray rows;
        if (!status.isEmpty() && !clientOrderId.isEmpty())
            rows.append(QJsonObject{{"avgPrice", filled == u"0" ? QStringLiteral("0") : QStringLiteral("65000.5")},
                                    {"clientOrderId", clientOrderId},
                                    {"cumQuote", "0"},
                                    {"executedQty", filled},
                                    {"orderId", kOrderId.toLongLong()},
                                    {"origQty", "0.029"},
                                    {"origType", "LIMIT"},
                                    {"price", "65000.5"},
                                    {"reduceOnly", false},
                                    {"side", "BUY"},
                                    {"positionSide", "BOTH"},
                                    {"status", status},
                                    {"stopPrice", "0"},
                                    {"closePosition", false},
                                    {"symbol", "BTCUSDT"},
                                    {"time", qint64(1702555534435)},
                                    {"timeInForce", "GTC"},
                                    {"type", "LIMIT"},
                                    {"updateTime", qint64(1702555534435)}});
        return ScriptedHttpReply::json(QJsonDocument(rows).toJson(QJsonDocument::Compact));
    }

    // The user socket's own push of the order's state.
    QJsonObject streamPush(const QString &status) const
    {
        const QJsonObject order{{"s", "BTCUSDT"}, {"c", clientOrderId}, {"S", "BUY"},     {"o", "LIMIT"},
                                {"f", "GTC"},     {"q", "0.029"},       {"p", "65000.5"}, {"ap", "65000.5"},
                                {"sp", "0"},      {"x", "TRADE"},       {"X", status},    {"i", kOrderId.toLongLong()},
                                {"l", filled},    {"z", filled},        {"L", "65000.5"}, {"T", qint64(1702555534900)},
                                {"t", 77},        {"R", false},         {"ps", "BOTH"},   {"cp", false},
                                {"ot", "LIMIT"}};
        return {{"e", "ORDER_TRADE_UPDATE"}, {"E", qint64(1702555534901)}, {"T", qint64(1702555534900)}, {"o", order}};
    }

    // The events in the mount's order queue that tell this order's `status`.
    QList<QCborMap> mountEvents(const QString &status) const
    {
        QList<QCborMap> found;
        for (const QCborValue &event :
             manager->runtimeState(kMountId).value(QStringLiteral("event.queue.order_update")).toArray())
            if (Routing::findFirstText(event, {QStringLiteral("orderid")}) == kOrderId
                && Routing::findFirstText(event, {QStringLiteral("status")}).toUpper() == status)
                found.append(event.toMap());
        return found;
    }

    int framesWithMethod(const QString &name) const
    {
        int count = 0;
        for (const RecordedWsFrame &frame : ws.frames())
            count += method(frame) == name;
        return count;
    }

    bool advanceUntil(const std::function<bool()> &condition) { return advanceClockUntil(*clock, condition); }

    bool listsTheOrder() const
    {
        for (const QVariantMap &row : orders->futuresOpenOrders())
            if (RowReaders::text(row.value(QStringLiteral("orderId"))) == kOrderId)
                return true;
        return false;
    }

    std::unique_ptr<BlueprintTradeMountService> mounts;
    std::unique_ptr<BlueprintLiveRuntimeManager> manager;
    Subscription rawEvents;
    int rawFrames = 0;
    QString clientOrderId;
    QString openStatus = QStringLiteral("NEW");
    QString historyStatus;
    QString filled = QStringLiteral("0");
};

TEST_P(MountFillAcrossReconnect, TheMountHearsTheFillOnceFromTheListsReadAfterTheReconnect)
{
    const Case &read = GetParam();
    runTask(accounts->saveAccountAndCache(QStringLiteral("Binance"), QStringLiteral("main"), kApiKey, kApiSecret, {}));
    // Set only now: with settings the account change would sync the symbols first.
    ConfigService &settings = useConfig({}, QStringLiteral("Futures"));
    settings.autoTradingEnabled.set(true); // a mount's orders go out
    settings.futuresChartSymbols.set({{{QStringLiteral("symbol"), QStringLiteral("BTCUSDT")},
                                       {QStringLiteral("mode"), QStringLiteral("USDT")}}}); // histories read
    runTask(streams->syncNowAsync());
    ASSERT_TRUE(waitUntil([&] { return ws.openConnections() == 2; })); // the user and the order socket
    const QString accountKey = AccountUserWsService::accountKeyOf(*accounts->currentLoggedInAccount());

    // The mount's limit buy, placed through the order service and listed open.
    BlueprintRuntimeGatewayService gateway;
    const BlueprintRuntimeLiveOrderResult placed = runTask(
        gateway.submitLiveOrder({.runtimeMode = QStringLiteral("live"),
                                 .accountKey = accountKey,
                                 .platform = QStringLiteral("BINANCE"),
                                 .marketType = OrderMarketType::futures,
                                 .mountId = kMountId},
                                liveLimitBuy()));
    ASSERT_TRUE(placed.ok) << placed.reason.toStdString();
    runTask(orders->refresher().refreshFuturesByAccountKey(accountKey));
    ASSERT_TRUE(listsTheOrder());
    const qsizetype readsBefore = requestsTo("GET", QStringLiteral("/fapi/v1/openOrders")).size();

    // The sockets drop; the order fills meanwhile; the user socket comes back.
    ws.dropAll();
    openStatus = read.openStatus;
    historyStatus = read.historyStatus;
    filled = read.filled;
    ASSERT_TRUE(advanceUntil([&] {
        return ws.openConnections() >= 1
               && requestsTo("GET", QStringLiteral("/fapi/v1/openOrders")).size() > readsBefore;
    })) << "no lists were read after the reconnect";

    const QString status = read.openStatus.isEmpty() ? read.historyStatus : read.openStatus;
    ASSERT_TRUE(advanceUntil([&] { return !mountEvents(status).isEmpty(); })) << "the mount never heard of the fill";
    const QCborMap heard = mountEvents(status).first();
    EXPECT_DOUBLE_EQ(Routing::findFirstDouble(heard, {QStringLiteral("filledqty")}), read.filled.toDouble());
    EXPECT_DOUBLE_EQ(Routing::findFirstDouble(heard, Routing::priceKeys()), 65000.5);
    EXPECT_EQ(heard.value(QStringLiteral("mountId")).toString(), kMountId);

    // The socket's own push of the same fill comes after all: not heard again.
    const int rawBefore = rawFrames;
    ws.sendToAll(ScriptedWsFrame::json(streamPush(status)));
    ASSERT_TRUE(waitUntil([&] { return rawFrames > rawBefore; }));
    runTask(orders->refresher().refreshFuturesByAccountKey(accountKey));
    waitUntil([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_EQ(mountEvents(status).size(), 1);

    // Reads only: the order went out once and nothing else was sent.
    EXPECT_EQ(framesWithMethod(QStringLiteral("order.place")), 1);
    for (const QString &name : {QStringLiteral("order.cancel"), QStringLiteral("order.modify")})
        EXPECT_EQ(framesWithMethod(name), 0) << name.toStdString();
    for (const RecordedHttpRequest &request : rest.requests())
        EXPECT_TRUE(request.method == "GET" || request.path.endsWith(QLatin1String("/listenKey")))
            << request.method.toStdString() << " " << request.path.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    ListsAfterTheReconnect, MountFillAcrossReconnect,
    ::testing::Values(
        Case{"FilledAndGoneFromTheOpenOrders", {}, QStringLiteral("FILLED"), QStringLiteral("0.029")},
        Case{"PartlyFilledAndStillOpen", QStringLiteral("PARTIALLY_FILLED"), {}, QStringLiteral("0.012")}),
    [](const ::testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });

} // namespace
