// Binance futures in the adapter conformance suite: orders over the order
// socket, lookups by client id over REST and cancels as Binance documents them.
#include "tests/exchanges/binance/binance_conformance_support.h"
#include "tests/exchanges/binance/binance_futures_test_support.h"
#include "tests/exchanges/common/adapter_conformance_suite.h"

#include <QTimer>

namespace {

using namespace binance_test;

class BinanceFuturesConformance final : public BinanceConformanceBase {
public:
    BinanceFuturesConformance()
    {
        // One responder that answers as currently scripted; a silent placement gets no reply.
        ws.addResponder([this](const RecordedWsFrame &frame) {
            const QString name = method(frame);
            if (name == QLatin1String("order.place") && !m_placementReply.isEmpty())
                return QList{replyTo(frame, m_placementReply)};
            if (name == QLatin1String("order.modify")) {
                // The modify arrived; the connection breaks off before an answer, or none comes.
                if (m_amendCut)
                    QTimer::singleShot(0, [this, connection = frame.connection] { ws.drop(connection); });
                return QList<ScriptedWsFrame>();
            }
            if (name == QLatin1String("order.cancel") && m_cancelCut) {
                // The cancel arrived; the connection breaks off before an answer.
                QTimer::singleShot(0, [this, connection = frame.connection] { ws.drop(connection); });
                return QList<ScriptedWsFrame>();
            }
            if (name == QLatin1String("order.cancel") && !m_cancelReply.isEmpty())
                return QList{replyTo(frame, m_cancelReply)};
            return QList<ScriptedWsFrame>();
        });
    }

    QList<OrderMarketType> markets() const override { return {OrderMarketType::futures}; }
    std::shared_ptr<OrderPlatformAdapter> createAdapter(OrderMarketType) override
    {
        return std::make_shared<BinanceFuturesAdapter>();
    }
    OrderRequest limitOrder(OrderMarketType) const override { return FuturesOrder{}.request(); }

    void scriptPlacement(OrderMarketType, PlacementReply reply) override
    {
        m_placementReply = reply == PlacementReply::accepted   ? payloadObject(QStringLiteral("ws_order_place.json"))
                           : reply == PlacementReply::rejected ? socketMarginInsufficient()
                                                               : QJsonObject();
        const bool found = reply == PlacementReply::lostButPlaced;
        rest.route("GET", QStringLiteral("/fapi/v1/order"),
                   found ? ScriptedHttpReply::json(futuresLimitOrderOfTheTests())
                         : ScriptedHttpReply::json(orderNotFound(), 400));
    }

    // Binance's refusals (USDⓈ-M futures error codes,
    // https://developers.binance.com/docs/derivatives/usds-margined-futures/error-code),
    // each code and its words written into the WebSocket API's documented
    // error reply. -1100 stays out: an order the socket refuses for its
    // characters goes over REST.
    QList<Refusal> definitiveRefusals(OrderMarketType) const override
    {
        return {
            {"-2019 Margin is insufficient.", "Binance error: Margin is insufficient.",
             "Binance 错误: Margin is insufficient."},
            {"-2022 ReduceOnly Order is rejected.", "Binance error: ReduceOnly Order is rejected.",
             "Binance 错误: ReduceOnly Order is rejected."},
            {"-2025 Reach max open order limit.", "Binance error: Reach max open order limit.",
             "Binance 错误: Reach max open order limit."},
        };
    }
    void scriptRefusal(OrderMarketType market, const Refusal &refusal) override
    {
        scriptPlacement(market, PlacementReply::rejected);
        m_placementReply = socketRefusal(refusal.payload);
    }

    // Binance's documented ban on the WebSocket API (status 418, retryAfter
    // 1659146400000 beside serverTime 1659142907531: 3492469 ms, shown as
    // 3493 s).
    std::optional<SocketPause> orderSocketPause(OrderMarketType) const override
    {
        return SocketPause{"ws_error_ip_banned.json", 3'492'469,
                           "Binance has blocked this address for too many requests: nothing is sent for 3493 s.",
                           "Binance 因请求过多已暂时封禁本机地址：3493 秒内不再发送请求。"};
    }
    void scriptSocketPause(OrderMarketType market, const SocketPause &pause) override
    {
        scriptPlacement(market, PlacementReply::rejected);
        m_placementReply = payloadObject(pause.payload);
    }

    int placementsReceived(OrderMarketType) const override
    {
        return framesWithMethod(QStringLiteral("order.place")) + framesWithMethod(QStringLiteral("algoOrder.place"))
               + requestCount("POST", QStringLiteral("/fapi/v1/order"))
               + requestCount("POST", QStringLiteral("/fapi/v1/algoOrder"));
    }

    QVariantMap openOrderRow(OrderMarketType) const override
    {
        return {{"symbol", "BTCUSDT"}, {"orderId", 325078477}, {"clientOrderId", "cid-limit-1"}};
    }

    void scriptCancel(OrderMarketType, CancelReply reply) override
    {
        m_cancelCut = reply == CancelReply::cutAfterSend;
        m_cancelReply = reply == CancelReply::accepted   ? futuresCancelReplyOfTheTests()
                        : reply == CancelReply::notFound ? socketUnknownOrder()
                                                         : QJsonObject();
    }

    void scriptOrderRead(OrderMarketType, OrderRead read) override
    {
        rest.route("GET", QStringLiteral("/fapi/v1/order"),
                   read == OrderRead::open ? ScriptedHttpReply::json(futuresLimitOrderOfTheTests())
                                           : ScriptedHttpReply::json(orderNotFound(), 400));
    }

    int orderReadsReceived(OrderMarketType) const override
    {
        return requestCount("GET", QStringLiteral("/fapi/v1/order"));
    }

    int cancelsReceived(OrderMarketType) const override
    {
        return framesWithMethod(QStringLiteral("order.cancel"))
               + requestCount("DELETE", QStringLiteral("/fapi/v1/order"));
    }

    // A limit order is modified in place ("order.modify"); the record read back is the tests' limit order
    // (futuresLimitOrderOfTheTests()).
    AmendRoute amendRoute(OrderMarketType) const override { return AmendRoute::inPlace; }
    double recordedPrice(OrderMarketType) const override { return 65000.5; }
    void scriptAmend(OrderMarketType, AmendReply reply) override { m_amendCut = reply == AmendReply::cutAfterSend; }
    int amendsReceived(OrderMarketType) const override
    {
        return framesWithMethod(QStringLiteral("order.modify")) + requestCount("PUT", QStringLiteral("/fapi/v1/order"));
    }

private:
    bool m_amendCut = false;
    QJsonObject m_placementReply;
    QJsonObject m_cancelReply;
    bool m_cancelCut = false;
};

} // namespace

INSTANTIATE_TYPED_TEST_SUITE_P(Binance, AdapterConformanceTest, BinanceFuturesConformance);
