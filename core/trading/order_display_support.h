#pragma once

#include <QColor>
#include <QString>
#include <QVariantMap>

#include <initializer_list>

// What the home data list shows and allows for spot open orders: status text
// and colour, the quantity and its asset, the order's own trigger price and
// whether its take-profit/stop-loss can be edited. Pure functions of a row
// and the current language.
class SpotOpenOrderDisplaySupport {
public:
    SpotOpenOrderDisplaySupport() = delete;

    static QString resolveStatusText(const QVariantMap &row);
    static QColor resolveStatusColor(const QVariantMap &row);
    // The first present of "explicitTriggerPrice", "triggerPrice", "stopPrice", "triggerPx"; 0 when none.
    static double resolveExplicitTriggerPrice(const QVariantMap &row);
    // A market buy sized in the quote currency.
    static bool isQuoteSizedOrder(const QVariantMap &row);
    static double resolveDisplayOrderQuantity(const QVariantMap &row);
    static QString resolveDisplayOrderQuantityAsset(const QVariantMap &row);
    // As the exchange's TradingRowPolicy says.
    static bool canModifyTpSl(const QVariantMap &row);
    // The translated refusal shown when canModifyTpSl is false.
    static QString resolveTpSlUnsupportedMessage(const QVariantMap &row);

    // Readers the exchanges' rules share.
    // A positive "takeProfitPrice" or "stopLossPrice".
    static bool hasTpOrSl(const QVariantMap &row);
    // A non-empty "groupedOrders" list.
    static bool hasGroupedOrders(const QVariantMap &row);
    // The trimmed text of the first present key, even when it is empty.
    static QString firstText(const QVariantMap &row, std::initializer_list<const char *> keys);
};

// What the futures lists show: closed-position profit ratios, the order
// history's normalised rows and status texts, and which conditional orders
// are market take-profit/stop-loss orders.
class FuturesOrderDisplaySupport {
public:
    FuturesOrderDisplaySupport() = delete;

    // In percent.
    static double resolvePositionHistoryPnlRatio(const QVariantMap &row);
    // A new row with exactly the history list's keys.
    static QVariantMap normalizeHistoryOrderDisplayRow(const QVariantMap &row);
    // "Canceled" reads "Revoked" where the exchange calls it so.
    static QString resolveHistoryStatusText(const QVariantMap &row, const QString &status);
    static bool isMarketTpSlConditionalOrder(const QVariantMap &row);
    static bool isTpSlCombinedConditionalOrder(const QVariantMap &row);
    // Inline take-profit/stop-loss editing of conditional orders is off where
    // the exchange cannot edit them so.
    static bool shouldDisableConditionalInlineTpSlEdit(const QVariantMap &row);

    // A number, else the trimmed text parsed as a decimal; 0 otherwise.
    static double numberOf(const QVariant &value);
    // "platform" as trimmed, upper-cased text.
    static QString platformOf(const QVariantMap &row);
};
