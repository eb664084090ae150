// Bybit spot and futures in the adapter conformance suite: orders over the
// trade socket after its login, lookups by "orderLinkId" over REST, cancels
// as "order.cancel".
#include "exchanges/bybit/orders/bybit_futures_adapter.h"
#include "exchanges/bybit/orders/bybit_spot_adapter.h"
#include "tests/exchanges/bybit/bybit_trade_test_support.h"
#include "tests/exchanges/common/adapter_conformance_suite.h"

namespace {

using namespace bybit_test;

class BybitFuturesConformance final : public ExchangeConformanceFixture {
public:
    BybitFuturesConformance()
    {
        EXPECT_TRUE(startLoopback(ByBitService::platformName()));
        m_bybit = registerService<ByBitService>();
    }

    QString platform() const override { return ByBitService::platformName(); }
    QList<OrderMarketType> markets() const override { return {OrderMarketType::futures, OrderMarketType::spot}; }
    std::shared_ptr<OrderPlatformAdapter> createAdapter(OrderMarketType market) override
    {
        // Both adapters share one trade socket, as they do in the application.
        if (market == OrderMarketType::spot)
            return std::make_shared<BybitSpotAdapter>(m_tradeSocket);
        return std::make_shared<BybitFuturesAdapter>(m_tradeSocket);
    }
    TradePlatformService &service() override { return *m_bybit; }

    OrderRequest limitOrder(OrderMarketType market) const override
    {
        return OrderRequest({.platform = QStringLiteral("ByBit"),
                             .symbol = QStringLiteral("BTCUSDT"),
                             .marketType = market,
                             .side = OrderSide::buy,
                             .type = OrderTypeKind::limit,
                             .quantity = 0.01,
                             .price = 65000.0,
                             .clientOrderId = QStringLiteral("cid-limit-1"),
                             .mode = QStringLiteral("USDT")});
    }

    void scriptPlacement(OrderMarketType, PlacementReply reply) override
    {
        using Reply = BybitTradeVenue::Reply;
        m_venue.createReply = reply == PlacementReply::accepted   ? Reply::accept
                              : reply == PlacementReply::rejected ? Reply::refuse
                                                                  : Reply::silent;
        m_venue.refusal = tradeSocketBalanceRefusal();
        m_venue.lookupFinds(reply == PlacementReply::lostButPlaced);
    }

    // Bybit's documented refusals (https://bybit-exchange.github.io/docs/v5/error:
    // "UTA" codes for derivatives, "Spot Trade" codes for spot), each payload
    // the code and text of that table, which tradeSocketRefusal() writes by
    // hand into the trade socket's documented "order.create" reply.
    QList<Refusal> definitiveRefusals(OrderMarketType market) const override
    {
        if (market == OrderMarketType::spot)
            return {
                {"170131 Balance insufficient", "Bybit error: 170131 Balance insufficient",
                 "Bybit 错误: 170131 Balance insufficient"},
                {"170136 Order quantity lower than the minimum.",
                 "Bybit error: 170136 Order quantity lower than the minimum.",
                 "Bybit 错误: 170136 Order quantity lower than the minimum."},
                {"170140 Order value exceeded lower limit", "Bybit error: 170140 Order value exceeded lower limit",
                 "Bybit 错误: 170140 Order value exceeded lower limit"},
            };
        return {
            {"110007 Available balance is insufficient", "Bybit error: 110007 Available balance is insufficient",
             "Bybit 错误: 110007 Available balance is insufficient"},
            {"110017 Reduce-only rule not satisfied", "Bybit error: 110017 Reduce-only rule not satisfied",
             "Bybit 错误: 110017 Reduce-only rule not satisfied"},
            {"110094 Order notional value below the lower limit",
             "Bybit error: 110094 Order notional value below the lower limit",
             "Bybit 错误: 110094 Order notional value below the lower limit"},
        };
    }
    void scriptRefusal(OrderMarketType market, const Refusal &refusal) override
    {
        scriptPlacement(market, PlacementReply::rejected);
        const qsizetype space = refusal.payload.indexOf(QLatin1Char(' '));
        m_venue.refusal = tradeSocketRefusal(refusal.payload.left(space).toInt(), refusal.payload.mid(space + 1));
    }

    // Bybit's limit answer on the trade socket (retCode 10006), paused until
    // the reset its header names, measured against the header's Timenow.
    // Bybit documents the trade socket's reply header but no 10006 reply, so
    // this one is its documented refusal with retCode 10006, "Too many
    // visits!" and a reset 3 s after its Timenow, written here by hand.
    std::optional<SocketPause> orderSocketPause(OrderMarketType) const override
    {
        return SocketPause{"10006 Too many visits!", 3'000,
                           "ByBit is limiting requests: nothing is sent for 3 s. Try again after that.",
                           "ByBit 正在限制请求频率：3 秒内不再发送请求，请稍后再试。"};
    }
    void scriptSocketPause(OrderMarketType market, const SocketPause &pause) override
    {
        QJsonObject limited = tradeSocketRefusal(10006, QStringLiteral("Too many visits!"));
        QJsonObject header = limited.value("header").toObject();
        header.insert("X-Bapi-Limit-Reset-Timestamp", "1711001598209"); // Timenow 1711001595209 + 3 s
        limited.insert("header", header);
        scriptPlacement(market, PlacementReply::rejected);
        m_venue.refusal = limited;
    }

