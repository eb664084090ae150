#pragma once

#include "core/orders/service/order_ws_adapter_base.h"
#include "exchanges/bybit/orders/bybit_trade_socket.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

class ByBitService;

// What the Bybit spot and futures adapters share: the trade socket (one per
// API key, logged in before anything is sent), requests tagged with "reqId"
// and answered by the reply that echoes it, and the warm-up.
class BybitAdapterBase : public OrderWsAdapterBase {
public:
    explicit BybitAdapterBase(std::shared_ptr<BybitTradeSocket> tradeSocket);

    QString platform() const override { return QStringLiteral("ByBit"); }
    QString defaultWsUrl() const override;
    WsConnectOptions socketOptions() const override { return BybitTradeSocket::connectOptions(); }
    QCoro::Task<std::optional<QString>> warmupConnection(OrderAccount account, OrderMarketType market) override;
    std::optional<QString> extractResponseId(const QVariant &reply) const override;
    // Bybit's refusal as the trader reads it: "Bybit error: <retCode> <retMsg>"
    // in the UI's language (a pause asked for: the terminal's own text).
    QString extractMessage(const QVariant &reply) const override;
    // 10006 "Too many visits": until the reply header's
    // X-Bapi-Limit-Reset-Timestamp, measured against its Timenow.
    std::optional<OrderSocketPause> pauseAskedBy(const QVariant &reply) const override;

    BybitTradeSocket &tradeSocket() { return *m_tradeSocket; }

protected:
    // One request on the account's trade socket; a refused login counts as
    // "not sent" (the frame never left).
    QCoro::Task<OrderWsExchange> sendOverSocket(OrderAccount account, OrderMarketType market, QString requestId,
                                                QString op, QByteArray argument);
    // Refuses non-finite quantities and prices (NaN passes every "above 0"
    // test) and gives an order without a client id one made from the request
    // id (Bybit's alphabet, at most 36): the id an unanswered order is looked up by.
    std::optional<OrderResult> prepareRequest(OrderRequest &request, const QString &requestId) const;
    // An order whose frame left without an answer: found by its "orderLinkId"
    // (a success that still asks for a refresh), else "order-outcome-unknown".
    QCoro::Task<OrderResult> reconcileUnknownOutcome(OrderAccount account, OrderRequest request, QString requestId,
                                                     QString reason, QString category);
    // A cancel whose frame left without an answer: never sent again, settled
    // by Bybit's record of the order (`category` "spot", "linear", …).
    QCoro::Task<QVariantMap> settleUnknownCancel(ByBitService &bybit, OrderAccount account, QString symbol,
                                                 QString orderId, QString linkId, QString category, QString requestId,
                                                 QString reason);

    static bool isStopType(OrderTypeKind type);
    static bool isLimitPriced(OrderTypeKind type);
    // A number, or numeric text; 0 otherwise.
    static double lenientNumber(const QVariant &value);
    // 1 or 2 from a number or integer text; none otherwise.
    static std::optional<int> directionOverride(const QVariant &value);
    static QString orderLinkIdOf(const OrderRequest &request);

    std::shared_ptr<BybitTradeSocket> m_tradeSocket;
};
