#pragma once

#include "core/orders/contract/order_enums.h"

#include <QString>
#include <QVariantMap>

#include <optional>

// Rules the futures open-order edit applies to a row before it changes the
// order: the live exchange row behind the edited one, the order's kind,
// trigger and reference prices and algo type. Rows given in are never changed.
class FuturesOpenOrderModifySupport {
public:
    FuturesOpenOrderModifySupport() = delete;

    // A copy of the row whose identifiers point at the real exchange order
    // (a pending row of an earlier edit names it under "pendingSource…"),
    // completed with the exchange fields of the live open order.
    static QVariantMap resolveSourceRow(const QVariantMap &row);
    // The first live futures open order of the query's account with one of
    // its identifiers (same symbol unless either symbol is empty).
    static std::optional<QVariantMap> findRawOpenOrderByIdentity(const QVariantMap &query);
    // Fills the target's missing or blank exchange fields from the exchange
    // row: the ids and levels every exchange keeps, and the fields of its own
    // that the row's exchange names (TpSlEditor::ownOpenOrderEditFields).
    static void backfillRawFields(const QVariantMap &exchangeRow, QVariantMap &target);
    // Whether the platform's order with one of the row's identifiers is still
    // listed among the account's open orders of the symbol.
    static bool isStillListed(const QString &accountKey, const QString &platform, const QString &symbol,
                              const QVariantMap &row);

    // "stopPrice", else the one take-profit or stop-loss price; 0 when none.
    static double resolveTriggerPrice(const QVariantMap &row);
    // "currentPrice", else the latest candle close, else "price", else the fallback; 0 when none.
    static double resolveReferencePrice(const QVariantMap &row, double fallbackPrice);
    static OrderTypeKind resolveOrderTypeKind(bool triggerOrder, const QString &orderType, const QVariantMap &row);
    // The algo type of a rebuilt main order: the existing group's type when
    // given, else the one its levels or its row give; may be empty.
    static QString resolveAlgoType(bool hasSl, bool hasTp, const QString &groupAlgoType, const QVariantMap &row);
};
