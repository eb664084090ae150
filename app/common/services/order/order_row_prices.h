#pragma once

#include <QString>
#include <QVariantMap>

// Price readers and patchers of order rows shared by the order service and
// its trade-line paths. Prices are read leniently (a number or a numeric
// text); anything else counts as absent.
class OrderRowPrices {
public:
    OrderRowPrices() = delete;

    // The first take-profit price above 0 among "takeProfitPrice", "tpOrdPx",
    // "tpTriggerPx", "tp" and the "attachAlgoOrds" entries; 0 when none.
    static double inlineTakeProfitPrice(const QVariantMap &row);
    // The same for the stop-loss ("stopLossPrice", "slTriggerPx", "slOrdPx", "sl").
    static double inlineStopLossPrice(const QVariantMap &row);

    // Writes a take-profit price into an open-order row, keeping its market
    // or limit form; a price not above 0 clears it.
    static void applyTakeProfitPriceToOpenOrderRow(QVariantMap &row, double price);
    static void applyStopLossPriceToOpenOrderRow(QVariantMap &row, double price);

    // Reduce-only or close-position Binance rows that protect a position.
    static bool isBinanceTpProtectiveOrder(const QVariantMap &row);
    static bool isBinanceSlProtectiveOrder(const QVariantMap &row);

    // "LONG" or "SHORT" from the position side, else from the order side.
    static QString positionKeySide(const QString &positionSide, const QString &side);

    // The order price a trade-line drag modifies; 0 when none.
    static double openOrderPriceForModify(const QVariantMap &row);
    // The trigger price a trade-line drag modifies: "stopPrice", "triggerPrice",
    // else a lone inline take-profit or stop-loss price; 0 when none.
    static double openOrderTriggerPriceForModify(const QVariantMap &row);
};
