#pragma once

#include "common/services/htx/order/htx_futures_order_rules.h"
#include "common/services/order/order_platform_adapter.h"

#include <QHash>
#include <QString>
#include <QVariantMap>

#include <optional>

// The HTX USDT-margined linear-swap order adapter (cross margin). Orders go
// as signed REST posts ("swap_cross_order", "swap_cross_trigger_order",
// "swap_cross_tpsl_order"). A post whose answer is lost after it left (a cut
// connection, a 5xx) is never sent again: the order is looked up by its
// "client_order_id" ("swap_cross_order_info", which also finds filled
// orders) and otherwise reported as "outcome unknown".
//
// The contract's size and tick come from the symbol catalog and are cached
// per contract for the life of the adapter.
class HtxFuturesAdapter final : public OrderPlatformAdapter {
public:
    QString platform() const override;

    QCoro::Task<OrderResult> submitOrder(OrderAccount account, OrderRequest request) override;
    QCoro::Task<QVariantMap> cancelOrderByContext(OrderAccount account, QVariantMap row,
                                                  TradePlatformService &service) override;
    QCoro::Task<> preloadOrderContext(OrderAccount account, std::optional<double> leverage, OrderMarketType market,
                                      QString symbol) override;

    // The client id an order travels with: a numeric one as given, otherwise
    // one made from the clock (HTX takes integers only). Made once per order.
    static QString resolveClientOrderId(const OrderRequest &request);
    // "/linear-swap-api/v1/swap_cross_cancel", "..._trigger_cancel" or
    // "..._tpsl_cancel", by the kind of the open-order row.
    static QString cancelPathOf(const QVariantMap &row);

    std::optional<HtxFuturesOrderRules::ContractMeta> contractMeta(const QString &contractCode);

private:
    // The order placed under the client id, when HTX knows it.
    QCoro::Task<std::optional<QVariantMap>> findOrderByClientId(OrderAccount account, QString contractCode,
                                                                 QString clientOrderId);
    OrderResult outcomeUnknown(const QString &requestId, const QString &clientOrderId, const OrderRequest &request,
                               const QString &reason) const;

    QHash<QString, HtxFuturesOrderRules::ContractMeta> m_contractMeta;
};
