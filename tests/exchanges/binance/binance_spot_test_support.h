#pragma once

#include "core/orders/service/order_service.h"
#include "exchanges/binance/orders/binance_spot_adapter.h"
#include "tests/exchanges/binance/binance_test_support.h"

// A Binance spot account and orders on a BTCUSDT grid of lot step 0.001,
// tick 0.01 and a minimum order value of 5, against the harness; the spot
// order socket ("/ws-api/v3") points at the harness too.
namespace binance_test {

inline QVariantMap btcusdtSpotCatalogRow()
{
    return {{"platform", "Binance"},
            {"symbol", "BTCUSDT"},
            {"extra", QVariantMap{{"LOT_SIZE", QVariantMap{{"stepSize", "0.00100000"},
                                                           {"minQty", "0.00100000"},
                                                           {"maxQty", "9000.00000000"}}},
                                  {"MARKET_LOT_SIZE", QVariantMap{{"stepSize", "0.00100000"}}},
                                  {"PRICE_FILTER", QVariantMap{{"tickSize", "0.01000000"}}},
                                  {"NOTIONAL", QVariantMap{{"minNotional", "5.00000000"}}},
                                  {"quoteOrderQtyPrecision", 9}}}};
}

struct SpotOrder {
    OrderTypeKind type = OrderTypeKind::limit;
    OrderSide side = OrderSide::buy;
    double quantity = 0.5;
    OrderQuantityUnit unit = OrderQuantityUnit::base;
    std::optional<double> price = 100.0;
    std::optional<double> triggerPrice;
    std::optional<double> referencePrice;
    QString clientOrderId = QStringLiteral("cid-spot-1");
    QVariantMap extra;
    OrderMarketType market = OrderMarketType::spot;

    OrderRequest request() const
    {
        OrderRequest::Fields fields;
        fields.platform = QStringLiteral("Binance");
        fields.symbol = QStringLiteral("BTCUSDT");
        fields.marketType = market;
        fields.side = side;
        fields.type = type;
        fields.quantity = quantity;
        fields.quantityUnit = unit;
        fields.price = price;
        fields.triggerPrice = triggerPrice;
        fields.referencePrice = referencePrice;
        if (!clientOrderId.isEmpty())
            fields.clientOrderId = clientOrderId;
        fields.extra = extra;
        fields.extra.insert(QStringLiteral("symbolMeta"), btcusdtSpotCatalogRow());
        return OrderRequest(fields);
    }
};

// Points the spot order socket of Binance at the harness.
inline void redirectSpotOrderSocket(const FakeWsServer &ws)
{
    EXPECT_TRUE(TradePlatform::setEndpointOverride(QStringLiteral("Binance"), QStringLiteral("spot_order_ws"),
                                                   ws.url(QStringLiteral("/ws-api/v3"))));
}

class BinanceSpotHarness : public BinanceOrderHarness {
protected:
    void SetUp() override
    {
        BinanceOrderHarness::SetUp();
        redirectSpotOrderSocket(ws);
        rest.route("GET", QStringLiteral("/api/v3/time"),
                   ScriptedHttpReply::json(payload(QStringLiteral("rest_fapi_v1_time.json"))));
        orders = &ServiceLocator::instance().put<OrderService>(std::make_unique<OrderService>());
    }

    OrderResult submit(const SpotOrder &order) { return run(adapter.submitOrder(account(), order.request())); }

    QList<QVariantMap> spotRows() const { return orders->spotOpenOrders.value(); }

    BinanceSpotAdapter adapter;
    OrderService *orders = nullptr;
};

} // namespace binance_test
