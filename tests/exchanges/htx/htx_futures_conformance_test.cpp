// HTX futures in the adapter conformance suite: orders over the linear-swap
// trade socket after its login, unanswered ones looked for among the open
// orders and by "client_order_id", and REST cancels as HTX documents them.
#include "tests/exchanges/common/adapter_conformance_suite.h"
#include "tests/exchanges/htx/htx_conformance_support.h"
#include "tests/exchanges/htx/htx_futures_trade_venue.h"

#include "exchanges/htx/orders/htx_futures_adapter.h"

namespace {

using namespace htx_test;

const QString kCancelPath = QStringLiteral("/linear-swap-api/v1/swap_cross_cancel");

class HtxFuturesConformance final : public HtxConformanceBase {
public:
    HtxFuturesConformance()
    {
        routeSignedTo("POST", kCancelPath, [this] { return m_cancel; });
    }

    QList<OrderMarketType> markets() const override { return {OrderMarketType::futures}; }
    std::shared_ptr<OrderPlatformAdapter> createAdapter(OrderMarketType) override
    {
        return std::make_shared<HtxFuturesAdapter>(m_socket);
    }

    OrderRequest limitOrder(OrderMarketType) const override
    {
        OrderRequest::Fields fields;
        fields.platform = HtxService::platformName();
        fields.symbol = QStringLiteral("BTCUSDT");
        fields.marketType = OrderMarketType::futures;
        fields.type = OrderTypeKind::limit;
        fields.quantity = 0.029;
        fields.price = 65000.5;
        fields.clientOrderId = QStringLiteral("1734451200123");
        return OrderRequest(fields);
    }

    void scriptPlacement(OrderMarketType, PlacementReply reply) override
    {
        using Reply = HtxFuturesTradeVenue::Reply;
        m_venue.createReply = reply == PlacementReply::accepted   ? Reply::accept
                              : reply == PlacementReply::rejected ? Reply::refuse
                                                                  : Reply::silent;
        m_venue.refusal = QStringLiteral("ws_trade_create_cross_order_error.json");
        m_venue.refusalFields = {};
        m_venue.lookupFinds = reply == PlacementReply::lostButPlaced;
    }

    // HTX's documented USDT-margined swap refusals (error codes of
    // https://huobiapi.github.io/docs/usdt_swap/v1/en/#error-code), each in
    // the trade socket's reply frame of "ws_trade_create_cross_order_error.json".
    QList<Refusal> definitiveRefusals(OrderMarketType) const override
    {
        return {
            {"ws_trade_create_cross_order_error.json", "HTX error: 1047 Insufficient margin available.",
             "HTX 错误: 1047 Insufficient margin available."},
            {"ws_trade_create_cross_order_error_close_amount.json",
             "HTX error: 1048 Insufficient close amount available.",
             "HTX 错误: 1048 Insufficient close amount available."},
            {"ws_trade_create_cross_order_error_contract.json", "HTX error: 1014 This contract doesnt exist.",
             "HTX 错误: 1014 This contract doesnt exist."},
        };
    }
    void scriptRefusal(OrderMarketType market, const Refusal &refusal) override
    {
        scriptPlacement(market, PlacementReply::rejected);
        m_venue.refusal = refusal.payload;
    }

    // HTX's rate-limit answer on the linear-swap trade socket (1032, its
    // futures limit code over HTTP too): HTX's 3 s window. HTX lists 1032 and
    // its text in its error-code table only: the reply is its documented
    // refusal frame with them written in by hand.
    std::optional<SocketPause> orderSocketPause(OrderMarketType) const override
    {
        return SocketPause{"ws_trade_create_cross_order_error.json", 3'000,
                           "HTX is limiting requests: nothing is sent for 3 s. Try again after that.",
                           "HTX 正在限制请求频率：3 秒内不再发送请求，请稍后再试。"};
    }
    void scriptSocketPause(OrderMarketType market, const SocketPause &pause) override
    {
        scriptPlacement(market, PlacementReply::rejected);
        m_venue.refusal = pause.payload;
        m_venue.refusalFields = {{"err-code", 1032}, {"err-msg", "The number of access exceeded the limit."}};
    }

    int placementsReceived(OrderMarketType) const override
    {
        return static_cast<int>(m_venue.orderFrames().size()) + m_venue.restOrders();
    }

    // A contract of 0.01 ETH and a tick of 0.01 in the catalog: 1234567.89 ETH are 123456789 contracts.
    std::optional<ExactAmounts> exactAmounts(OrderMarketType market) override
    {
        config->futuresSymbolCatalog.mutate([](QList<QVariantMap> &rows) {
            rows.append({{"platform", "HTX"},
                         {"symbol", "ETHUSDT"},
                         {"mode", "USDT"},
                         {"extra", QVariantMap{{"contract_size", 0.01}, {"price_tick", 0.01}}}});
        });
        OrderRequest::Changes changes;
        changes.symbol = QStringLiteral("ETHUSDT");
        changes.quantity = 1234567.89;
        changes.price = 1234567.89;
        return ExactAmounts{limitOrder(market).copyWith(changes), QStringLiteral("volume"), QStringLiteral("123456789"),
                            QStringLiteral("price"), QStringLiteral("1234567.89")};
    }
    QJsonObject lastPlacement(OrderMarketType) const override
    {
        const QList<QJsonObject> frames = m_venue.orderFrames();
        return frames.isEmpty() ? QJsonObject() : frames.last().value("data").toObject();
    }

    QVariantMap openOrderRow(OrderMarketType) const override
    {
        return {{"platform", "HTX"},
                {"symbol", "BTCUSDT"},
                {"orderId", "784054331179072000"},
                {"clientOrderId", "1734451200123"},
                {"isAlgo", false},
                {"isTpSl", false}};
    }

    void scriptCancel(OrderMarketType, CancelReply reply) override
    {
        using Reply = HtxFuturesTradeVenue::Reply;
        m_venue.cancelNotFound = reply == CancelReply::notFound;
        m_venue.cancelReply = reply == CancelReply::cutAfterSend ? Reply::drop
                              : reply == CancelReply::silent     ? Reply::silent
                                                                 : Reply::accept;
        m_cancel = ScriptedHttpReply::json(reply == CancelReply::accepted ? htx_rows::crossCancelAccepted()
                                                                          : htx_rows::crossCancelNotFound());
    }

    // HTX cancels asynchronously: an order read open right after may still go.
    bool openReadSettlesCancel(OrderMarketType) const override { return false; }

    int cancelsReceived(OrderMarketType) const override
    {
        return static_cast<int>(m_venue.cancelFrames().size()) + requestCount("POST", kCancelPath);
    }

    // The open order's record comes from "swap_cross_order_info".
    void scriptOrderRead(OrderMarketType, OrderRead read) override { m_venue.lookupFinds = read == OrderRead::open; }

    int orderReadsReceived(OrderMarketType) const override
    {
        return requestCount("POST", QStringLiteral("/linear-swap-api/v1/swap_cross_order_info"));
    }

private:
    ScriptedHttpReply m_cancel = ScriptedHttpReply::stall();
    std::shared_ptr<HtxTradeSocket> m_socket = std::make_shared<HtxTradeSocket>();
    // The suite's accounts carry "ConformanceKey1" and "secret-1".
    HtxFuturesTradeVenue m_venue{rest, ws, QStringLiteral("ConformanceKey1"), QStringLiteral("secret-1")};
};

} // namespace

INSTANTIATE_TYPED_TEST_SUITE_P(HtxFutures, AdapterConformanceTest, HtxFuturesConformance);
