#pragma once

#include "core/orders/service/order_ws_adapter_base.h"
#include "exchanges/binance/orders/binance_precision.h"

#include <QString>
#include <QVariantMap>

#include <optional>

class BinanceService;

// The Binance USDⓈ-M futures order adapter. Orders go over Binance's
// WebSocket order interface ("order.place", conditional orders as
// "algoOrder.place") on the account's order socket and are sent once over
// REST only when the frame provably never left (no address, no socket, not
// sent) or Binance does not know the method. An order whose frame left
// without an answer (8 s, dropped socket, a 5xx) is never sent again: it is
// looked up by its client order id and otherwise reported as "outcome unknown".
//
// Sources: futures_adapter.cpp (placement), futures_adapter_cancel.cpp
// (cancel and price change); the grid is futures_precision.
class BinanceFuturesAdapter final : public OrderWsAdapterBase {
public:
    QString platform() const override { return QStringLiteral("Binance"); }
    QString defaultWsUrl() const override;

    QCoro::Task<OrderResult> submitOrder(OrderAccount account, OrderRequest request) override;
    QCoro::Task<std::optional<QString>> warmupConnection(OrderAccount account, OrderMarketType market) override;
    QCoro::Task<QVariantMap> cancelOrderByContext(OrderAccount account, QVariantMap row,
                                                  TradePlatformService &service) override;

    QVariantMap buildOrderPayload(const OrderAccount &account, const OrderRequest &request,
                                  const QString &requestId) override;
    bool isSuccess(const QVariant &reply) const override;
    std::optional<QString> extractResponseId(const QVariant &reply) const override;
    // Binance's words, or the terminal's own text for a 429 or 418.
    QString extractMessage(const QVariant &reply) const override;
    std::optional<OrderSocketPause> pauseAskedBy(const QVariant &reply) const override;

    // The socket cancel of one order: plain orders by symbol and orderId
    // (else origClientOrderId), conditional ones by algoId and/or clientAlgoId.
    struct CancelTarget {
        std::optional<QString> algoId;
        std::optional<QString> clientAlgoId;
        std::optional<QString> clientOrderId;
        std::optional<QString> orderId;
        QString symbol;
    };
    QCoro::Task<OrderResult> cancelFuturesOrder(OrderAccount account, CancelTarget target);

    // Moves an open LIMIT order's price and quantity in place ("order.modify").
    // A frame that left without an answer (8 s, a dropped socket, a 5xx) is
    // never sent again: the order is read to settle the outcome.
    struct LimitChange {
        QString clientOrderId;
        QString orderId;
        QString positionSide;
        double price = 0.0;
        double quantity = 0.0;
        OrderSide side = OrderSide::buy;
        QString symbol;
    };
    QCoro::Task<OrderResult> modifyFuturesLimitOrderByWs(OrderAccount account, LimitChange change);

    // "order_ws_Binance_futures_<account key>".
    QString socketKeyOf(const OrderAccount &account) const;

    // Order parameters before signing.
    QVariantMap buildBaseParams(const OrderAccount &account, const std::optional<BinanceSymbolMeta> &meta,
                                const OrderRequest &request, bool conditional) const;
    static void convertToAlgoConditionalParams(QVariantMap &params, const OrderRequest &request);
    static void normalizeAlgoConditionalParamsByDocs(QVariantMap &params);
    static void applySupportedExtraParams(QVariantMap &params, const OrderRequest &request, bool conditional);

    // Reply rules.
    static bool isRestSubmitSuccess(const QVariantMap &reply);
    static QString resolveRestSubmitError(const QVariantMap &reply, int statusCode);
    static bool shouldFallbackBinanceFuturesCancel(const OrderResult &result);
    static QVariantMap convertOrderResultToCancelMap(const OrderResult &result);

    BinancePrecision &precision() { return m_precision; }

private:
    QCoro::Task<OrderResult> submitOrderByRest(OrderAccount account, OrderRequest request, QString requestId);
    QCoro::Task<OrderResult> reconcileUnknownOutcome(OrderAccount account, OrderRequest request, QString requestId,
                                                     QString reason);
    QCoro::Task<QVariantMap> cancelByRest(OrderAccount account, CancelTarget target, bool conditional,
                                          BinanceService &service);
    // A cancel whose frame left without an answer is never sent again: the
    // order is read, and its state says whether the cancel took effect; an
    // unreadable order leaves the reply "outcomeUnknown".
    QCoro::Task<QVariantMap> settleUnknownCancel(OrderAccount account, CancelTarget target, bool conditional,
                                                 BinanceService &service, OrderResult unknown);
    // A change whose frame left without an answer is never sent again: the
    // order is read, and its state and price say whether the change took
    // effect; an unreadable order leaves the outcome unknown.
    struct UnknownChange {
        QString symbol;
        QString orderId;
        QString clientOrderId;
        double price = 0.0; // the price sent, on the grid
        QString requestId;
        QString reason;
    };
    QCoro::Task<OrderResult> settleUnknownChange(OrderAccount account, UnknownChange change);
    // One signed socket request with the timestamp rule of cancels and
    // changes: a -1021 rejection forces one time resynchronisation and one
    // more attempt under the same request id.
    struct SignedSocketCall {
        QString method;
        QVariantMap params; // without apiKey, timestamp, recvWindow and signature
        QString requestId;
        QString logTag;     // what the retry line names ("cancel", "order.modify")
        QString logSubject; // " symbol=…" and the like
    };
    QCoro::Task<OrderWsExchange> sendSignedSocketCall(OrderAccount account, SignedSocketCall call);
    // The result of a cancel or change: the reply judged, or the failure with
    // its message. A frame that left unanswered is an unknown outcome.
    OrderResult signedCallResult(const OrderWsExchange &exchange, const QString &requestId) const;

    BinancePrecision m_precision;
};
