// A strategy's limit order fills while the Bybit futures private socket is
// down. The lists read after the socket comes back ("/v5/order/realtime",
// "/v5/order/history") are the only news of the fill: the order service's
// listeners hear it from them, once, also when the socket's own "order" push
// of the same fill arrives afterwards; nothing but reads goes out on the way.

#include "core/accounts/account_user_ws_service.h"
#include "core/exchange_kit/row_readers.h"
#include "core/orders/service/order_service.h"
#include "tests/exchanges/bybit/bybit_trade_test_support.h"
#include "tests/exchanges/common/account_stream_fixture.h"

using testing_support::advanceClockUntil;
using testing_support::runTask;
using testing_support::waitUntil;

namespace {

using namespace bybit_test;

const QString kMountId = QStringLiteral("mount-fill-3Kb");
const QString kLinkId = QStringLiteral("mountfill3Kb");
const QString kOrderId = QStringLiteral(
    "a4c1718e-fe53-4659-a118-1f6ecce04ad9"); // the documented "order.create" reply's

// What the lists read after the reconnect show of the order.
struct Case {
    const char *name;
    QString openStatus;    // "" once it left the open orders
    QString historyStatus; // "" while the history does not list it
    QString filled;        // "cumExecQty"
};

void PrintTo(const Case &read, std::ostream *out)
{
    *out << read.name;
}

class BybitFillAcrossReconnect : public AccountStreamFixture, public ::testing::WithParamInterface<Case> {
protected:
    void SetUp() override
    {
        AccountStreamFixture::SetUp();
        ASSERT_TRUE(startLoopback(QStringLiteral("ByBit")));
        registerService<ByBitService>();
        venue = std::make_unique<BybitTradeVenue>(rest, ws, kApiKey, kApiSecret); // logins and "order.create"
        for (const char *path : {"/v5/position/list", "/v5/position/closed-pnl", "/v5/execution/list"})
            rest.route("GET", QString::fromLatin1(path),
                       ScriptedHttpReply::json(payload(QStringLiteral("rest_order_realtime_empty.json"))));
        rest.route("GET", QStringLiteral("/v5/account/wallet-balance"),
                   ScriptedHttpReply::json(payload(QStringLiteral("rest_account_wallet_balance.json"))));
        rest.route("GET", QStringLiteral("/v5/market/instruments-info"),
                   ScriptedHttpReply::json(payload(QStringLiteral("rest_market_instruments_info_linear.json"))));
        rest.handle("GET", QStringLiteral("/v5/order/realtime"),
                    [this](const RecordedHttpRequest &request) { return listed(request, openStatus); });
        rest.handle("GET", QStringLiteral("/v5/order/history"),
                    [this](const RecordedHttpRequest &request) { return listed(request, historyStatus); });
        putStreams();
        events = orders->runtimeEventStream().listen([this](const OrderServiceRuntimeEvent &event) {
            rawFrames += event.kind == OrderServiceRuntimeEventKind::rawUserWs;
            const bool orderRow = event.kind == OrderServiceRuntimeEventKind::orderUpdate
                                  || event.kind == OrderServiceRuntimeEventKind::orderRemoved;
            if (orderRow && event.payload.value(QStringLiteral("mountId")) == kMountId)
                told.append(event.payload);
        });
    }
    void TearDown() override
    {
        events.cancel();
        streams->onClose();
        waitUntil([] { return false; }, std::chrono::milliseconds(100)); // no request left in flight
        venue.reset();
        AccountStreamFixture::TearDown();
    }

    // The order as Bybit lists it in a signed list reply ("linear", "USDT")
    // while it is listed with a status.
    ScriptedHttpReply listed(const RecordedHttpRequest &request, const QString &status) const
    {
        QJsonObject reply = payloadObject(QStringLiteral("rest_order_realtime.json"));
        QJsonObject result = reply.value("result").toObject();
        const QUrlQuery query = request.query();
        QJsonArray rows;
        if (!status.isEmpty() && query.queryItemValue(QStringLiteral("category")) == u"linear"
            && query.queryItemValue(QStringLiteral("settleCoin")) != u"USDC")
            rows.append(record(status));
        result.insert("list", rows);
        result.insert("nextPageCursor", "");
        reply.insert("result", result);
        return hasValidSignature(request)
                   ? ScriptedHttpReply::json(QJsonDocument(reply).toJson(QJsonDocument::Compact))
                   : ScriptedHttpReply::json(R"({"retCode":10004,"retMsg":"error sign!","result":{}})");
    }

