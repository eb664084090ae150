// OKX swaps and spot in the adapter conformance suite: orders over OKX's
// signed REST trade calls (swap orders over the trade socket once it is
// open), unanswered orders looked up by their client id;
// spot cancels over the logged-in spot trade socket, swap cancels over REST.
#include "tests/exchanges/common/adapter_conformance_suite.h"
#include "tests/exchanges/okx/okx_test_support.h"

#include "exchanges/okx/orders/okx_futures_adapter.h"
#include "exchanges/okx/orders/okx_spot_adapter.h"

#include <QTimer>

namespace {

using namespace okx_test;

// The instrument rows the order service hands the adapters: a swap counted
// in contracts of 0.01 BTC, spot in BTC.
QVariantMap metaRow(OrderMarketType market)
{
    if (market == OrderMarketType::spot)
        return {{"symbol", "BTCUSDT"}, {"tickSz", "0.1"}, {"lotSz", "0.00000001"}, {"minSz", "0.00001"}};
    return {{"symbol", "BTCUSDT"}, {"tickSz", "0.1"}, {"lotSz", "1"},
            {"minSz", "1"},        {"ctVal", "0.01"}, {"ctValCcy", "BTC"}};
}

class OkxConformance final : public ExchangeConformanceFixture {
public:
    OkxConformance()
    {
        EXPECT_TRUE(startLoopback(OkxService::platformName()));
        m_okx = registerService<OkxService>();
        rest.route("GET", QStringLiteral("/api/v5/account/config"),
                   ScriptedHttpReply::json(payload(QStringLiteral("rest_account_config.json"))));
        ws.addResponder([this](const RecordedWsFrame &frame) -> QList<ScriptedWsFrame> {
            if (isOp(frame, "login"))
                return {ScriptedWsFrame::text(payload(QStringLiteral("ws_login.json")))};
            if (isOp(frame, "order") && m_socketPlacements)
                return {ScriptedWsFrame::json(socketOrderReply(frame))};
            if (isOp(frame, "amend-order")) {
                // The amend arrived; the connection breaks off before an answer, or none comes.
                if (m_amendCut)
                    QTimer::singleShot(0, [this, connection = frame.connection] { ws.drop(connection); });
                return {};
            }
            if (!isOp(frame, "cancel-order"))
                return {};
            if (m_cancelCut == CancelReply::cutAfterSend) {
                // The cancel arrived; the connection breaks off before an answer.
                QTimer::singleShot(0, [this, connection = frame.connection] { ws.drop(connection); });
                return {};
            }
            if (m_cancelCut == CancelReply::silent)
                return {};
            const QJsonObject item{
                {"ordId", "312269865356374016"},
                {"sCode", m_cancelAccepted ? "0" : "51400"},
                {"sMsg", m_cancelAccepted
                             ? ""
                             : "Order cancellation failed as the order has been filled, canceled or does not exist."}};
            return {ScriptedWsFrame::json({{"id", frame.json().value("id")},
                                           {"op", "cancel-order"},
                                           {"code", m_cancelAccepted ? "0" : "1"},
                                           {"msg", ""},
                                           {"data", QJsonArray{item}}})};
        });
    }

    QString platform() const override { return OkxService::platformName(); }
    QList<OrderMarketType> markets() const override { return {OrderMarketType::futures, OrderMarketType::spot}; }
    std::shared_ptr<OrderPlatformAdapter> createAdapter(OrderMarketType market) override
    {
        if (market == OrderMarketType::spot)
            return std::make_shared<OkxSpotAdapter>();
        return m_futures = std::make_shared<OkxFuturesAdapter>();
    }
    TradePlatformService &service() override { return *m_okx; }

    OrderRequest limitOrder(OrderMarketType market) const override
    {
        return OrderRequest({.platform = QStringLiteral("OKX"),
                             .symbol = QStringLiteral("BTCUSDT"),
                             .marketType = market,
                             .side = OrderSide::buy,
                             .type = OrderTypeKind::limit,
                             .quantity = 0.12,
                             .price = 65000.2,
                             .clientOrderId = QStringLiteral("cidlimit1"),
                             .extra = {{QStringLiteral("symbolMeta"), metaRow(market)}}});
    }

