#pragma once

#include <QColor>
#include <QString>
#include <QVariantMap>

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
    static bool canModifyTpSl(const QVariantMap &row);
    // The translated refusal shown when canModifyTpSl is false.
    static QString resolveTpSlUnsupportedMessage(const QVariantMap &row);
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
    // "Canceled" reads "Revoked" on OKX and Bybit.
    static QString resolveHistoryStatusText(const QVariantMap &row, const QString &status);
    static bool isMarketTpSlConditionalOrder(const QVariantMap &row);
    static bool isTpSlCombinedConditionalOrder(const QVariantMap &row);
    // Inline take-profit/stop-loss editing of conditional orders is off on HTX.
    static bool shouldDisableConditionalInlineTpSlEdit(const QVariantMap &row);

    // A number, else the trimmed text parsed as a decimal; 0 otherwise.
    static double numberOf(const QVariant &value);
    // "platform" as trimmed, upper-cased text.
    static QString platformOf(const QVariantMap &row);
};
