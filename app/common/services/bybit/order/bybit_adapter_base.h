#pragma once

#include "common/services/bybit/order/bybit_trade_socket.h"
#include "common/services/order/order_ws_adapter_base.h"

#include <QByteArray>
#include <QString>

#include <memory>

// What the Bybit spot and futures adapters share: the trade socket (one per
// API key, logged in before anything is sent), requests tagged with "reqId"
// and answered by the reply that echoes it, and the warm-up.
class BybitAdapterBase : public OrderWsAdapterBase {
public:
    explicit BybitAdapterBase(std::shared_ptr<BybitTradeSocket> tradeSocket);

    QString platform() const override { return QStringLiteral("ByBit"); }
    QString defaultWsUrl() const override;
    QCoro::Task<std::optional<QString>> warmupConnection(OrderAccount account, OrderMarketType market) override;
    std::optional<QString> extractResponseId(const QVariant &reply) const override;

    BybitTradeSocket &tradeSocket() { return *m_tradeSocket; }

protected:
    // One request on the account's trade socket; a refused login counts as
    // "not sent" (the frame never left).
    QCoro::Task<OrderWsExchange> sendOverSocket(OrderAccount account, OrderMarketType market, QString requestId,
                                                QString op, QByteArray argument);

    std::shared_ptr<BybitTradeSocket> m_tradeSocket;
};