    void scriptPlacement(OrderMarketType, PlacementReply reply) override
    {
        m_socketLimited = false;
        const QString path = QStringLiteral("/api/v5/trade/order");
        switch (reply) {
        case PlacementReply::accepted:
            rest.route("POST", path, ScriptedHttpReply::json(payload(QStringLiteral("rest_trade_order.json"))));
            break;
        case PlacementReply::rejected:
            rest.route("POST", path, ScriptedHttpReply::json(placementRefusedForBalance()));
            break;
        case PlacementReply::lost:
        case PlacementReply::lostButPlaced:
            rest.route("POST", path, ScriptedHttpReply::drop());
            break;
        }
        rest.route("GET", path,
                   reply == PlacementReply::lostButPlaced
                       ? ScriptedHttpReply::json(orderDetailsOfTheTests("live"))
                       : ScriptedHttpReply::json(payload(QStringLiteral("rest_error_order_not_exist.json"))));
    }

    // OKX's documented refusals of a placement (error codes of the trade
    // class, https://www.okx.com/docs-v5/en/#error-code-rest-api-trade), each
    // payload the code and text that refusedAs() writes by hand into the
    // "sCode"/"sMsg" item of the documented place-order reply.
    QList<Refusal> definitiveRefusals(OrderMarketType) const override
    {
        return {
            {"51008 Order failed. Insufficient USDT margin in account",
             "OKX error: 51008 Order failed. Insufficient USDT margin in account",
             "OKX 错误: 51008 Order failed. Insufficient USDT margin in account"},
            {"51121 Order quantity must be a multiple of the lot size.",
             "OKX error: 51121 Order quantity must be a multiple of the lot size.",
             "OKX 错误: 51121 Order quantity must be a multiple of the lot size."},
            {"51020 Your order should meet or exceed the minimum order amount.",
             "OKX error: 51020 Your order should meet or exceed the minimum order amount.",
             "OKX 错误: 51020 Your order should meet or exceed the minimum order amount."},
        };
    }
    void scriptRefusal(OrderMarketType market, const Refusal &refusal) override
    {
        scriptPlacement(market, PlacementReply::rejected);
        const qsizetype space = refusal.payload.indexOf(QLatin1Char(' '));
        rest.route("POST", QStringLiteral("/api/v5/trade/order"),
                   ScriptedHttpReply::json(refusedAs(QStringLiteral("rest_trade_order.json"),
                                                     refusal.payload.left(space), refusal.payload.mid(space + 1))));
    }

    // Instruments as OKX lists them: spot to 8 decimals, a swap of 0.01 BTC contracts, both ticking at 0.01.
    std::optional<ExactAmounts> exactAmounts(OrderMarketType market) override
    {
        const bool spot = market == OrderMarketType::spot;
        const QVariantMap instrument = spot ? QVariantMap{{"symbol", "BTCUSDT"},
                                                          {"tickSz", "0.01"},
                                                          {"lotSz", "0.00000001"},
                                                          {"minSz", "0.00000001"}}
                                            : QVariantMap{{"symbol", "BTCUSDT"}, {"tickSz", "0.01"},
                                                          {"lotSz", "1"},        {"minSz", "1"},
                                                          {"ctVal", "0.01"},     {"ctValCcy", "BTC"}};
        OrderRequest::Changes changes;
        changes.quantity = spot ? 0.29 : 1234567.89;
        changes.price = 1234567.89;
        changes.extra = QVariantMap{{QStringLiteral("symbolMeta"), instrument}};
        return ExactAmounts{limitOrder(market).copyWith(changes), QStringLiteral("sz"),
                            spot ? QStringLiteral("0.29") : QStringLiteral("123456789"), QStringLiteral("px"),
                            QStringLiteral("1234567.89")};
    }
    QJsonObject lastPlacement(OrderMarketType) const override
    {
        const QList<RecordedHttpRequest> placements = requestsTo("POST", QStringLiteral("/api/v5/trade/order"));
        return placements.isEmpty() ? QJsonObject() : QJsonDocument::fromJson(placements.last().body).object();
    }

