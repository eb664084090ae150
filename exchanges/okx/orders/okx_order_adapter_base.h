#pragma once

#include "core/exchange_kit/compact_json.h"
#include "core/orders/contract/order_platform_adapter.h"
#include "exchanges/okx/orders/okx_trade_socket.h"

#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>

// One signed REST post: what came back, or why nothing certain did.
struct OkxRestPost {
    int status = 0;              // the HTTP status; 0 when nothing was sent
    QVariantMap reply;           // the decoded reply object (also of a 4xx)
    bool outcomeUnknown = false; // the request left and no answer came (or a 5xx)
    QString reason;              // "connection-lost" or "server-error" when unknown; an error's text
};

// What OKX's swap and spot order adapters share: the signed REST placement,
// the lookup by client id of an order whose answer was lost, and cancels.
//
// An order post whose outcome is unknown (the connection failed after the
// bytes left, a 5xx) is never sent again: the order is looked up by its
// client id and otherwise reported as "order-outcome-unknown". A cancel
// succeeds only on OKX's confirmation, or when OKX's own record of a refused
// cancel reads "canceled".
class OkxOrderAdapterBase : public OrderPlatformAdapter {
public:
    QString platform() const override { return QStringLiteral("OKX"); }
    QCoro::Task<QVariantMap> cancelOrderByContext(OrderAccount account, QVariantMap row,
                                                  TradePlatformService &service) override;
    // Opens the account's trade socket and logs it in; the connection key.
    QCoro::Task<std::optional<QString>> warmupConnection(OrderAccount account, OrderMarketType market) override;

    OkxTradeSocket &tradeSocket() const { return *m_tradeSocket; }
    // A shared handle on the trade socket, for work that may outlive a call.
    std::shared_ptr<OkxTradeSocket> tradeSocketHandle() const { return m_tradeSocket; }

    // Signs and posts body to path. Never throws.
    static QCoro::Task<OkxRestPost> postSigned(OrderAccount account, QString path, QByteArray body);
    // The symbol catalog's row of an instrument of this adapter's market.
    std::optional<QVariantMap> catalogRow(const QString &instId) const;

    // "OKX-<epoch ms>-<random>": its letters and digits make fallback client ids.
    static QString newRequestId();

protected:
    explicit OkxOrderAdapterBase(bool swap)
        : m_swap(swap),
          m_tradeSocket(
              std::make_shared<OkxTradeSocket>(swap ? OkxTradeSocket::Flavour::swap : OkxTradeSocket::Flavour::spot))
    {
    }

    // Posts the order whose body `buildArgs` writes (an error it throws is the
    // failed result) to "/api/v5/trade/order", or "/api/v5/trade/order-algo"
    // when `algo`. `clientId` is the id the body carries, the key of a lookup.
    QCoro::Task<OrderResult> placeByRest(OrderAccount account, OrderRequest request, QString requestId, bool algo,
                                         QString clientId, std::function<QByteArray()> buildArgs);
    // Called with the failure text of a refused post.
    virtual void onRefused(const OrderAccount &, const QString &) {}
    // Called with OKX's reply to an accepted post (`algo`: an algo order).
    virtual void onPlaced(const OrderAccount &, const OrderRequest &, const QVariantMap &, bool) {}
    // An order whose request left without an answer: looked up by its client
    // id ("algoClOrdId" when `algo`), never sent again.
    QCoro::Task<OrderResult> reconcileByClientId(OrderAccount account, OrderRequest request, QString requestId,
                                                 bool algo, QString clientId, QString reason);

    bool m_swap;
    std::shared_ptr<OkxTradeSocket> m_tradeSocket;

public:
    // A price change ("amend-order") that left unanswered: one read of the
    // order settles it against `newPrice` (ChangeSettlement); it is never
    // sent again.
    QCoro::Task<OrderResult> settleUnknownChange(OrderAccount account, QString instId, QString ordId, QString clOrdId,
                                                 double newPrice, QString requestId, QString reason);

private:
    // One order post: the exact body, its path, and the client id it carries.
    struct Placement {
        QString path;
        QByteArray body; // the signed bytes
        QString instId;
        QString clientId;
    };
    bool isAlgoPath(const Placement &placement) const;
    QCoro::Task<OrderResult> reconcileUnknownOutcome(OrderAccount account, OrderRequest request, QString requestId,
                                                     Placement placement, QString reason);
    QCoro::Task<QVariantMap> lookupOrder(OrderAccount account, QString instId, QString ordId, QString clOrdId);
    // A cancel that left unanswered: one read of the order settles it
    // (CancelSettlement); it is never sent again.
    QCoro::Task<QVariantMap> settleUnknownCancel(OrderAccount account, QString instId, QString ordId, QString clOrdId,
                                                 QString reason);
    OrderResult outcomeUnknownResult(const QString &requestId, const OrderRequest &request, const Placement &placement,
                                     const QString &reason) const;
};
