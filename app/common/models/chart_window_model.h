#pragma once

#include <QString>
#include <QVariant>

#include <optional>

// The state of one chart tile on the home page. So far the fields that name
// the tile's market; its candles, controllers and trade lines join with the
// home page.
class ChartWindowModel {
public:
    QString symbol;   // "BTCUSDT"
    QString prefix;   // base asset
    QString suffix;   // quote asset
    QString interval; // "15m"
    QString type;     // "Spot" or "Futures"
    std::optional<QString> mode;
    QVariant tag;
    std::optional<QString> extra;
};