    // Instruments as Bybit lists them: a quantity step of 0.00000001 and a tick of 0.01.
    std::optional<ExactAmounts> exactAmounts(OrderMarketType market) override
    {
        const QVariantMap instrument{{"symbol", "BTCUSDT"},
                                     {"extra",
                                      QVariantMap{{"lotSizeFilter", QVariantMap{{"qtyStep", "0.00000001"},
                                                                                {"basePrecision", "0.00000001"},
                                                                                {"minOrderQty", "0.00000001"}}},
                                                  {"priceFilter", QVariantMap{{"tickSize", "0.01"}}}}}};
        OrderRequest::Changes changes;
        changes.quantity = 0.29;
        changes.price = 1234567.89;
        QVariantMap extra = limitOrder(market).extra();
        extra.insert(QStringLiteral("symbolMeta"), instrument);
        changes.extra = extra;
        return ExactAmounts{limitOrder(market).copyWith(changes), QStringLiteral("qty"), QStringLiteral("0.29"),
                            QStringLiteral("price"), QStringLiteral("1234567.89")};
    }
    // Over the trade socket ("order.create" and its order argument) or REST.
    QJsonObject lastPlacement(OrderMarketType market) const override
    {
        const QList<QJsonObject> frames = m_venue.framesWithOp(QStringLiteral("order.create"));
        for (auto it = frames.crbegin(); it != frames.crend(); ++it) {
            const QJsonObject order = it->value("args").toArray()[0].toObject();
            if ((order.value("category").toString() == QLatin1String("spot")) == (market == OrderMarketType::spot))
                return order;
        }
        return {};
    }

    int placementsReceived(OrderMarketType market) const override
    {
        return countOf(market, QStringLiteral("order.create"), QStringLiteral("/v5/order/create"));
    }

    QVariantMap openOrderRow(OrderMarketType market) const override
    {
        QVariantMap row{{"symbol", "BTCUSDT"},
                        {"orderId", "c6f055d9-7f21-4079-913d-e6523a9cfffa"},
                        {"clientOrderId", "linear-004"}};
        if (market == OrderMarketType::futures)
            row.insert("productType", "LINEAR");
        return row;
    }

    void scriptCancel(OrderMarketType, CancelReply reply) override
    {
        using Reply = BybitTradeVenue::Reply;
        m_venue.cancelNotFound = reply == CancelReply::notFound;
        m_venue.cancelReply = reply == CancelReply::cutAfterSend ? Reply::drop
                              : reply == CancelReply::silent     ? Reply::silent
                                                                 : Reply::accept;
    }

    // The open order's record comes from "/v5/order/realtime" (then "/v5/order/history").
    void scriptOrderRead(OrderMarketType, OrderRead read) override { m_venue.lookupFinds(read == OrderRead::open); }

    int orderReadsReceived(OrderMarketType) const override
    {
        return m_venue.requestsTo(QStringLiteral("/v5/order/realtime"))
               + m_venue.requestsTo(QStringLiteral("/v5/order/history"));
    }

    int cancelsReceived(OrderMarketType market) const override
    {
        return countOf(market, QStringLiteral("order.cancel"), QStringLiteral("/v5/order/cancel"));
    }

    // A spot order is amended in place over REST; a futures drag cancels over
    // the trade socket and places anew.
    AmendRoute amendRoute(OrderMarketType market) const override
    {
        return market == OrderMarketType::spot ? AmendRoute::inPlace : AmendRoute::cancelThenPlace;
    }

    // The price of "rest_order_realtime.json".
    double recordedPrice(OrderMarketType market) const override
    {
        return market == OrderMarketType::spot ? 1600.0 : ExchangeConformanceFixture::recordedPrice(market);
    }

    void scriptAmend(OrderMarketType market, AmendReply reply) override
    {
        if (market == OrderMarketType::futures) {
            ExchangeConformanceFixture::scriptAmend(market, reply);
            return;
        }
        rest.route("POST", QStringLiteral("/v5/order/amend"),
                   reply == AmendReply::cutAfterSend ? ScriptedHttpReply::drop() : ScriptedHttpReply::stall());
    }

    int amendsReceived(OrderMarketType market) const override
    {
        if (market == OrderMarketType::futures)
            return ExchangeConformanceFixture::amendsReceived(market);
        return countOf(market, QStringLiteral("order.amend"), QStringLiteral("/v5/order/amend"));
    }

    void dropConnections() override
    {
        const QStringList open = WebSocketService::to().keys();
        ws.dropAll();
        EXPECT_TRUE(testing_support::waitUntil([&] {
            return std::none_of(open.cbegin(), open.cend(),
                                [](const QString &key) { return WebSocketService::to().isConnected(key); });
        }));
    }

private:
    // Requests of one market (spot orders carry category "spot"), on the socket and over REST.
    int countOf(OrderMarketType market, const QString &op, const QString &path) const
    {
        const auto ofMarket = [market](const QJsonObject &order) {
            return (order.value("category").toString() == QLatin1String("spot")) == (market == OrderMarketType::spot);
        };
        int count = 0;
        for (const QJsonObject &frame : m_venue.framesWithOp(op))
            count += ofMarket(frame.value("args").toArray()[0].toObject()) ? 1 : 0;
        for (const RecordedHttpRequest &request : rest.requests())
            count += request.path == path && ofMarket(QJsonDocument::fromJson(request.body).object()) ? 1 : 0;
        return count;
    }

    std::shared_ptr<BybitTradeSocket> m_tradeSocket = std::make_shared<BybitTradeSocket>();
    ByBitService *m_bybit = nullptr;
    // The suite's accounts carry "ConformanceKey1" and "secret-1".
    BybitTradeVenue m_venue{rest, ws, QStringLiteral("ConformanceKey1"), QStringLiteral("secret-1")};
};

} // namespace

INSTANTIATE_TYPED_TEST_SUITE_P(Bybit, AdapterConformanceTest, BybitFuturesConformance);
