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
    // Spot trigger main orders (by the row's own platform; every one needs an
    // explicit trigger above 0). A spot row has neither "productType" nor "mode".
    static bool isHtxSpotTriggerMainOrder(const QVariantMap &row);
    // ... whose "planType" names a trigger, conditional, OCO or trailing order.
    static bool isOkxSpotTriggerMainOrder(const QVariantMap &row);
    // ... a stop or take-profit type that is no member of an order list.
    static bool isBinanceSpotTriggerMainOrder(const QVariantMap &row);
    // ... any Bybit row that is not a take-profit/stop-loss leg.
    static bool isBybitSpotTriggerMainOrder(const QVariantMap &row);
    // "gte", "lte" or "" from the row's operator keys, else its "ge"/"le" trigger type.
    static QString htxSpotTriggerOperator(const QVariantMap &row);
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
