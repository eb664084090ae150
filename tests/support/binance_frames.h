#pragma once

#include "chart/src/core/kline_entity.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

// Binance's documented candle frame ("market/candle.json") for `symbol`'s
// `interval` stream, carrying `bar`'s open time and prices (closing 15
// minutes on, as the harnesses' candles do); its other fields as documented.
inline QJsonObject binanceCandleFrame(const KLineEntity &bar, const QString &symbol, const QString &interval)
{
    QFile file(QStringLiteral(OMBRIX_TEST_DATA_DIR "/exchanges/binance/market/candle.json"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QJsonObject frame = QJsonDocument::fromJson(file.readAll()).object();
    QJsonObject candle = frame.value(QStringLiteral("k")).toObject();
    const auto price = [](double value) { return QString::number(value, 'f', 2); };
    frame[QStringLiteral("s")] = candle[QStringLiteral("s")] = symbol;
    candle[QStringLiteral("i")] = interval;
    candle[QStringLiteral("t")] = bar.timestamp;
    candle[QStringLiteral("T")] = bar.timestamp + 899'999;
    candle[QStringLiteral("o")] = price(bar.open);
    candle[QStringLiteral("h")] = price(bar.high);
    candle[QStringLiteral("l")] = price(bar.low);
    candle[QStringLiteral("c")] = price(bar.close);
    frame[QStringLiteral("k")] = candle;
    return frame;
}
