#pragma once

#include "core/orders/contract/order_enums.h"

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>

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

    // Reduce-only or close-position rows that protect a position, by type,
    // client id suffix ("_tp", "_sl") or the one inline price they carry.
    static bool isTpProtectiveOrder(const QVariantMap &row);
    static bool isSlProtectiveOrder(const QVariantMap &row);

    // "LONG" or "SHORT" from the position side, else from the order side.
    static QString positionKeySide(const QString &positionSide, const QString &side);

    // The order price a trade-line drag modifies; 0 when none.
    static double openOrderPriceForModify(const QVariantMap &row);
    // The trigger price a trade-line drag modifies: "stopPrice", "triggerPrice",
    // else a lone inline take-profit or stop-loss price; 0 when none.
    static double openOrderTriggerPriceForModify(const QVariantMap &row);
    // The trigger a spot row states itself: the first present of
    // "triggerPrice", "stopPrice" (a present 0 hides "stopPrice").
    static double spotExplicitTriggerPriceForModify(const QVariantMap &row);
    // The market price a moved trigger order is judged against: "currentPrice",
    // the symbol's last candle close, the order price, then the fallback; 0 when none.
    static double referencePriceForModify(const QVariantMap &row, double fallback, std::optional<double> lastClose);
    // How a trigger order executes once triggered (limit when `trigger` is
    // false): by the type, the algo type and the label, else by a present
    // order price above 0.
    static OrderTypeKind typeKindForModify(bool trigger, const QString &type, const QVariantMap &row);

    // A row that carries only a stop-loss, else whose algo type or type says "STOP".
    static bool isGenericStopLossOrder(const QVariantMap &row);
    // A row that carries only a take-profit, else whose algo type or type says "TAKE_PROFIT".
    static bool isGenericTakeProfitOrder(const QVariantMap &row);

    // Take-profit/stop-loss orders attached to an entry ("attachAlgoOrds" elements).
    static bool isLimitTakeProfit(const QVariantMap &rowOrAttached);
    static bool hasAttachedTakeProfit(const QVariantMap &attached);
    static bool hasAttachedStopLoss(const QVariantMap &attached);
    // Moves the levels into the first attached element carrying each leg (an
    // absent price leaves that leg); every element loses its "attachAlgoId".
    static void applyTpSlToAttachedOrders(QVariantMap &row, std::optional<double> takeProfit,
                                          std::optional<double> stopLoss);
};

// Row copies kept in the order their keys first came; a later row with a key
// already held replaces the earlier copy in its place. The modification paths
// gather an order's group with it from the row, its grouped copies and the
// live lists, so the live row wins.
class KeyedRowCollection {
public:
    void offer(const QString &key, const QVariantMap &row)
    {
        const qsizetype at = m_keys.indexOf(key);
        if (at >= 0) {
            m_rows[at] = row;
            return;
        }
        m_keys.append(key);
        m_rows.append(row);
    }
    const QList<QVariantMap> &rows() const { return m_rows; }

    // The map elements of a row's "groupedOrders" list, in order.
    static QList<QVariantMap> groupedOrders(const QVariantMap &row)
    {
        QList<QVariantMap> grouped;
        const QVariant value = row.value(QStringLiteral("groupedOrders"));
        if (value.typeId() != QMetaType::QVariantList)
            return grouped;
        for (const QVariant &element : value.toList())
            if (element.typeId() == QMetaType::QVariantMap)
                grouped.append(element.toMap());
        return grouped;
    }

private:
    QStringList m_keys;
    QList<QVariantMap> m_rows;
};
