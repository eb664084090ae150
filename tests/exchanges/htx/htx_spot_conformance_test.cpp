// HTX spot in the adapter conformance suite: orders as "create-order" over the
// authenticated trade socket, unanswered ones looked up by client order id
// over REST, cancels as "cancel" on the same socket.
#include "tests/exchanges/common/adapter_conformance_suite.h"
#include "tests/exchanges/htx/htx_conformance_support.h"
#include "tests/exchanges/htx/htx_spot_trade_venue.h"

#include "exchanges/htx/orders/htx_spot_adapter.h"

namespace {

using namespace htx_test;

class HtxSpotConformance final : public HtxConformanceBase {
public:
    QList<OrderMarketType> markets() const override { return {OrderMarketType::spot}; }
    std::shared_ptr<OrderPlatformAdapter> createAdapter(OrderMarketType) override
    {
        return std::make_shared<HtxSpotAdapter>(m_socket);
    }

    OrderRequest limitOrder(OrderMarketType) const override
    {
        OrderRequest::Fields fields;
        fields.platform = HtxService::platformName();
        fields.symbol = QStringLiteral("BTCUSDT");
        fields.marketType = OrderMarketType::spot;
        fields.type = OrderTypeKind::limit;
        fields.quantity = 0.02;
        fields.price = 65000.5;
        fields.clientOrderId = QStringLiteral("1734451200123");
        return OrderRequest(fields);
    }

    void scriptPlacement(OrderMarketType, PlacementReply reply) override
    {
        using Reply = HtxSpotTradeVenue::Reply;
        m_venue.createReply = reply == PlacementReply::accepted   ? Reply::accept
                              : reply == PlacementReply::rejected ? Reply::refuse
                                                                  : Reply::silent;
        m_venue.refusal = QStringLiteral("ws_trade_create_order_insufficient.json");
        m_venue.refusalFields = {};
        m_venue.lookupFinds = reply == PlacementReply::lostButPlaced;
    }

    // HTX's documented spot refusals (the "err-code" names of
    // https://huobiapi.github.io/docs/spot/v1/en/#errors-2 and its FAQ on
    // order amounts), each put by hand in the trade socket's "create-order"
    // reply frame of "ws_trade_create_order_insufficient.json".
    QList<Refusal> definitiveRefusals(OrderMarketType) const override
    {
        return {
            {"ws_trade_create_order_insufficient.json",
             "HTX error: 1003 account-frozen-balance-insufficient-error: trade account balance is not enough, left: "
             "`0.0010`",
             "HTX 错误: 1003 account-frozen-balance-insufficient-error: trade account balance is not enough, left: "
             "`0.0010`"},
            {"ws_trade_create_order_value_min.json",
             "HTX error: 1003 order-value-min-error: Order total cannot be lower than: 5 USDT",
             "HTX 错误: 1003 order-value-min-error: Order total cannot be lower than: 5 USDT"},
            {"ws_trade_create_order_limit_amount_min.json",
             "HTX error: 1003 order-limitorder-amount-min-error: limit order amount error, min: `0.0001`",
             "HTX 错误: 1003 order-limitorder-amount-min-error: limit order amount error, min: `0.0001`"},
        };
    }
    void scriptRefusal(OrderMarketType market, const Refusal &refusal) override
    {
        scriptPlacement(market, PlacementReply::rejected);
        m_venue.refusal = refusal.payload;
    }

    // HTX's rate-limit answer on the spot trade socket ("too-many-request",
    // its spot limit code over HTTP too): HTX's 3 s window. HTX documents no
    // such socket reply: it is the documented "create-order" refusal frame
    // with that code and its text written in by hand.
    std::optional<SocketPause> orderSocketPause(OrderMarketType) const override
    {
        return SocketPause{"ws_trade_create_order_insufficient.json", 3'000,
                           "HTX is limiting requests: nothing is sent for 3 s. Try again after that.",
                           "HTX 正在限制请求频率：3 秒内不再发送请求，请稍后再试。"};
    }
    void scriptSocketPause(OrderMarketType market, const SocketPause &pause) override
    {
        scriptPlacement(market, PlacementReply::rejected);
        m_venue.refusal = pause.payload;
        m_venue.refusalFields = {{"code", "too-many-request"}, {"message", "Too many requests"}};
    }

    int placementsReceived(OrderMarketType) const override { return m_venue.orders(); }

    // A pair quoted to 8 amount and 2 price decimals in the catalog.
    std::optional<ExactAmounts> exactAmounts(OrderMarketType market) override
    {
        config->spotSymbolCatalog.mutate([](QList<QVariantMap> &rows) {
            rows.append(
                {{"platform", "HTX"},
                 {"symbol", "ETHUSDT"},
                 {"extra", QVariantMap{{"amount-precision", 8}, {"price-precision", 2}, {"value-precision", 8}}}});
        });
        OrderRequest::Changes changes;
        changes.symbol = QStringLiteral("ETHUSDT");
        changes.quantity = 0.29;
        changes.price = 1234567.89;
        return ExactAmounts{limitOrder(market).copyWith(changes), QStringLiteral("amount"), QStringLiteral("0.29"),
                            QStringLiteral("price"), QStringLiteral("1234567.89")};
    }
    QJsonObject lastPlacement(OrderMarketType) const override
    {
        const QList<QJsonObject> frames = m_venue.framesWithCh(QStringLiteral("create-order"));
        return frames.isEmpty() ? QJsonObject() : frames.last().value("params").toObject();
    }

    QVariantMap openOrderRow(OrderMarketType) const override
    {
        return {{"platform", "HTX"},
                {"symbol", "BTCUSDT"},
                {"orderId", "1180298630694853"},
                {"clientOrderId", "1734451200123"}};
    }

    void scriptCancel(OrderMarketType, CancelReply reply) override
    {
        using Reply = HtxSpotTradeVenue::Reply;
        m_venue.cancelNotFound = reply == CancelReply::notFound;
        m_venue.cancelReply = reply == CancelReply::cutAfterSend ? Reply::drop
                              : reply == CancelReply::silent     ? Reply::silent
                                                                 : Reply::accept;
    }

    int cancelsReceived(OrderMarketType) const override { return m_venue.cancels(); }

    // The open order's record comes from the lookup by client order id.
    void scriptOrderRead(OrderMarketType, OrderRead read) override { m_venue.lookupFinds = read == OrderRead::open; }
    int orderReadsReceived(OrderMarketType) const override { return m_venue.lookups(); }

private:
    std::shared_ptr<HtxTradeSocket> m_socket = std::make_shared<HtxTradeSocket>();
    // The suite's accounts carry "ConformanceKey1" and "secret-1".
    HtxSpotTradeVenue m_venue{rest, ws, QStringLiteral("ConformanceKey1"), QStringLiteral("secret-1")};
};

} // namespace

INSTANTIATE_TYPED_TEST_SUITE_P(HtxSpot, AdapterConformanceTest, HtxSpotConformance);