    // The order's record, in the list replies and in the socket's "order" push.
    QJsonObject record(const QString &status) const
    {
        QJsonObject order = payloadObject(QStringLiteral("rest_order_realtime.json"))
                                .value("result")
                                .toObject()
                                .value("list")
                                .toArray()
                                .first()
                                .toObject();
        const double done = filled.toDouble();
        const QJsonObject changes{{"orderId", kOrderId},
                                  {"orderLinkId", kLinkId},
                                  {"symbol", "BTCUSDT"},
                                  {"side", "Buy"},
                                  {"positionIdx", 0},
                                  {"price", "65000.5"},
                                  {"qty", "0.029"},
                                  {"orderStatus", status},
                                  {"cumExecQty", filled},
                                  {"leavesQty", QString::number(0.029 - done, 'f', 3)},
                                  {"cumExecValue", QString::number(done * 65000.5, 'f', 4)},
                                  {"avgPrice", done > 0 ? QStringLiteral("65000.5") : QStringLiteral("0")},
                                  {"takeProfit", "0.00"},
                                  {"stopLoss", "0.00"},
                                  {"category", "linear"}};
        for (auto it = changes.begin(); it != changes.end(); ++it)
            order.insert(it.key(), it.value());
        return order;
    }

    QJsonObject streamPush(const QString &status) const
    {
        QJsonObject push = payloadObject(QStringLiteral("ws_order.json"));
        push.insert("data", QJsonArray{record(status)});
        return push;
    }

    // What the listeners were told of this order's `status`.
    QList<QVariantMap> toldWith(const QString &status) const
    {
        QList<QVariantMap> found;
        for (const QVariantMap &row : told)
            if (RowReaders::text(row.value(QStringLiteral("orderId"))) == kOrderId
                && RowReaders::lower(row.value(QStringLiteral("status"))).remove(u'_') == status.toLower())
                found.append(row);
        return found;
    }

    QStringList opsSent() const
    {
        QStringList ops;
        for (const RecordedWsFrame &frame : ws.frames())
            ops << frame.json().value("op").toString();
        return ops;
    }

    int listReads() const { return rest.countOf(QStringLiteral("/v5/order/realtime")); }

    bool advanceUntil(const std::function<bool()> &condition) { return advanceClockUntil(*clock, condition); }

    bool listsTheOrder() const
    {
        for (const QVariantMap &row : orders->futuresOpenOrders())
            if (RowReaders::text(row.value(QStringLiteral("orderId"))) == kOrderId)
                return true;
        return false;
    }

