#pragma once

#include "chart/src/core/lumtra_trade_line.h"

#include <QString>

// The key of one chart trade line of one account, by which the pending
// override store and the order service's cancelled-line stamps meet:
// "account::MARKET::MODE::SYMBOL::LumtraTradeLineType.x::label". Both sides
// build it here so they always agree.
class TradeLineOverrideKey {
public:
    TradeLineOverrideKey() = delete;

    // "" when the account key, the symbol or the label is empty. The mode
    // part is kept for futures only.
    static QString build(const QString &accountKey, const QString &label, LumtraTradeLineType type,
                         const QString &marketType, const QString &mode, const QString &symbol);
    // "USDT" for USDT and USDC margined modes, "COIN" for coin-margined
    // ones, else the upper-cased text.
    static QString normalizeModeToken(const QString &mode);
    // "Label(Long)"; the bare label without a side tag.
    static QString displayLabel(const QString &label, const QString &sideTag);
};
