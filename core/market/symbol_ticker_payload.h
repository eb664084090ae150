#pragma once

#include <QString>

#include <optional>

// One parsed 24-hour ticker. An absent number means this update does not
// carry it, so the market list keeps its earlier value.
struct SymbolTickerPayload {
    QString symbol;                           // never empty
    std::optional<QString> mode;              // "" spot, "USDT", "USDC" or "COIN"; absent when the source does not tell
    std::optional<double> priceChangePercent; // 2.5 means +2.5 %
    std::optional<double> highPrice;
    std::optional<double> lowPrice;
    std::optional<double> volume;      // base asset
    std::optional<double> quoteVolume; // quote asset
    std::optional<double> latestPrice;

    bool operator==(const SymbolTickerPayload &other) const = default;
};
