#pragma once

#include "exchanges/bybit/orders/bybit_adapter_base.h"
#include "exchanges/bybit/orders/bybit_sizing.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QVariantMap>

#include <memory>
#include <optional>

class ByBitService;

// The Bybit linear and inverse futures order adapter. Orders go as
// "order.create" over the account's logged-in trade socket
// (BybitTradeSocket) and over REST ("/v5/order/create", same "orderLinkId")
// only when the frame provably never left: no address, no login, no stream,
// not sent. A refusal is final (apart from one retry with the trigger
// direction Bybit names); a frame that left without an answer is never sent
// again: the order is looked up by its "orderLinkId" and otherwise reported
// as "order-outcome-unknown".
//
// Sources: futures_adapter.cpp (meta, placement, close confirmation),
// futures_adapter_cancel.cpp (cancel with optional strict verification).
class BybitFuturesAdapter final : public BybitAdapterBase {
public:
    explicit BybitFuturesAdapter(std::shared_ptr<BybitTradeSocket> tradeSocket = BybitTradeSocket::shared());

    static constexpr qint64 kCloseConfirmWaitMs = 800;
    static constexpr qint64 kCancelConfirmWaitMs = 1200;

    QCoro::Task<OrderResult> submitOrder(OrderAccount account, OrderRequest request) override;
    QCoro::Task<QVariantMap> cancelOrderByContext(OrderAccount account, QVariantMap row,
                                                  TradePlatformService &service) override;
    QCoro::Task<> preloadOrderContext(OrderAccount account, std::optional<double> leverage, OrderMarketType market,
                                      QString symbol) override;

    // The order map (args[0]) in Bybit's key order; throws for a limit order
    // without price or a stop order without trigger price.
    static QByteArray buildOrderJson(const OrderRequest &sized);
    QVariantMap buildOrderPayload(const OrderAccount &account, const OrderRequest &request,
                                  const QString &requestId) override;
    bool isSuccess(const QVariant &reply) const override;

    // The final state of an order row: success for Filled, a failure text for
    // partial fills, cancels and rejections, none while it is still working.
    struct FinalState {
        bool success = false;
        QString message;
        QVariantMap order;
    };
    static std::optional<FinalState> resolveOrderFinalState(const QVariantMap &row);
    static bool isOrderTerminal(const QString &status);

    // Position take-profit / stop-loss: a price on the wrong side of the
    // position's current price is refused before sending (the text says
    // which and why); none when the prices may be sent or nothing can be checked.
    static std::optional<QString> validatePositionTpSl(const QVariantMap &position, std::optional<double> stopLoss,
                                                       std::optional<double> takeProfit);

    // The meta an order is sized by: the one the request carries, else the
    // known one, else Bybit's instrument description. Usable metas are kept
    // for the process's life; a weak one (no step, no minimum) is asked for
    // again on the next order.
    QCoro::Task<std::optional<BybitSymbolMeta>> symbolMeta(QString category, QString symbol, QVariantMap extra);
    // The leverage last set for a key lives 60 s, and a position row showing another leverage forgets it.
    void notePositionLeverage(const OrderAccount &account, const QString &category, const QString &symbol,
                              int leverage);

private:
    QCoro::Task<OrderResult> placeOverSocket(OrderAccount account, OrderRequest sized, QString requestId);
    QCoro::Task<OrderResult> placeOverRest(OrderAccount account, OrderRequest sized, QString requestId,
                                           bool directionRetried);
    QCoro::Task<OrderResult> succeeded(OrderAccount account, OrderRequest sized, QString requestId, QVariantMap reply);
    QCoro::Task<std::optional<OrderResult>> ensureLeverage(OrderAccount account, QString category, OrderRequest sized,
                                                           QString requestId);
    QCoro::Task<std::optional<FinalState>> awaitOrderFromUserWs(QString accountKey, QString orderId,
                                                                QString orderLinkId, QString symbol, qint64 waitMs,
                                                                bool terminalOnly);
    QCoro::Task<std::optional<OrderResult>> confirmClose(OrderAccount account, OrderRequest sized, QString requestId,
                                                         QVariantMap reply);
    // Cache, symbol catalog, symbols table; the best (possibly weak) meta found.
    QCoro::Task<std::optional<BybitSymbolMeta>> knownSymbolMeta(QString category, QString symbol);
    // "/v5/market/instruments-info" for the symbol; none on any failure.
    QCoro::Task<std::optional<BybitSymbolMeta>> fetchSymbolMetaFromExchange(QString category, QString symbol);
    static OrderRequest withDirection(const OrderRequest &request, int direction);
    QString leverageKey(const OrderAccount &account, const QString &category, const QString &symbol) const;

    QHash<QString, BybitSymbolMeta> m_metaCache;
    struct ConfiguredLeverage {
        int leverage = 0;
        qint64 setAtMs = 0;
    };
    QHash<QString, ConfiguredLeverage> m_leverage;
};