    // OKX's rate-limit answer on the swap trade socket (50011, its limit code
    // over HTTP too): OKX's 2 s window. OKX documents the socket's failed
    // order reply with a placeholder code ("5XXXX") and 50011 with its text
    // only in its error-code table: the reply here is the documented failure
    // with that code and text put in by hand.
    std::optional<SocketPause> orderSocketPause(OrderMarketType market) const override
    {
        if (market != OrderMarketType::futures)
            return std::nullopt;
        return SocketPause{"ws_order_error.json", 2'000,
                           "OKX is limiting requests: nothing is sent for 2 s. Try again after that.",
                           "OKX 正在限制请求频率：2 秒内不再发送请求，请稍后再试。"};
    }
    // Swap orders go on the trade socket once it is open and logged in: it is
    // opened here on a still clock, as for an amend.
    void scriptSocketPause(OrderMarketType market, const SocketPause &) override
    {
        openTradeSocket(market);
        m_socketPlacements = true;
        m_socketLimited = true;
    }

    // Both markets post to the same paths and send the same socket op: spot
    // orders trade in "cash". Orders over REST and over the trade socket count.
    int placementsReceived(OrderMarketType market) const override
    {
        const bool spot = market == OrderMarketType::spot;
        const auto rests =
            std::count_if(rest.requests().cbegin(), rest.requests().cend(), [&](const RecordedHttpRequest &request) {
                const bool placement = request.method == "POST"
                                       && (request.path == QLatin1String("/api/v5/trade/order")
                                           || request.path == QLatin1String("/api/v5/trade/order-algo"));
                return placement && request.body.contains(R"("tdMode":"cash")") == spot;
            });
        const auto frames = std::count_if(ws.frames().cbegin(), ws.frames().cend(), [&](const RecordedWsFrame &frame) {
            const QJsonObject args = frame.json().value("args").toArray().first().toObject();
            return isOp(frame, "order") && (args.value("tdMode").toString() == QLatin1String("cash")) == spot;
        });
        return static_cast<int>(rests + frames);
    }

    QVariantMap openOrderRow(OrderMarketType market) const override
    {
        return {{"symbol", market == OrderMarketType::spot ? "BTC-USDT" : "BTC-USDT-SWAP"},
                {"orderId", "312269865356374016"},
                {"clientOrderId", "cidlimit1"}};
    }

    void scriptCancel(OrderMarketType, CancelReply reply) override
    {
        const bool accepted = reply == CancelReply::accepted;
        m_cancelAccepted = accepted;
        m_cancelCut = reply;
        const QString path = QStringLiteral("/api/v5/trade/cancel-order");
        if (reply == CancelReply::cutAfterSend)
            rest.route("POST", path, ScriptedHttpReply::drop());
        else if (reply == CancelReply::silent)
            rest.route("POST", path, ScriptedHttpReply::stall());
        else
            rest.route("POST", path,
                       ScriptedHttpReply::json(accepted ? payload(QStringLiteral("rest_trade_cancel_order.json"))
                                                        : cancelRefused()));
        rest.route("GET", QStringLiteral("/api/v5/trade/order"),
                   ScriptedHttpReply::json(payload(QStringLiteral("rest_error_order_not_exist.json"))));
    }

    void scriptOrderRead(OrderMarketType, OrderRead read) override
    {
        rest.route("GET", QStringLiteral("/api/v5/trade/order"),
                   ScriptedHttpReply::json(read == OrderRead::open
                                               ? orderDetailsOfTheTests("live")
                                               : payload(QStringLiteral("rest_error_order_not_exist.json"))));
    }

