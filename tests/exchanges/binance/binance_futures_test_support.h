#pragma once

#include "exchanges/binance/orders/binance_futures_adapter.h"
#include "tests/exchanges/binance/binance_test_support.h"

// A Binance futures account and orders on a BTCUSDT grid of lot step 0.001,
// market lot step 0.01 and tick 0.1, against the harness.
namespace binance_test {

inline QVariantMap btcusdtCatalogRow()
{
    return {{"platform", "Binance"},
            {"symbol", "BTCUSDT"},
            {"extra", QVariantMap{{"LOT_SIZE", QVariantMap{{"stepSize", "0.001"}}},
                                  {"MARKET_LOT_SIZE", QVariantMap{{"stepSize", "0.01"}}},
                                  {"PRICE_FILTER", QVariantMap{{"tickSize", "0.10"}}}}}};
}

struct FuturesOrder {
    OrderTypeKind type = OrderTypeKind::limit;
    OrderSide side = OrderSide::buy;
    double quantity = 0.0299;
    std::optional<double> price = 65000.57;
    std::optional<double> triggerPrice;
    std::optional<bool> reduceOnly;
    QString clientOrderId = QStringLiteral("cid-limit-1");
    QVariantMap extra;
    OrderMarketType market = OrderMarketType::futures;

    OrderRequest request() const
    {
        OrderRequest::Fields fields;
        fields.platform = QStringLiteral("Binance");
        fields.symbol = QStringLiteral("BTCUSDT");
        fields.marketType = market;
        fields.side = side;
        fields.type = type;
        fields.quantity = quantity;
        fields.price = price;
        fields.triggerPrice = triggerPrice;
        fields.reduceOnly = reduceOnly;
        if (!clientOrderId.isEmpty())
            fields.clientOrderId = clientOrderId;
        fields.extra = extra;
        fields.extra.insert(QStringLiteral("symbolMeta"), btcusdtCatalogRow());
        return OrderRequest(fields);
    }
};

class BinanceFuturesHarness : public BinanceOrderHarness {
protected:
    BinanceFuturesAdapter adapter;
};

} // namespace binance_test
