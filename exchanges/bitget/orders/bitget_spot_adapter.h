#pragma once

#include "core/orders/contract/order_platform_adapter.h"
#include "exchanges/bitget/orders/bitget_order_rest.h"
#include "exchanges/bitget/orders/bitget_symbol_meta.h"
#include "framework/owned_sleeps.h"

#include <QString>
#include <QVariantMap>

#include <memory>
#include <optional>

// The Bitget spot order adapter: orders over signed REST version 2
// ("/api/v2/spot/trade/place-order", trigger orders "place-plan-order"), each
// with a "clientOid", sizes and prices on the symbol's grid. A market buy is
// sized in the quote coin.
//
// As for futures, a post whose outcome is unknown is never sent again: the
// order is looked up by its "clientOid" ("/api/v2/spot/trade/orderInfo") and
// otherwise reported as "order-outcome-unknown". Definite refusals only lead
// to re-posts: a size-scale refusal ("40808") walks a ladder of size scales,
// and a limit price Bitget rejects as out of band is sent once as a trigger
// order at that price.
class BitgetSpotAdapter final : public OrderPlatformAdapter {
public:
    QString platform() const override;

    QCoro::Task<OrderResult> submitOrder(OrderAccount account, OrderRequest request) override;
    QCoro::Task<QVariantMap> cancelOrderByContext(OrderAccount account, QVariantMap row,
                                                  TradePlatformService &service) override;
    QCoro::Task<> preloadOrderContext(OrderAccount account, std::optional<double> leverage, OrderMarketType market,
                                      QString symbol) override;

    // Replaces an open order with a new price, size and preset TP/SL
    // ("/api/v2/spot/trade/cancel-replace-order", a new "newClientOid"
    // `lm_spot_mod_<ms>_<0..1048575>`). Raw carries "__localNewClientOid",
    // "__localNewPrice" and "__localNewSize".
    struct Replacement {
        QString symbol;
        QString orderId;
        QString clientOrderId;
        double price = 0;
        double size = 0; // base quantity
        std::optional<double> takeProfitTrigger;
        std::optional<double> takeProfitExecute;
        std::optional<double> stopLossTrigger;
        std::optional<double> stopLossExecute;
        std::optional<int> priceScaleHint;
    };
    QCoro::Task<OrderResult> cancelReplaceSpotOpenOrderPresetTpSl(OrderAccount account, Replacement replacement);

    // A stop type, or a limit order with "spotLimitAsTrigger" or a trigger price.
    static bool isTriggerOrder(const OrderRequest &request);
    // A market buy: Bitget takes its size in the quote coin.
    static bool isQuoteSized(const OrderRequest &request);
    // The quote amount of a quote-sized order, else the base quantity.
    static double sizeToSend(const OrderRequest &request);

    using Placement = BitgetOrderRest::Placement;
    static Placement buildPlacement(const OrderRequest &request, const std::optional<BitgetSymbolMeta> &meta,
                                    const QString &clientOid, std::optional<int> forceSizeScale = std::nullopt);
    static BitgetOrderRest::Lookup lookupOf(const OrderRequest &request);

private:
    // The optimistic open-order row and its one converge refresh (bitget_optimistic_rows.cpp).
    void handleSubmitSuccess(const OrderAccount &account, const QVariantMap &reply, const OrderRequest &request,
                             const std::optional<BitgetSymbolMeta> &meta);

    BitgetSymbolMetaCache m_meta{false};
    // The converge refreshes' waits end with the adapter.
    std::shared_ptr<OwnedSleeps> m_sleeps = std::make_shared<OwnedSleeps>();
};
