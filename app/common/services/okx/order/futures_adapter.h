#pragma once

#include "common/services/okx/okx_json.h"
#include "common/services/okx/order/okx_order_adapter_base.h"

#include <QHash>
#include <QString>
#include <QVariantMap>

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

// The OKX swap order adapter. Orders are placed with a signed POST of
// "/api/v5/trade/order" (stop orders "/api/v5/trade/order-algo"), sized in
// contracts on the instrument's grid, with the position side taken from the
// account's position mode. Every order carries a client id ("clOrdId", stop
// orders "algoClOrdId"), by which the base finds an order whose answer was lost.
class OkxFuturesAdapter final : public OkxOrderAdapterBase {
public:
    OkxFuturesAdapter() : OkxOrderAdapterBase(true) {}

    QCoro::Task<OrderResult> submitOrder(OrderAccount account, OrderRequest request) override;
    QCoro::Task<> preloadOrderContext(OrderAccount account, std::optional<double> leverage, OrderMarketType market,
                                      QString symbol) override;

    // The argument object of the order (the REST body) for a request whose
    // symbol is an instrument id and whose quantity is in contracts. Throws
    // AppError for a missing limit or trigger price.
    static OkxJsonObject buildOrderArgs(const OrderRequest &request, const QString &requestId);
    static bool isStopOrder(const OrderRequest &request);
    // A stop order becomes a conditional take-profit/stop-loss order (true) or
    // a trigger order.
    static bool useConditionalTpSl(const OrderRequest &request);
    // The client id the order goes out with ("lm" + request id when none is given).
    static QString clientIdOf(const OrderRequest &request, const QString &requestId);

    // The request sized in contracts and snapped to the grid, with the payload
    // texts in its extra map. Quantity 0 means below the minimum size.
    static OrderRequest applySymbolMeta(const OkxSymbolMeta &meta, const OrderRequest &request);
    // "数量过小，OKX 最小下单为 1.0 张(约 0.01 BTC)".
    static QString minimumSizeMessage(const OkxSymbolMeta &meta);

    // The instrument's rules: the request's "symbolMeta" row, the cache, then
    // the symbol catalog; none when none of them is usable.
    std::optional<OkxSymbolMeta> symbolMeta(const QString &instId, const QVariantMap &requestExtra);
    // The account's position mode ("long_short_mode", "net_mode"); empty when
    // it cannot be read. Cached by a hash of key and passphrase.
    QCoro::Task<QString> positionMode(OrderAccount account);
    void forgetPositionMode(const OrderAccount &account);

protected:
    void onRefused(const OrderAccount &account, const QString &failure) override;

private:
    static QString positionModeKey(const OrderAccount &account);

    QHash<QString, OkxSymbolMeta> m_symbolMeta;
    QHash<QString, QString> m_positionModes;
};
