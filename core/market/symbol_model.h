#pragma once

#include <QString>
#include <QVariantMap>

#include <optional>

// One row of the market list. The six live numbers are absent until a ticker
// has carried them.
struct SymbolModel {
    SymbolModel() = default;
    // A row known only by its pair and quote asset.
    SymbolModel(QString symbol, QString suffix) : symbol(std::move(symbol)), suffix(std::move(suffix)) {}

    QString symbol;              // pair code as the list knows it, "BTCUSDT" or "BTC-USDT-SWAP"
    QString prefix;              // base asset, upper case, "BTC"
    QString suffix;              // quote asset, upper case, "USDT"; empty when the pair cannot be split
    std::optional<QString> mode; // catalog mode, or a ticker's contract mode ("", "USDT", "USDC", "COIN")
    std::optional<QString> contractLabel;
    bool isFavorite = false;
    std::optional<double> priceChangePercent; // 2.5 means +2.5 %
    std::optional<double> highPrice;
    std::optional<double> lowPrice;
    std::optional<double> volume;      // base asset
    std::optional<double> quoteVolume; // quote asset
    std::optional<double> latestPrice;

    // Keys "symbol", "prefix", "suffix", "mode", "contractLabel", "isFavorite",
    // "priceChangePercent", "highPrice", "lowPrice", "volume", "quoteVolume",
    // "latestPrice"; absent values are null.
    QVariantMap toJson() const;

    bool operator==(const SymbolModel &other) const = default;
};
