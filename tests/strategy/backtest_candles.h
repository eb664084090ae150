#pragma once

#include "chart/src/core/kline_entity.h"
#include "strategy/model/blueprint_runtime_state.h"
#include "strategy/runtime/blueprint_runtime_values.h"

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
    // The lists with the numbers they hold, as the run driver seeds a
    // replay: their reads stay in use while these bars live.
    BlueprintRuntimeState seeded;

    // The bars one after another as candles (no volume), from the first.
    class Stream {
    public:
        KLineEntity next()
        {
            m_seed = m_seed * 6364136223846793005ULL + 1442695040888963407ULL;
            const double wobble = double((m_seed >> 33) % 2001) / 1000.0 - 1.0;
            const double open = m_close;
            m_close = 2000.0 + 120.0 * std::sin(m_bar / 40.0) + 15.0 * wobble;
            const qint64 time = 1'700'000'000'000 + qint64(m_bar) * 60'000;
            ++m_bar;
            return KLineEntity{open, std::max(open, m_close) + 2.0, std::min(open, m_close) - 2.0, m_close, 0, time};
        }
        // The open time of the bar next() gives.
        qint64 nextTimeMs() const { return 1'700'000'000'000 + qint64(m_bar) * 60'000; }
        int produced() const { return m_bar; }

    private:
        quint64 m_seed = 20240601;
        double m_close = 2000.0;
        int m_bar = 0;
    };

    explicit BacktestCandles(int count)
    {
        QList<double> openValues, closeValues, highValues, lowValues;
        Stream stream;
        for (int bar = 0; bar < count; ++bar) {
            const KLineEntity candle = stream.next();
            openValues.append(candle.open);
            closeValues.append(candle.close);
            highValues.append(candle.high);
            lowValues.append(candle.low);
            timeline.append(candle.timestamp);
        }
        using BlueprintRuntimeValues::insertSeries;
        opens = insertSeries(seeded, QStringLiteral("backtest.open.ETHUSDT"), openValues);
        highs = insertSeries(seeded, QStringLiteral("backtest.high.ETHUSDT"), highValues);
        lows = insertSeries(seeded, QStringLiteral("backtest.low.ETHUSDT"), lowValues);
        closes = insertSeries(seeded, QStringLiteral("backtest.close.ETHUSDT"), closeValues);
        times = BlueprintRuntimeValues::insertIntSeries(seeded, QStringLiteral("backtest.time.ETHUSDT"), timeline);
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
