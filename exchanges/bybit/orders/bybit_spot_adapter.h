#pragma once

#include "exchanges/bybit/orders/bybit_adapter_base.h"
#include "exchanges/bybit/orders/bybit_sizing.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QVariantMap>

#include <optional>

// The Bybit spot order adapter: "order.create" (category "spot") on the same
// logged-in trade socket as futures. Quote-amount market buys go as
// "marketUnit":"quoteCoin"; the minimum order value is checked before
// sending; a stop order refused for a parameter is tried again with the
// other order filter and trigger direction ("_retry1".."_retry3"). A frame
// that left without an answer is never sent again: the order is looked up by
// its "orderLinkId". Cancels go as "order.cancel", over REST when the frame
// did not go out or was not answered (a cancel is safe to repeat).
class BybitSpotAdapter final : public BybitAdapterBase {
public:
    explicit BybitSpotAdapter(std::shared_ptr<BybitTradeSocket> tradeSocket = BybitTradeSocket::shared());

    QCoro::Task<OrderResult> submitOrder(OrderAccount account, OrderRequest request) override;
    QCoro::Task<QVariantMap> cancelOrderByContext(OrderAccount account, QVariantMap row,
                                                  TradePlatformService &service) override;
    QCoro::Task<> preloadOrderContext(OrderAccount account, std::optional<double> leverage, OrderMarketType market,
                                      QString symbol) override;

    // The order map (args[0]); throws for a limit order without price or a stop order without trigger price.
    static QByteArray buildOrderJson(const OrderRequest &sized);
    QVariantMap buildOrderPayload(const OrderAccount &account, const OrderRequest &request,
                                  const QString &requestId) override;
    bool isSuccess(const QVariant &reply) const override;
    // "Bybit error: <code> <text>", "Bybit order submission failed" without either (in the UI language).

    std::optional<BybitSymbolMeta> symbolMeta(const QString &symbol);
    // Quantity floored to the step (unless that leaves nothing), prices to the tick.
    static OrderRequest applySymbolMeta(const std::optional<BybitSymbolMeta> &meta, const OrderRequest &request);
    // The quote amount of a market buy the order service converted from quote, else 0.
    static double quoteAmountOfMarketBuy(const OrderRequest &request);

    // The stop-order retries after a refusal, in the order they are sent.
    static QList<OrderRequest> stopRetryCandidates(const OrderRequest &sent, const QVariantMap &refusal,
                                                   const QString &message);
    static bool isRetriableStopFailure(const QVariantMap &reply, const QString &message);

private:
    QCoro::Task<OrderResult> placeOverSocket(OrderAccount account, OrderRequest sized, QString requestId);

    QHash<QString, BybitSymbolMeta> m_metaCache;
};
