#pragma once

#include <QCborArray>
#include <QCborMap>
#include <QList>
#include <QString>

#include <algorithm>
#include <cmath>

// Fixed candle series for the golden backtests, made from integer steps only
// so every platform builds the same bits: a random walk of one-minute bars,
// and a "recorded" shape with gaps in the timeline, flat stretches without
// trades and sudden jumps, as exchange history has them.
struct GoldenCandles {
    QCborArray opens, highs, lows, closes, volumes, times;
    QList<qint64> timeline;

    static GoldenCandles randomWalk(int count)
    {
        GoldenCandles bars;
        Steps steps{0x5eed2026u};
        double close = 2000.0;
        qint64 time = 1'700'000'000'000;
        for (int bar = 0; bar < count; ++bar) {
            const double open = close;
            // Up to 0.15 % a bar, in cents.
            close = cents(std::max(1.0, open + open * 0.0015 * steps.signedUnit()));
            const double high = cents(std::max(open, close) + open * 0.0005 * steps.unit());
            const double low = cents(std::min(open, close) - open * 0.0005 * steps.unit());
            bars.append(time, open, high, low, close, cents(5.0 + 200.0 * steps.unit()));
            time += 60'000;
        }
        return bars;
    }

    static GoldenCandles recordedShape(int count)
    {
        GoldenCandles bars;
        Steps steps{0x0b5e55edu};
        double close = 1850.0;
        qint64 time = 1'710'000'000'000;
        int flatLeft = 0;
        for (int bar = 0; bar < count; ++bar) {
            const double open = close;
            const std::uint64_t roll = steps.next() % 1000;
            if (flatLeft == 0 && roll < 4)
                flatLeft = 20 + int(steps.next() % 180); // a quiet market: no trade for a while
            if (flatLeft > 0) {
                --flatLeft;
                bars.append(time, open, open, open, open, 0.0);
            } else {
                // Now and then a jump of a few percent, else a small step.
                const double scale = roll >= 995 ? 0.03 : 0.002;
                close = cents(std::max(1.0, open + open * scale * steps.signedUnit()));
                const double high = cents(std::max(open, close) + open * 0.0008 * steps.unit());
                const double low = cents(std::min(open, close) - open * 0.0008 * steps.unit());
                bars.append(time, open, high, low, close, cents(1.0 + 80.0 * steps.unit()));
            }
            // Exchange outages: a few minutes to a few hours missing.
            const std::uint64_t gap = steps.next() % 1000;
            time += 60'000 * (gap < 3 ? 2 + qint64(steps.next() % 240) : 1);
        }
        return bars;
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
                {QStringLiteral("backtest.volume.ETHUSDT"), volumes},
                {QStringLiteral("backtest.series.ETHUSDT"), closes},
                {QStringLiteral("backtest.time.ETHUSDT"), times}};
    }

private:
    // 64-bit linear congruential steps (Knuth's constants).
    struct Steps {
        std::uint64_t state;
        std::uint64_t next()
        {
            state = state * 6364136223846793005ULL + 1442695040888963407ULL;
            return state >> 33;
        }
        // In [0, 1], in steps of 1/1000000.
        double unit() { return double(next() % 1'000'001) / 1'000'000.0; }
        // In [-1, 1].
        double signedUnit() { return unit() * 2.0 - 1.0; }
    };

    static double cents(double price) { return std::round(price * 100.0) / 100.0; }

    void append(qint64 time, double open, double high, double low, double close, double volume)
    {
        opens.append(open);
        highs.append(high);
        lows.append(low);
        closes.append(close);
        volumes.append(volume);
        times.append(time);
        timeline.append(time);
    }
};
