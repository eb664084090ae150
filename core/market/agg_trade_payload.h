#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

// One public trade.
struct AggTradePayload {
    QString symbol; // the normal form (GeneralUtils::normalizeSymbolPair) on the stream service's trade stream
    std::optional<QString> mode; // as for tickers; an absent mode matches every mode
    double price = 0;
    double quantity = 0;
    qint64 tradeTime = 0;      // ms since the epoch
    bool isBuyerMaker = false; // the buyer was the resting order: the aggressor sold

    bool operator==(const AggTradePayload &other) const = default;
};
