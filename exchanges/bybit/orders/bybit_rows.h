#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <optional>

// Bybit's v5 records turned into the order service's rows, and the lenient
// readers they use. Pure functions of their arguments (apart from translated
// labels and the current time of an order row without times): the REST
// queries, the user-stream handler and the fuzz target share them, so they
// depend on nothing but Qt Core, the kit's row readers and the translation tables.
//
// Bybit sends prices, quantities and times as JSON text; every number is read
// with toDouble/toInt, which take numbers and numeric text and give 0 for
// anything else.
class BybitRows {
public:
    BybitRows() = delete;

    // ---- Lenient readers ----
    static double toDouble(const QVariant &value);
    // Integers as they are, other numbers truncated toward zero, integer text
    // parsed ("12.5" gives 0); anything else 0.
    static qint64 toInt(const QVariant &value);
    // A boolean, a number other than 0, or the texts "true", "1", "yes".
    static bool toBool(const QVariant &value);
    // The text form; "" for an absent or null value.
    static QString text(const QVariant &value);
    static bool isMissing(const QVariant &value);
    // The value of the first key present with a value that is not null.
    static QVariant firstPresent(const QVariantMap &row, const QStringList &keys);
    // The first value that reads as an integer above 0; 0 when none does.
    static qint64 firstPositiveInt(const QVariantList &values);
    static bool isNumber(const QVariant &value);
    // A string-keyed copy of a map (QVariantMap or QVariantHash); none otherwise.
    static std::optional<QVariantMap> asMap(const QVariant &value);
    // The objects of a message's or reply's list: a list keeps its maps, a
    // single map counts as a list of one, anything else gives nothing.
    static QList<QVariantMap> objectsOf(const QVariant &value);

    // ---- Futures rows ----
    static QString resolvePositionSide(qint64 positionIdx, const QString &upperSide);
    // "tp", "sl" or "" for a conditional order.
    static QString resolvePlanKind(const QString &positionSide, const QString &side, const QString &stopOrderType,
                                   qint64 triggerDirection, double stopLossPrice, double takeProfitPrice);
    static QString orderStatusLabel(const QString &status);
    static QString orderTypeLabel(bool plan, const QString &orderType, const QString &planKind);
    static bool isActiveOrderStatus(const QString &status);
    // "linear", "inverse", "spot" or "option" for a free category text.
    static QString resolveCancelCategory(const QString &category);
    static QVariantMap mapFuturesPosition(const QVariantMap &record, const QString &category);
    static QVariantMap mapFuturesOrder(const QVariantMap &record, const QString &category, bool withAvgPrice);
    static QVariantMap mapFuturesPositionHistory(const QVariantMap &record, const QString &category,
                                                 const QString &settleCoin);
    static bool isPerpetual(const QString &symbol);

    // ---- Spot rows ----
    static QString normalizeSpotStatus(const QVariant &status);
    static bool isActiveSpotStatus(const QVariant &status);
    static QString spotTypeLabel(const QString &orderFilter, const QString &orderType, const QString &stopOrderType);
    static QVariantMap mapSpotOrder(const QVariantMap &record);
    static QVariantMap mapSpotTrade(const QVariantMap &record);
    static QVariantMap mapSpotOrderFromWs(const QVariantMap &record);
    static QVariantMap mapSpotTradeFromWs(const QVariantMap &record);
    static bool isSpotPlanRaw(const QVariantMap &record, const QString &upperOrderType, double triggerPrice);

    // ---- Stream positions ----
    // "<SYMBOL>|<BUY|SELL|side>": the side token of a position row.
    static QString positionKey(const QVariant &positionSide, const QVariant &side, const QVariant &symbol);
    // A streamed position laid over the current row of the same key: the
    // current row's tags survive, and take-profit, stop-loss and times the
    // stream leaves out keep their current values.
    static QVariantMap mergeStreamedPosition(const QVariantMap &streamed, const std::optional<QVariantMap> &current);
    static bool isPositionAffectingOrderStatus(const QString &status);
    // The position an opening order's fill implies, until the exchange
    // pushes the real one; none for a closing, unfilled or sideless order.
    static std::optional<QVariantMap> buildOptimisticPosition(const QVariantMap &order, const QString &category);

    // ---- Wallet ----
    // Balance rows {"asset", "amount"} of a private-socket wallet message;
    // none when the message is not one.
    static std::optional<QList<QVariantMap>> parseWalletBalances(const QVariant &decodedMessage);
    // True for text trimming to "wallet" or a list holding the text "wallet".
    static bool hasWalletArg(const QVariant &args);
};
