#pragma once

#include "common/services/order/order_result.h"

#include <QCoroTask>
#include <QString>
#include <QVariantMap>

// Where a take-profit/stop-loss drag goes: decided by the target (futures
// open order, futures position, spot open order) and the account's exchange.
enum class TradeLineTpSlRoute {
    binanceOpenOrder,
    bybitOpenOrder,
    okxOpenOrder,
    htxOpenOrder,
    bitgetOpenOrder,
    openOrderNotSupported,
    binancePosition,
    bybitPosition,
    okxPosition,
    htxPosition,
    bitgetPosition,
    positionNotSupported,
    spotPositionNotSupported,
    bitgetSpotOpenOrder,
    binanceSpotOpenOrder,
    bybitSpotOpenOrder,
    okxSpotOpenOrder,
    htxSpotTriggerMainNotSupported,
    spotOpenOrderNotSupported,
};

// One checked take-profit/stop-loss drag as the per-exchange paths get it.
struct TradeLineTpSlChange {
    QVariantMap account;
    QString accountKey;
    bool takeProfit = false;
    QVariantMap row; // a copy; the lists are never changed through it
    QString symbol;
    double newPrice = 0;
    QString platform; // the account's own platform text, trimmed
};

// The rules the modification entries route and check by. Pure.
class TradeLineModifyRules {
public:
    TradeLineModifyRules() = delete;

    // Trimmed and upper-cased, so " okx" routes like "OKX".
    static QString platformKey(const QString &platform);
    static TradeLineTpSlRoute route(bool futures, bool position, const QString &platformUpper, const QVariantMap &row);
    // A failing route's code and message; an empty code for a route that is carried out.
    static OrderResult unsupported(TradeLineTpSlRoute route, const QString &platform);
    static bool isUnsupported(TradeLineTpSlRoute route);

    // The first present of "symbol", "rawSymbol", "instId" (a present empty
    // "symbol" wins over a later key), trimmed.
    static QString symbol(const QVariantMap &row);
    // A spot row (no "productType", no "mode") of HTX with an explicit trigger above 0.
    static bool isHtxSpotTriggerMainOrder(const QVariantMap &row);
};

// The exchange-specific modification paths the entries dispatch to. The
// base answers every take-profit/stop-loss route with its "not supported"
// failure and sends nothing: exchanges whose paths are not part of the
// build yet refuse the drag instead of guessing. Registered in the service
// locator to replace them (tests register recording ones).
class TradeLineModifyPaths {
public:
    virtual ~TradeLineModifyPaths() = default;

    virtual QCoro::Task<OrderResult> modifyTpSl(TradeLineTpSlRoute route, TradeLineTpSlChange change);
    // The Bybit position update; by default the order service's own.
    virtual QCoro::Task<OrderResult> updateBybitPositionTpSl(TradeLineTpSlChange change);

    // The registered paths, else the base.
    static TradeLineModifyPaths &registered();
};
