#pragma once

#include <QString>

class TradeLineEntity;

// The symbol a trade-line row names: its "rawSymbol", else its "symbol",
// normalised as a pair (BTC-USDT-SWAP gives BTCUSDT). Kept apart from the
// chart tile model, which declares its own binding types of trade lines.
QString homeTradeLineRowSymbol(const TradeLineEntity &row);
