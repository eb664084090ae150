#pragma once

#include "core/exchange_kit/compact_json.h"
#include "exchanges/okx/orders/okx_order_adapter_base.h"

#include <QHash>
#include <QString>
#include <QVariantMap>

#include <chrono>
#include <memory>
#include <optional>

class OkxService;

// One swap instrument's trading rules: price step, size step, minimum size
// and contract value (OKX sizes swaps in contracts).
struct OkxSymbolMeta {
    QString instIdCode;
    double tickSz = 0.0;
    double lotSz = 0.0;
    double minSz = 0.0;
    double ctVal = 0.0;
    QString ctValCcy;
    QString settleCcy;

    bool usable() const { return tickSz > 0 && lotSz > 0 && minSz > 0 && ctVal > 0; }
    // From a catalog row (its "extra" map or JSON text first, then the row).
    static OkxSymbolMeta fromRow(const QVariantMap &row);
};

// The OKX swap order adapter. Orders are sized in contracts on the
// instrument's grid, with the position side taken from the account's position
// mode. Plain orders go over the account's logged-in trade socket ("order");
// REST "/api/v5/trade/order" carries one only when its frame provably never
// left (socket not ready, no stream, send failed). Stop (algo) orders go to
// REST "/api/v5/trade/order-algo": the socket has no algo operation. Every order carries a client id
// ("clOrdId", stop orders "algoClOrdId"), by which an order whose answer was
// lost is looked up, never sent again.
class OkxFuturesAdapter final : public OkxOrderAdapterBase {
public:
    OkxFuturesAdapter() : OkxOrderAdapterBase(true) {}

    QCoro::Task<OrderResult> submitOrder(OrderAccount account, OrderRequest request) override;
    QCoro::Task<> preloadOrderContext(OrderAccount account, std::optional<double> leverage, OrderMarketType market,
                                      QString symbol) override;

    // The argument object of the order, written as the compact JSON bytes
    // REST signs and sends (the socket frame carries the same), for a request
    // whose symbol is an instrument id and whose quantity is in contracts.
    // Throws AppError for a missing limit or trigger price.
    static QByteArray buildOrderArgs(const OrderRequest &request, const QString &requestId);
    static bool isStopOrder(const OrderRequest &request);
    // A stop order becomes a conditional take-profit/stop-loss order (true) or
    // a trigger order.
    static bool useConditionalTpSl(const OrderRequest &request);
    // The client id the order goes out with ("lm" + request id when none is given).
    static QString clientIdOf(const OrderRequest &request, const QString &requestId);

    // The request sized in contracts and snapped to the grid, with the payload
    // texts in its extra map. Quantity 0 means below the minimum size.
    static OrderRequest applySymbolMeta(const OkxSymbolMeta &meta, const OrderRequest &request);
    // "Quantity is too small, OKX minimum order is 1.0 contracts (about 0.01 BTC)" in the UI language.
    static QString minimumSizeMessage(const OkxSymbolMeta &meta);

    // The instrument's rules: the request's "symbolMeta" row, the cache, then
    // the symbol catalog; none when none of them is usable.
    std::optional<OkxSymbolMeta> symbolMeta(const QString &instId, const QVariantMap &requestExtra);
    // The account's position mode ("long_short_mode", "net_mode"); empty when
    // it cannot be read. Cached by a hash of key and passphrase.
    QCoro::Task<QString> positionMode(OrderAccount account);
    void forgetPositionMode(const OrderAccount &account);

    // The order over the trade socket; none when the frame never left, so
    // REST may carry it with the same client ids.
    QCoro::Task<std::optional<OrderResult>> placeOverSocket(OrderAccount account, OrderRequest request,
                                                            QString requestId);
    // A copy of the account's open swap order carrying clientOrderId (by
    // "clientOrderId", "clOrdId", "orderId" or "ordId") for the symbol, looked
    // for every 120 ms until the timeout; none for a blank key or id.
    static QCoro::Task<std::optional<QVariantMap>> waitForLocalOpenOrder(QString accountKey, QString clientOrderId,
                                                                         QString symbol,
                                                                         std::chrono::milliseconds timeout);
    // The state of an orders-channel push for clientOrderId that settles an
    // order ("live", "partially_filled", "filled", "canceled", "mmp_canceled").
    static std::optional<QString> settlingPushState(const QVariantMap &frame, const QString &clientOrderId);

protected:
    void onRefused(const OrderAccount &account, const QString &failure) override;
    // A conditional take-profit/stop-loss order accepted over REST goes into
    // the futures open orders at once, so the chart shows it before a refresh.
    void onPlaced(const OrderAccount &account, const OrderRequest &request, const QVariantMap &reply,
                  bool algo) override;

private:
    static QString positionModeKey(const OrderAccount &account);

    struct PendingMode;

    QHash<QString, OkxSymbolMeta> m_symbolMeta;
    QHash<QString, QString> m_positionModes;
    QHash<QString, std::shared_ptr<PendingMode>> m_positionModeInFlight;
};