    int orderReadsReceived(OrderMarketType) const override
    {
        return requestCount("GET", QStringLiteral("/api/v5/trade/order"));
    }

    // Spot cancels go over the trade socket; one left unanswered whose order
    // OKX still lists as live is cancelled once more over REST.
    bool cancelsAgainAfterOpenRead(OrderMarketType market) const override { return market == OrderMarketType::spot; }

    int cancelsReceived(OrderMarketType) const override
    {
        const auto socketCancels = std::count_if(ws.frames().cbegin(), ws.frames().cend(),
                                                 [](const RecordedWsFrame &frame) {
                                                     return isOp(frame, "cancel-order");
                                                 });
        return requestCount("POST", QStringLiteral("/api/v5/trade/cancel-order"))
               + requestCount("POST", QStringLiteral("/api/v5/trade/cancel-algos")) + static_cast<int>(socketCancels);
    }

    // Both markets amend over the trade socket; the record read back is orderDetailsOfTheTests("live").
    AmendRoute amendRoute(OrderMarketType) const override { return AmendRoute::inPlace; }
    double recordedPrice(OrderMarketType) const override { return 65000.2; }

    // A swap amend goes over the trade socket the order window opens (and logs
    // in) beforehand: it is opened here on a still clock, so the login is
    // answered in time.
    void scriptAmend(OrderMarketType market, AmendReply reply) override
    {
        m_amendCut = reply == AmendReply::cutAfterSend;
        openTradeSocket(market);
    }

    int amendsReceived(OrderMarketType) const override
    {
        const auto socketAmends = std::count_if(ws.frames().cbegin(), ws.frames().cend(),
                                                [](const RecordedWsFrame &frame) {
                                                    return isOp(frame, "amend-order");
                                                });
        return requestCount("POST", QStringLiteral("/api/v5/trade/amend-order")) + static_cast<int>(socketAmends);
    }

    void dropConnections() override
    {
        rest.dropConnections();
        const QStringList open = WebSocketService::to().keys();
        ws.dropAll();
        EXPECT_TRUE(testing_support::waitUntil([&] {
            return std::none_of(open.cbegin(), open.cend(),
                                [](const QString &key) { return WebSocketService::to().isConnected(key); });
        }));
    }

private:
    void openTradeSocket(OrderMarketType market)
    {
        if (market != OrderMarketType::futures || !m_futures)
            return;
        const OrderAccount account{platform(), SecretText(QStringLiteral("ConformanceKey1")),
                                   SecretText(QStringLiteral("secret-1")), SecretText(QStringLiteral("pass-1")),
                                   QStringLiteral("id:1")};
        testing_support::runTask(m_futures->warmupConnection(account, market));
    }

    // OKX's documented socket reply to the `order` frame, answering that
    // frame's "id": the placed order, or while limited the documented failure
    // with OKX's 50011 code and text.
    QJsonObject socketOrderReply(const RecordedWsFrame &frame) const
    {
        QJsonObject reply = payloadObject(m_socketLimited ? QStringLiteral("ws_order_error.json")
                                                          : QStringLiteral("ws_order.json"));
        reply.insert("id", frame.json().value("id"));
        if (m_socketLimited) {
            QJsonObject item = reply.value("data").toArray().first().toObject();
            item.insert("sCode", "50011");
            item.insert("sMsg", "Rate limit reached. Please refer to API documentation and throttle requests "
                                "accordingly.");
            reply.insert("data", QJsonArray{item});
        }
        return reply;
    }

    OkxService *m_okx = nullptr;
    bool m_socketPlacements = false; // the trade socket answers orders
    bool m_socketLimited = false;    // ... with OKX's rate-limit answer
    bool m_cancelAccepted = true;
    CancelReply m_cancelCut = CancelReply::accepted;
    bool m_amendCut = false;
    std::shared_ptr<OkxFuturesAdapter> m_futures;
};

} // namespace

INSTANTIATE_TYPED_TEST_SUITE_P(Okx, AdapterConformanceTest, OkxConformance);
