#pragma once

#include "core/orders/contract/order_account.h"

#include <QCoroTask>
#include <QString>
#include <QVariantMap>

#include <optional>

// The OKX amend operations the modification paths call, behind one seam so
// tests can record them. The default forwards to the OKX connector
// (okx_amendments.h); every operation answers the connector's result map
// ("success", "message", "raw", ids) and never throws.
class OkxTradeLineConnector {
public:
    virtual ~OkxTradeLineConnector() = default;

    // A swap TP/SL algo order ("amend-algos"; socket first, then REST).
    virtual QCoro::Task<QVariantMap> amendFuturesAlgoOrder(QVariantMap account, std::optional<QString> algoId,
                                                           std::optional<QString> clientAlgoId,
                                                           std::optional<double> stopLoss, QString symbol,
                                                           std::optional<double> takeProfit);
    // The legs attached to a swap order (REST "amend-order").
    virtual QCoro::Task<QVariantMap> amendFuturesAttachedTpSl(QVariantMap account, std::optional<QString> clientOrderId,
                                                              QVariantMap row, std::optional<QString> orderId,
                                                              std::optional<double> stopLoss, QString symbol,
                                                              std::optional<double> takeProfit);
    // The legs attached to an order as one merged leg, with a new order price when given.
    virtual QCoro::Task<QVariantMap> amendSpotAttachedTpSl(OrderAccount account, std::optional<QString> clientOrderId,
                                                           QVariantMap row, std::optional<QString> orderId,
                                                           std::optional<double> stopLoss, QString symbol,
                                                           std::optional<double> takeProfit,
                                                           std::optional<double> newPrice);
    // A spot TP/SL algo order (REST "amend-algos").
    virtual QCoro::Task<QVariantMap> amendSpotAlgoTpSl(OrderAccount account, std::optional<QString> algoId,
                                                       std::optional<QString> clientAlgoId, QVariantMap row,
                                                       std::optional<double> stopLoss, QString symbol,
                                                       std::optional<double> takeProfit);
    // A new price of a swap or spot limit order ("amend-order" on the trade socket, no REST).
    virtual QCoro::Task<QVariantMap> amendFuturesLimit(QString accountKey, QString clientOrderId, QString orderId,
                                                       QString symbol, double newPrice);
    virtual QCoro::Task<QVariantMap> amendSpotLimit(OrderAccount account, QString clientOrderId, QString orderId,
                                                    double newPrice, QString symbol);

    // The registered connector, else the default.
    static OkxTradeLineConnector &registered();
};
