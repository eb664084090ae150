#pragma once

#include <QList>
#include <QString>
#include <QVariant>
#include <QtGlobal>

#include <optional>

// One candle of a price series. A candle never changes after construction:
// a new value for a bar is a new candle.
struct KLineEntity {
    double open = 0;
    double high = 0;
    double low = 0;
    double close = 0;
    double volume = 0;
    qint64 timestamp = 0; // bar open time, ms since the epoch

    // The field of that name ("open", "high", "low", "close", "volume",
    // "timestamp"), for code that handles candles generically.
    std::optional<QVariant> field(QStringView name) const;
};

using KLineList = QList<KLineEntity>;
