// HTX coin-margined swaps in the adapter conformance suite: orders placed over
// REST at "/swap-api/v1/swap_order", unanswered ones looked up by
// "client_order_id" at "/swap-api/v1/swap_order_info", cancels at
// "/swap-api/v1/swap_cancel".
#include "tests/exchanges/common/adapter_conformance_suite.h"
#include "tests/exchanges/htx/htx_conformance_support.h"
#include "tests/exchanges/htx/htx_documented_rows.h"

#include "exchanges/htx/orders/htx_futures_adapter.h"

#include <QJsonDocument>

namespace {

using namespace htx_test;

const QString kOrderPath = QStringLiteral("/swap-api/v1/swap_order");
const QString kOrderInfoPath = QStringLiteral("/swap-api/v1/swap_order_info");
const QString kCancelPath = QStringLiteral("/swap-api/v1/swap_cancel");

class HtxCoinFuturesConformance final : public HtxConformanceBase {
public:
    HtxCoinFuturesConformance()
    {
        config->futuresSymbolCatalog.set({{{"platform", "HTX"},
                                           {"symbol", "BTCUSD"},
                                           {"mode", "COIN"},
                                           {"extra", QVariantMap{{"contract_size", 100}, {"price_tick", 0.1}}}}});
        routeSignedTo("POST", kOrderPath, [this] { return m_place; });
        routeSignedTo("POST", kOrderInfoPath, [this] {
            return ScriptedHttpReply::json(
                m_lookupFinds ? htx_rows::coinOrderInfoOfTheTests()
                              : payload(QStringLiteral("rest_linear_swap_cross_order_info_not_exist.json")));
        });
        routeSignedTo("POST", kCancelPath, [this] { return m_cancel; });
    }

    QList<OrderMarketType> markets() const override { return {OrderMarketType::futures}; }
    std::shared_ptr<OrderPlatformAdapter> createAdapter(OrderMarketType) override
    {
        return std::make_shared<HtxFuturesAdapter>(std::make_shared<HtxTradeSocket>());
    }

    OrderRequest limitOrder(OrderMarketType) const override
    {
        OrderRequest::Fields fields;
        fields.platform = HtxService::platformName();
        fields.symbol = QStringLiteral("BTCUSD");
        fields.mode = QStringLiteral("COIN-M");
        fields.marketType = OrderMarketType::futures;
        fields.type = OrderTypeKind::limit;
        fields.quantity = 0.02; // 13 contracts of 100 USD at 65000.5
        fields.price = 65000.5;
        fields.clientOrderId = QStringLiteral("1734451200123");
        return OrderRequest(fields);
    }

    void scriptPlacement(OrderMarketType, PlacementReply reply) override
    {
        m_lookupFinds = reply == PlacementReply::lostButPlaced;
        switch (reply) {
        case PlacementReply::accepted:
            m_place = ScriptedHttpReply::json(payload(QStringLiteral("rest_swap_order.json")));
            break;
        case PlacementReply::rejected:
            m_place = ScriptedHttpReply::json(
                payload(QStringLiteral("rest_linear_swap_cross_order_error_margin.json")));
            break;
        default:
            m_place = ScriptedHttpReply::drop();
            break;
        }
    }

    // HTX's documented coin-margined swap refusals (error codes of
    // https://huobiapi.github.io/docs/coin_margined_swap/v1/en/#error-code),
    // each as the REST order reply.
    QList<Refusal> definitiveRefusals(OrderMarketType) const override
    {
        return {
            {"rest_linear_swap_cross_order_error_margin.json", "HTX error: 1047 Insufficient margin available.",
             "HTX 错误: 1047 Insufficient margin available."},
            {"rest_swap_order_error_close_amount.json", "HTX error: 1048 Insufficient close amount available.",
             "HTX 错误: 1048 Insufficient close amount available."},
            {"rest_linear_swap_error_contract_required.json", "HTX error: 1014 This contract doesnt exist.",
             "HTX 错误: 1014 This contract doesnt exist."},
        };
    }
    void scriptRefusal(OrderMarketType, const Refusal &refusal) override
    {
        m_lookupFinds = false;
        m_place = ScriptedHttpReply::json(payload(refusal.payload));
    }

    // A contract of 10 USD and a tick of 0.01 in the catalog: 1000 ETH at
    // 1234567.89 USD are 123456789 contracts.
    std::optional<ExactAmounts> exactAmounts(OrderMarketType market) override
    {
        config->futuresSymbolCatalog.mutate([](QList<QVariantMap> &rows) {
            rows.append({{"platform", "HTX"},
                         {"symbol", "ETHUSD"},
                         {"mode", "COIN"},
                         {"extra", QVariantMap{{"contract_size", 10}, {"price_tick", 0.01}}}});
        });
        OrderRequest::Changes changes;
        changes.symbol = QStringLiteral("ETHUSD");
        changes.quantity = 1000;
        changes.price = 1234567.89;
        return ExactAmounts{limitOrder(market).copyWith(changes), QStringLiteral("volume"), QStringLiteral("123456789"),
                            QStringLiteral("price"), QStringLiteral("1234567.89")};
    }
    QJsonObject lastPlacement(OrderMarketType) const override
    {
        const QList<RecordedHttpRequest> placements = requestsTo("POST", kOrderPath);
        return placements.isEmpty() ? QJsonObject() : QJsonDocument::fromJson(placements.last().body).object();
    }

    int placementsReceived(OrderMarketType) const override { return requestCount("POST", kOrderPath); }

    QVariantMap openOrderRow(OrderMarketType) const override
    {
        return {{"platform", "HTX"},
                {"symbol", "BTC-USD"},
                {"orderId", "633766664829804544"},
                {"clientOrderId", "1734451200123"},
                {"isAlgo", false},
                {"isTpSl", false}};
    }

    void scriptCancel(OrderMarketType, CancelReply reply) override
    {
        switch (reply) {
        case CancelReply::accepted:
            m_cancel = ScriptedHttpReply::json(htx_rows::coinCancelAccepted());
            break;
        case CancelReply::notFound:
            m_cancel = ScriptedHttpReply::json(htx_rows::coinCancelNotFound());
            break;
        case CancelReply::cutAfterSend:
            m_cancel = ScriptedHttpReply::drop();
            break;
        case CancelReply::silent:
            m_cancel = ScriptedHttpReply::stall();
            break;
        }
    }

    // HTX cancels asynchronously: an order read open right after may still go.
    bool openReadSettlesCancel(OrderMarketType) const override { return false; }

    int cancelsReceived(OrderMarketType) const override { return requestCount("POST", kCancelPath); }

    void scriptOrderRead(OrderMarketType, OrderRead read) override { m_lookupFinds = read == OrderRead::open; }
    int orderReadsReceived(OrderMarketType) const override { return requestCount("POST", kOrderInfoPath); }

private:
    ScriptedHttpReply m_place = ScriptedHttpReply::stall();
    ScriptedHttpReply m_cancel = ScriptedHttpReply::stall();
    bool m_lookupFinds = false;
};

} // namespace

INSTANTIATE_TYPED_TEST_SUITE_P(HtxCoinFutures, AdapterConformanceTest, HtxCoinFuturesConformance);
