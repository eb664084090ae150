#pragma once

#include <QString>

// One tradable symbol of the market-data catalog.
struct SymbolModel {
    QString symbol; // "BTCUSDT"
    QString suffix; // quote asset, "USDT"

    bool operator==(const SymbolModel &other) const = default;
};