    std::unique_ptr<BybitTradeVenue> venue;
    Subscription events;
    QList<QVariantMap> told;
    int rawFrames = 0;
    QString openStatus = QStringLiteral("New");
    QString historyStatus;
    QString filled = QStringLiteral("0");
};

TEST_P(BybitFillAcrossReconnect, TheFillIsToldOnceFromTheListsReadAfterTheReconnect)
{
    const Case &read = GetParam();
    runTask(accounts->saveAccountAndCache(QStringLiteral("ByBit"), QStringLiteral("main"), kApiKey, kApiSecret, {}));
    // Set only now: with settings the account change would sync the symbols first.
    useConfig({}, QStringLiteral("Futures"));
    runTask(streams->syncNowAsync());
    const QString accountKey = AccountUserWsService::accountKeyOf(*accounts->currentLoggedInAccount());
    ASSERT_TRUE(waitUntil([&] { return opsSent().count(QStringLiteral("subscribe")) >= 4; }));

    // The strategy's limit buy, placed through the order service and listed open.
    OrderRequest::Fields fields;
    fields.platform = QStringLiteral("ByBit");
    fields.symbol = QStringLiteral("BTCUSDT");
    fields.marketType = OrderMarketType::futures;
    fields.mode = QStringLiteral("USDT");
    fields.side = OrderSide::buy;
    fields.type = OrderTypeKind::limit;
    fields.quantity = 0.029;
    fields.price = 65000.5;
    fields.clientOrderId = kLinkId;
    fields.extra = {{"mountId", kMountId}};
    const OrderResult placed = runTask(orders->submitOrderByAccountKey(accountKey, OrderRequest(fields)));
    ASSERT_TRUE(placed.success) << placed.message.value_or(QString()).toStdString();
    runTask(orders->refresher().refreshFuturesByAccountKey(accountKey));
    ASSERT_TRUE(listsTheOrder());
    const int readsBefore = listReads();

    // The sockets drop; the order fills meanwhile; the private socket comes back.
    ws.dropAll();
    openStatus = read.openStatus;
    historyStatus = read.historyStatus;
    filled = read.filled;
    ASSERT_TRUE(advanceUntil([&] { return ws.openConnections() >= 1 && listReads() > readsBefore; }))
        << "no lists were read after the reconnect";

    const QString status = read.openStatus.isEmpty() ? read.historyStatus : read.openStatus;
    ASSERT_TRUE(advanceUntil([&] { return !toldWith(status).isEmpty(); })) << "the fill was never told";
    const QVariantMap heard = toldWith(status).first();
    EXPECT_DOUBLE_EQ(RowReaders::toDouble(heard.value(QStringLiteral("executedQty"))), read.filled.toDouble());
    EXPECT_DOUBLE_EQ(RowReaders::toDouble(heard.value(QStringLiteral("price"))), 65000.5);

    // The socket's own push of the same fill comes after all: not told again.
    const int rawBefore = rawFrames;
    ws.sendToAll(ScriptedWsFrame::json(streamPush(status)));
    ASSERT_TRUE(waitUntil([&] { return rawFrames > rawBefore; }));
    runTask(orders->refresher().refreshFuturesByAccountKey(accountKey));
    waitUntil([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_EQ(toldWith(status).size(), 1);

    // Reads only: the order went out once and nothing else was sent.
    const QStringList ops = opsSent();
    EXPECT_EQ(ops.count(QStringLiteral("order.create")), 1);
    for (const QString &op : ops)
        EXPECT_TRUE(op == u"auth" || op == u"subscribe" || op == u"ping" || op == u"order.create") << op.toStdString();
    for (const RecordedHttpRequest &request : rest.requests())
        EXPECT_EQ(request.method, "GET") << request.path.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    ListsAfterTheReconnect, BybitFillAcrossReconnect,
    ::testing::Values(Case{"FilledAndGoneFromTheOpenOrders", {}, QStringLiteral("Filled"), QStringLiteral("0.029")},
                      Case{"PartlyFilledAndStillOpen", QStringLiteral("PartiallyFilled"), {}, QStringLiteral("0.012")}),
    [](const ::testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });

} // namespace

namespace {

// A plain order (no strategy) gone while the socket was down: the empty list
// read after the reconnect is not taken on its word; the history read decides.
class BybitOrderGoneAcrossReconnect : public BybitFillAcrossReconnect {};

TEST_P(BybitOrderGoneAcrossReconnect, TheOrderLeavesTheListOnlyWhenTheHistoryShowsItEnded)
{
    const Case &read = GetParam();
    runTask(accounts->saveAccountAndCache(QStringLiteral("ByBit"), QStringLiteral("main"), kApiKey, kApiSecret, {}));
    useConfig({}, QStringLiteral("Futures"));
    runTask(streams->syncNowAsync());
    const QString accountKey = AccountUserWsService::accountKeyOf(*accounts->currentLoggedInAccount());
    ASSERT_TRUE(waitUntil([&] { return opsSent().count(QStringLiteral("subscribe")) >= 4; }));
    runTask(orders->refresher().refreshFuturesByAccountKey(accountKey));
    ASSERT_TRUE(listsTheOrder());
    const int historyBefore = rest.countOf(QStringLiteral("/v5/order/history"));
    const int readsBefore = listReads();

    ws.dropAll();
    openStatus = read.openStatus;
    historyStatus = read.historyStatus;
    filled = read.filled;
    ASSERT_TRUE(advanceUntil([&] {
        return ws.openConnections() >= 1 && listReads() > readsBefore
               && rest.countOf(QStringLiteral("/v5/order/history")) > historyBefore;
    })) << "the history was never read after the empty list";

    if (read.historyStatus.isEmpty()) {
        testing_support::waitUntilQuiet([&] { return rest.requests().size(); });
        EXPECT_TRUE(listsTheOrder()) << "removed on a guess";
    } else {
        EXPECT_TRUE(advanceUntil([&] { return !listsTheOrder(); })) << "the ended order stays listed";
    }

    for (const RecordedHttpRequest &request : rest.requests())
        EXPECT_EQ(request.method, "GET") << request.path.toStdString();
    for (const QString &op : opsSent())
        EXPECT_TRUE(op == u"auth" || op == u"subscribe" || op == u"ping") << op.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    ListsAfterTheReconnect, BybitOrderGoneAcrossReconnect,
    ::testing::Values(Case{"CancelledWhileDown", {}, QStringLiteral("Cancelled"), QStringLiteral("0")},
                      Case{"FilledWhileDown", {}, QStringLiteral("Filled"), QStringLiteral("0.029")},
                      Case{"NotInTheHistory", {}, {}, QStringLiteral("0")}),
    [](const ::testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });

} // namespace

namespace {

// Bybit asks every client for its own heartbeat: {"op":"ping"} every 20 s on
// the private and trade sockets, answered by a pong that keeps them open.
class BybitAccountSocketHeartbeat : public BybitFillAcrossReconnect {};

TEST_P(BybitAccountSocketHeartbeat, ThePrivateAndTradeSocketsPingEveryTwentySecondsAndStayOpen)
{
    ws.addResponder([](const RecordedWsFrame &frame) -> QList<ScriptedWsFrame> {
        if (frame.json().value("op").toString() != QLatin1String("ping"))
            return {};
        return {ScriptedWsFrame::text(payload(QStringLiteral("ws_private_pong.json")))};
    });
    runTask(accounts->saveAccountAndCache(QStringLiteral("ByBit"), QStringLiteral("main"), kApiKey, kApiSecret, {}));
    useConfig({}, QStringLiteral("Futures"));
    runTask(streams->syncNowAsync());
    const QString accountKey = AccountUserWsService::accountKeyOf(*accounts->currentLoggedInAccount());
    ASSERT_TRUE(waitUntil([&] { return opsSent().count(QStringLiteral("subscribe")) >= 4; }));
    OrderRequest::Fields fields;
    fields.platform = QStringLiteral("ByBit");
    fields.symbol = QStringLiteral("BTCUSDT");
    fields.marketType = OrderMarketType::futures;
    fields.mode = QStringLiteral("USDT");
    fields.type = OrderTypeKind::limit;
    fields.quantity = 0.029;
    fields.price = 65000.5;
    fields.clientOrderId = kLinkId;
    ASSERT_TRUE(runTask(orders->submitOrderByAccountKey(accountKey, OrderRequest(fields))).success);
    const int connections = ws.connectionCount();

    const auto pingsOn = [&](const QString &path) {
        int pings = 0;
        for (int connection = 1; connection <= ws.connectionCount(); ++connection)
            if (ws.requestedPaths().value(connection - 1) == path)
                for (const QJsonObject &frame : framesOf(connection))
                    pings += frame == QJsonObject{{"op", "ping"}};
        return pings;
    };
    for (int second = 0; second < 100; ++second) {
        clock->advance(std::chrono::seconds(1));
        waitUntil([] { return false; }, std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(waitUntil([&] { return pingsOn("/v5/private") >= 5 && pingsOn("/v5/trade") >= 5; }))
        << pingsOn("/v5/private") << " " << pingsOn("/v5/trade");
    EXPECT_LE(pingsOn("/v5/private"), 5);
    EXPECT_LE(pingsOn("/v5/trade"), 5);
    EXPECT_EQ(ws.connectionCount(), connections); // answered pings keep every socket open
}

INSTANTIATE_TEST_SUITE_P(Sockets, BybitAccountSocketHeartbeat,
                         ::testing::Values(Case{"Open", QStringLiteral("New"), {}, QStringLiteral("0")}),
                         [](const ::testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });

} // namespace
