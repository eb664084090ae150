#pragma once

#include "core/orders/contract/order_enums.h"

#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <optional>

// The settings of a take-profit/stop-loss leg of a Binance futures order
// group, read from the leg (else the group's source row), and whether its
// trigger would fire at once. Rows given in are never changed.
class BinanceOpenOrderLegRules {
public:
    BinanceOpenOrderLegRules() = delete;

    // One of "STOP", "STOP_MARKET", "TAKE_PROFIT", "TAKE_PROFIT_MARKET", else "".
    static QString normalizeProtectiveAlgoType(const QVariant &value);
    // Never empty.
    static QString resolveProtectiveAlgoType(const std::optional<QVariantMap> &leg, const QVariantMap &sourceRow,
                                             bool isTp);
    // The algo type of an existing order group: the entry's own type first; may be empty.
    static QString resolveGroupAlgoType(const QVariantMap &row);
    // "MARK_PRICE" or "CONTRACT_PRICE".
    static QString resolveWorkingType(const std::optional<QVariantMap> &leg, const QVariantMap &sourceRow);
    static std::optional<bool> resolvePriceProtect(const std::optional<QVariantMap> &leg, const QVariantMap &sourceRow);
    static OrderSide resolveTpSlCloseSide(const QVariantMap &row);
    // The translated refusal when the leg would trigger at once; none otherwise.
    static std::optional<QString> validateProtectiveTrigger(const QString &algoType, bool isTp, OrderSide closeSide,
                                                            double referencePrice, double triggerPrice);
};
