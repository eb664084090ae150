#pragma once

#include "core/orders/contract/order_platform_adapter.h"
#include "exchanges/htx/orders/htx_spot_order_rules.h"
#include "exchanges/htx/orders/htx_trade_socket.h"
#include "framework/owned_sleeps.h"

#include <QHash>
#include <QString>
#include <QVariantMap>

#include <chrono>
#include <memory>
#include <optional>
#include <variant>

class OrderService;

// The HTX spot order adapter. Plain (market, limit) and conditional orders go
// as one "create-order" over the account's authenticated trade socket
// (HtxTradeSocket); only the spot account id comes over REST, once per key.
//
// Every order travels with a client id fixed when it is built. An order whose
// frame left without an answer (8 s, a dropped socket) is never sent again:
// it is looked up by that id ("/v1/order/orders/getClientOrder") and
// otherwise reported as "outcome unknown". An accepted limit or conditional
// order is shown at once as an optimistic open-order row; when the user
// stream has not replaced it 1.2 s later, the account's spot lists are
// refreshed once.
class HtxSpotAdapter final : public OrderPlatformAdapter {
public:
    static constexpr std::chrono::milliseconds kConvergeDelay{1200};

    explicit HtxSpotAdapter(std::shared_ptr<HtxTradeSocket> socket = HtxTradeSocket::shared());

    QString platform() const override;

    QCoro::Task<OrderResult> submitOrder(OrderAccount account, OrderRequest request) override;
    QCoro::Task<QVariantMap> cancelOrderByContext(OrderAccount account, QVariantMap row,
                                                  TradePlatformService &service) override;
    QCoro::Task<> preloadOrderContext(OrderAccount account, std::optional<double> leverage, OrderMarketType market,
                                      QString symbol) override;
    QCoro::Task<std::optional<QString>> warmupConnection(OrderAccount account, OrderMarketType market) override;

    // "htx-spot-<epoch ms>-<6 digits>", unique within the process: it is the
    // "cid" replies are matched by.
    static QString buildRequestId();
    // The symbol's precision from the spot catalog, cached once found.
    std::optional<HtxSpotOrderRules::SymbolMeta> symbolMeta(const QString &symbol);

private:
    struct Prepared;

    // The "create-order" parameters of the request, or a failed result.
    std::variant<Prepared, OrderResult> prepare(const OrderRequest &request, const QString &accountId,
                                                const QString &requestId);
    // Sends the parameters under requestId and judges the reply (with the one
    // amount-scale retry); an unanswered frame is reconciled, never resent.
    QCoro::Task<OrderResult> place(OrderAccount account, OrderRequest request, Prepared prepared, QString key);
    QCoro::Task<std::optional<QVariantMap>> findOrderByClientId(OrderAccount account, QString clientOrderId);
    // A cancel that left unanswered: one read of the order (by client id,
    // else by its numeric id) settles it (CancelSettlement); never sent again.
    QCoro::Task<QVariantMap> settleUnknownCancel(OrderAccount account, QString orderId, QString clientOrderId,
                                                 QString requestId, QString reason);
    OrderResult accepted(const OrderAccount &account, const OrderRequest &request, const Prepared &prepared,
                         const QVariantMap &reply, const QString &requestId);
    // False when the user stream reported the order before its reply: its
    // pushed row (open or ended) stands, and no optimistic row is shown.
    bool showOptimisticRow(const OrderAccount &account, const OrderRequest &request, const QString &orderId,
                           const QString &clientOrderId);
    static bool streamedAlready(const OrderService &orders, const QString &accountKey, const QVariantMap &optimistic);

    std::shared_ptr<HtxTradeSocket> m_socket;
    QHash<QString, HtxSpotOrderRules::SymbolMeta> m_meta;
    // The converge refreshes' waits end with the adapter.
    std::shared_ptr<OwnedSleeps> m_sleeps = std::make_shared<OwnedSleeps>();
};
