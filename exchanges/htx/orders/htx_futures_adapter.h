#pragma once

#include "core/orders/contract/order_platform_adapter.h"
#include "exchanges/htx/orders/htx_futures_order_rules.h"
#include "exchanges/htx/orders/htx_trade_socket.h"
#include "framework/owned_sleeps.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <memory>
#include <optional>

// The HTX swap order adapter: USDT-margined linear swaps (cross margin) and
// coin-margined swaps ("BTC-USD", placed and cancelled over REST at
// "/swap-api/v1", which has no cross-margin endpoints). A plain USDT-margined
// order goes over the account's authenticated trade socket
// ("create_cross_order"); it goes as a signed REST post instead only when its
// frame provably never left (socket not authenticated, frame not sent) or HTX
// refused the operation unprocessed (2001 "invalid.op/ch"). Trigger and TP/SL
// orders, which HTX's socket has no operation for, are posted over REST.
//
// An order whose frame or post left without an answer is never sent again:
// it is looked for among the open orders (three passes, 250 ms apart) and by
// its "client_order_id" ("swap_cross_order_info", which also finds filled
// orders), and otherwise reported as "outcome unknown".
//
// The contract's size and tick come from the symbol catalog and are cached
// per contract for the life of the adapter.
class HtxFuturesAdapter final : public OrderPlatformAdapter {
public:
    explicit HtxFuturesAdapter(std::shared_ptr<HtxTradeSocket> socket = HtxTradeSocket::shared());

    QString platform() const override;

    QCoro::Task<OrderResult> submitOrder(OrderAccount account, OrderRequest request) override;
    QCoro::Task<QVariantMap> cancelOrderByContext(OrderAccount account, QVariantMap row,
                                                  TradePlatformService &service) override;
    QCoro::Task<> preloadOrderContext(OrderAccount account, std::optional<double> leverage, OrderMarketType market,
                                      QString symbol) override;
    // Opens and authenticates the account's futures trade socket, whatever market is asked.
    QCoro::Task<std::optional<QString>> warmupConnection(OrderAccount account, OrderMarketType market) override;

    // The client id an order travels with: a numeric one as given, otherwise
    // one made from the clock (HTX takes integers only). Made once per order.
    static QString resolveClientOrderId(const OrderRequest &request);
    // The REST cancel paths of an open-order row, its own kind first:
    // "/linear-swap-api/v1/swap_cross_cancel", "..._trigger_cancel", "..._tpsl_cancel"
    // ("/swap-api/v1/swap_cancel", ... for a coin-margined contract).
    static QStringList cancelPathsOf(const QVariantMap &row);
    // A cancel refused on the socket for a reason that will last (invalid
    // operation, service unavailable) sends the account's cancels over REST
    // for this long.
    static constexpr qint64 kSocketCancelPauseMs = 300000;

    std::optional<HtxFuturesOrderRules::ContractMeta> contractMeta(const QString &contractCode, bool usdt);

    // Who a position's open time is learned for: the account key, else
    // "api:" and a digest of the API key (never the key itself).
    static QString positionHintOwner(const OrderAccount &account);

    // The rows shown at once after an accepted order, before the user stream
    // reports it: a trigger order's open-order row, an opening market order's position.
    static QVariantMap optimisticTriggerRow(const OrderRequest &request,
                                            const std::optional<HtxFuturesOrderRules::ContractMeta> &meta,
                                            qint64 volume, const QString &orderId, const QString &clientOrderId,
                                            qint64 nowMs);
    static QVariantMap optimisticPositionRow(const OrderRequest &request, const QString &contractCode,
                                             const std::optional<HtxFuturesOrderRules::ContractMeta> &meta,
                                             qint64 volume, std::optional<double> lastClose, qint64 nowMs);
    // How many rounds (250 ms apart) the open orders are pulled after an order until it shows.
    static constexpr int kFollowUpPullRounds = 3;

private:
    // After an accepted order: the optimistic rows at once, then the open
    // orders pulled until the order shows, the positions' TP/SL brought up to
    // date and an open-orders refresh asked for.
    void followUpAcceptedOrder(const OrderAccount &account, const OrderRequest &request, const QVariantMap &raw,
                               const std::optional<HtxFuturesOrderRules::ContractMeta> &meta, qint64 volume,
                               const QString &contractCode);
    static QCoro::Task<> pullOpenOrdersAfterSubmit(std::weak_ptr<OwnedSleeps> sleeps, OrderAccount account,
                                                   QString orderId, bool pull, bool usdt);
    // After an accepted opening order: the order's creation time becomes the
    // open time of its position (remembered for the user stream's pushes,
    // and written into a live row of the account that has none).
    QCoro::Task<> resolveAndApplyOpenTimeAfterOrderSuccess(OrderAccount account, QString orderId, OrderRequest request);
    // The order's creation time (ms) from HTX's order info, cached per
    // account, contract and order; 0 when HTX does not tell.
    QCoro::Task<qint64> queryOrderCreatedAt(OrderAccount account, QString owner, QString contractCode, QString orderId);

    // Places a plain order over the socket ("create_cross_order").
    QCoro::Task<OrderWsExchange> submitOverSocket(QString key, QVariantMap data, QString requestId);
    QCoro::Task<QVariantMap> cancelOverSocket(OrderAccount account, QVariantMap row);
    QCoro::Task<QVariantMap> cancelOverRest(OrderAccount account, QVariantMap row);
    // Whether HTX reports a plain order cancelled (order info status 5 or 7),
    // or a trigger or TP/SL order is no longer open.
    QCoro::Task<bool> isCancelled(OrderAccount account, QVariantMap row);
    // A cancel that left unanswered, over either path: read as cancelled, a
    // success asking for a refresh; otherwise unknown. Never sent again.
    QCoro::Task<QVariantMap> settleUnknownCancel(OrderAccount account, QVariantMap row, QString requestId,
                                                 QString reason);
    // Whether an order of the row's ids is still among the account's open
    // orders; true when that cannot be known.
    QCoro::Task<bool> isStillOpen(OrderAccount account, QVariantMap row);
    // Whether an order of the ids is among a coin-margined contract's open,
    // trigger or TP/SL orders; true when that cannot be known.
    static QCoro::Task<bool> isListedCoinMarginedOrder(OrderAccount account, QString contractCode, QStringList ids);
    // Whether the order stands among the account's open orders (made in the
    // last 20 s, same contract, side, offset, volume and price).
    QCoro::Task<bool> confirmedBySnapshot(OrderAccount account, OrderRequest request, QString contractCode,
                                          QVariantMap data);
    // The order placed under the client id, when HTX knows it and its
    // contract, direction and volume are those of the body sent.
    QCoro::Task<std::optional<QVariantMap>> findOrderByClientId(OrderAccount account, QString contractCode,
                                                                QString clientOrderId, QVariantMap sent);
    OrderResult outcomeUnknown(const QString &requestId, const QString &clientOrderId, const OrderRequest &request,
                               const QString &reason) const;

    std::shared_ptr<HtxTradeSocket> m_socket;
    QHash<QString, qint64> m_socketCancelPausedUntil; // by socket key
    QHash<QString, HtxFuturesOrderRules::ContractMeta> m_contractMeta;
    QHash<QString, qint64> m_orderCreatedAt; // by "<owner>|<contract>|<order id>"
    // Coroutines that outlive a wait check this before touching the adapter.
    std::shared_ptr<const bool> m_alive = std::make_shared<const bool>(true);
    // The follow-up pulls' waits end with the adapter.
    std::shared_ptr<OwnedSleeps> m_sleeps = std::make_shared<OwnedSleeps>();
};
