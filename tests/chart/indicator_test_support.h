#pragma once

#include "chart/src/core/kline_entity.h"
#include "chart/src/indicators/indicator_renderer.h"

#include <QFile>
#include <QStringList>

#include <gtest/gtest.h>

struct Ohlcv {
    double open, high, low, close, volume;
};

// Candles one minute apart from the given prices.
inline KLineList candles(const QList<Ohlcv> &rows, qint64 start = 1'700'000'000'000)
{
    KLineList bars;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const Ohlcv &r = rows.at(i);
        bars.append({r.open, r.high, r.low, r.close, r.volume, start + i * 60'000});
    }
    return bars;
}

// Candles whose four prices all equal the close.
inline KLineList closes(const QList<double> &values, const QList<double> &volumes = {})
{
    QList<Ohlcv> rows;
    for (qsizetype i = 0; i < values.size(); ++i)
        rows.append({values.at(i), values.at(i), values.at(i), values.at(i), volumes.value(i, 1.0)});
    return candles(rows);
}

// The real-looking hourly candles of tests/data/chart (timestamp, OHLCV).
inline KLineList fixtureCandles()
{
    QFile file(QStringLiteral(OMBRIX_TEST_DATA_DIR "/chart/indicator_btcusdt_1h.csv"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    KLineList bars;
    const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    for (const QString &line : lines.mid(1)) {
        const QStringList f = line.split(u',');
        bars.append(
            {f[1].toDouble(), f[2].toDouble(), f[3].toDouble(), f[4].toDouble(), f[5].toDouble(), f[0].toLongLong()});
    }
    return bars;
}

inline void expectSeries(const IndicatorSeries &actual, const QList<std::optional<double>> &expected,
                         double tolerance = 1e-12)
{
    ASSERT_EQ(actual.size(), expected.size());
    for (qsizetype i = 0; i < expected.size(); ++i) {
        ASSERT_EQ(actual.at(i).has_value(), expected.at(i).has_value()) << "bar " << i;
        if (expected.at(i)) {
            EXPECT_NEAR(*actual.at(i), *expected.at(i), tolerance) << "bar " << i;
        }
    }
}

constexpr std::nullopt_t none = std::nullopt;
