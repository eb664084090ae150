#pragma once

#include <QCborArray>
#include <QCborMap>
#include <QList>
#include <QString>

#include <algorithm>
#include <cmath>

// Deterministic one-minute ETHUSDT bars for replay tests and benchmarks: a
// slow wave with a wobble from fixed-seed linear congruential steps, so
// averages cross and grids trade. The same count always gives the same bars.
struct BacktestCandles {
    QCborArray opens, closes, highs, lows, times;
    QList<qint64> timeline;

    explicit BacktestCandles(int count)
    {
        quint64 seed = 20240601;
        double close = 2000.0;
        for (int bar = 0; bar < count; ++bar) {
            seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
            const double wobble = double((seed >> 33) % 2001) / 1000.0 - 1.0;
            const double open = close;
            close = 2000.0 + 120.0 * std::sin(bar / 40.0) + 15.0 * wobble;
            const qint64 time = 1'700'000'000'000 + qint64(bar) * 60'000;
            opens.append(open);
            closes.append(close);
            highs.append(std::max(open, close) + 2.0);
            lows.append(std::min(open, close) - 2.0);
            times.append(time);
            timeline.append(time);
        }
    }

    // The run driver's backtest keys for these bars, 10000 initial capital.
    QCborMap runtimeSeed() const
    {
        return {{QStringLiteral("context.symbol"), QStringLiteral("ETHUSDT")},
                {QStringLiteral("backtest.enabled"), true},
                {QStringLiteral("backtest.initialCapital"), 10000},
                {QStringLiteral("backtest.interval"), QStringLiteral("1m")},
                {QStringLiteral("backtest.open.ETHUSDT"), opens},
                {QStringLiteral("backtest.high.ETHUSDT"), highs},
                {QStringLiteral("backtest.low.ETHUSDT"), lows},
                {QStringLiteral("backtest.close.ETHUSDT"), closes},
                {QStringLiteral("backtest.series.ETHUSDT"), closes},
                {QStringLiteral("backtest.time.ETHUSDT"), times}};
    }
};
