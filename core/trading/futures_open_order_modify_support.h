#pragma once

#include "core/orders/contract/order_enums.h"

#include <QString>
#include <QVariantMap>

#include <optional>

// Rules the futures open-order edit applies to a row before it changes the
// order: the live exchange row behind the edited one, the order's kind,
// trigger and reference prices, algo type, and for Binance the settings of a
// take-profit/stop-loss leg and whether its trigger would fire at once.
// Rows given in are never changed.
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
    // Fills the target's missing or blank exchange fields from the exchange row.
    static void backfillRawFields(const QVariantMap &exchangeRow, QVariantMap &target);
    static bool isBybitTargetOrderStillOpen(const QString &accountKey, const QString &symbol, const QVariantMap &row);

    // "stopPrice", else the one take-profit or stop-loss price; 0 when none.
    static double resolveTriggerPrice(const QVariantMap &row);
    // "currentPrice", else the latest candle close, else "price", else the fallback; 0 when none.
    static double resolveReferencePrice(const QVariantMap &row, double fallbackPrice);
    static OrderTypeKind resolveOrderTypeKind(bool triggerOrder, const QString &orderType, const QVariantMap &row);
    // The algo type of a rebuilt main order; may be empty.
    static QString resolveAlgoType(bool hasSl, bool hasTp, bool binance, bool stopKind, const QVariantMap &row);
    // One of "STOP", "STOP_MARKET", "TAKE_PROFIT", "TAKE_PROFIT_MARKET", else "".
    static QString normalizeBinanceProtectiveAlgoType(const QVariant &value);
    // Never empty.
    static QString resolveBinanceProtectiveAlgoType(const std::optional<QVariantMap> &leg, const QVariantMap &sourceRow,
                                                    bool isTp);
    // "MARK_PRICE" or "CONTRACT_PRICE".
    static QString resolveBinanceWorkingType(const std::optional<QVariantMap> &leg, const QVariantMap &sourceRow);
    static std::optional<bool> resolveBinancePriceProtect(const std::optional<QVariantMap> &leg,
                                                          const QVariantMap &sourceRow);
    static OrderSide resolveBinanceTpSlCloseSide(const QVariantMap &row);
    // The translated refusal when the leg would trigger at once; none otherwise.
    static std::optional<QString> validateBinanceProtectiveTrigger(const QString &algoType, bool isTp,
                                                                   OrderSide closeSide, double referencePrice,
                                                                   double triggerPrice);
};
