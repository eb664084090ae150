// Live ticks through the chart's shared candle list: every indicator keeps
// the values a fresh computation over the whole history gives, while the
// owner's list is never copied behind its back.

#include "tests/chart/indicator_test_support.h"

#include "chart/src/core/chart_candles.h"
#include "chart/src/indicators/ema_indicator_renderer.h"
#include "chart/src/indicators/indicator_factory.h"
#include "chart/src/indicators/ma_indicator_renderer.h"
#include "chart/src/indicators/macd_indicator_renderer.h"
#include "chart/src/indicators/obv_indicator_renderer.h"
#include "chart/src/indicators/sar_indicator_renderer.h"
#include "chart/src/indicators/super_trend_indicator_renderer.h"

#include <QRegularExpression>

#include <bit>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

namespace {

KLineEntity walkBar(qsizetype i, double shift = 0)
{
    const double close = 100 + 20 * std::sin(double(i) * 0.05) + 7 * std::sin(double(i) * 0.7) + shift;
    const double open = close - 3 * std::cos(double(i) * 1.3);
    return {open,
            std::max(open, close) + 2,
            std::min(open, close) - 2,
            close,
            50 + 40 * std::abs(std::sin(double(i))),
            1'700'000'000'000 + i * 60'000};
}

KLineList walk(qsizetype count)
{
    KLineList bars;
    for (qsizetype i = 0; i < count; ++i)
        bars.append(walkBar(i));
    return bars;
}

// What a renderer shows at the last bars: its badges and its pane range.
QStringList shown(IndicatorRenderer &renderer, const KLineList &bars)
{
    QStringList texts;
    for (qint64 index : {bars.size() - 1, bars.size() - 2, bars.size() - 40}) {
        const QList<IndicatorBadgeValue> badges = renderer.isMain() ? renderer.mainBadges(bars, index, true, 6)
                                                                    : renderer.paneBadges(bars, index, true, 6);
        for (const IndicatorBadgeValue &badge : badges)
            texts.append(badge.text);
    }
    if (const auto bounds = renderer.paneBounds(bars, bars.size() - 100, 100))
        texts.append(QString::number(bounds->min, 'g', 12) + u' ' + QString::number(bounds->max, 'g', 12));
    return texts;
}

// Whether two lists of shown texts agree: the same words, and numbers equal
// to 1e-9 of their size (running sums over the whole history and over a
// recomputed tail round differently in the last digits).
void expectSameShown(const QStringList &actual, const QStringList &expected, const std::string &where)
{
    ASSERT_EQ(actual.size(), expected.size()) << where;
    static const QRegularExpression number(QStringLiteral("-?[0-9]+(\\.[0-9]+)?(e[-+]?[0-9]+)?"));
    for (qsizetype i = 0; i < actual.size(); ++i) {
        QString actualWords = actual.at(i);
        QString expectedWords = expected.at(i);
        actualWords.replace(number, QStringLiteral("#"));
        expectedWords.replace(number, QStringLiteral("#"));
        EXPECT_EQ(actualWords, expectedWords) << where;
        auto a = number.globalMatch(actual.at(i));
        auto e = number.globalMatch(expected.at(i));
        while (a.hasNext() && e.hasNext()) {
            const double x = a.next().captured().toDouble();
            const double y = e.next().captured().toDouble();
            EXPECT_NEAR(x, y, 1e-9 * std::max(1.0, std::abs(y)) + 2e-6)
                << where << ": " << actual.at(i).toStdString() << " vs " << expected.at(i).toStdString();
        }
    }
}

TEST(IndicatorLiveTickTest, TicksOnTheSharedListMatchAFullComputation)
{
    auto candles = std::make_shared<ChartCandles>(walk(3'000));
    QList<std::shared_ptr<IndicatorRenderer>> live;
    for (const QString &key : IndicatorFactory::keys()) {
        const IndicatorCreation made = IndicatorFactory::createIndicator(key);
        ASSERT_TRUE(made) << key.toStdString();
        made.renderer->updateCandles(candles);
        live.append(made.renderer);
    }

    // Ticks replace the last bar, new bars are appended, and a reload
    // replaces the whole list; the owner's storage stays its own.
    const auto edits = QList<std::function<void()>>{
        [&] { candles->replaceLast(walkBar(2'999, 4)); },  [&] { candles->replaceLast(walkBar(2'999, -9)); },
        [&] { candles->append(walkBar(3'000)); },          [&] { candles->append(walkBar(3'001, 2)); },
        [&] { candles->replaceLast(walkBar(3'001, -1)); }, [&] { candles->replaceAll(walk(2'500)); },
        [&] { candles->replaceLast(walkBar(2'499, 3)); },
    };
    for (qsizetype step = 0; step < edits.size(); ++step) {
        const KLineEntity *storage = candles->bars().constData();
        edits.at(step)();
        if (step < 5 && candles->bars().size() == 3'000) // a replaced bar is written in place
            EXPECT_EQ(candles->bars().constData(), storage) << "the list was copied at step " << step;
        for (qsizetype r = 0; r < live.size(); ++r) {
            IndicatorRenderer &renderer = *live.at(r);
            renderer.updateCandles(candles);
            const IndicatorCreation fresh = IndicatorFactory::createIndicator(IndicatorFactory::keys().at(r));
            const KLineList copy = candles->bars();
            expectSameShown(shown(renderer, candles->bars()), shown(*fresh.renderer, copy),
                            IndicatorFactory::keys().at(r).toStdString() + " at step " + std::to_string(step));
        }
    }
}

// Bitwise equality of two series: absent at the same bars, equal doubles elsewhere.
void expectIdentical(const IndicatorSeries &actual, const IndicatorSeries &expected, const std::string &where)
{
    ASSERT_EQ(actual.size(), expected.size()) << where;
    for (qsizetype i = 0; i < actual.size(); ++i) {
        ASSERT_EQ(actual.at(i).has_value(), expected.at(i).has_value()) << where << " at bar " << i;
        if (actual.at(i))
            ASSERT_EQ(std::bit_cast<quint64>(*actual.at(i)), std::bit_cast<quint64>(*expected.at(i)))
                << where << " at bar " << i;
    }
}

// The running indicators (OBV with its averages, SAR, SuperTrend, the simple
// and exponential moving averages, MACD's averages with their short, long and
// signal periods in turn ordinary, unsmoothed, off and reversed) continue from the state they kept before
// the last bar: ticks and appended bars never recompute the history, and
// the values are those of a whole run.
TEST(IndicatorLiveTickTest, RunningIndicatorsContinueFromTheirLastValueBitForBit)
{
    auto candles = std::make_shared<ChartCandles>(walk(5'000));
    OBVRenderer obv;
    obv.showMA = obv.showEMA = true;
    SARRenderer sar;
    SuperTrendRenderer superTrend;
    MARenderer ma;
    EMARenderer ema;
    struct MacdCase {
        int shortPeriod, longPeriod, signalPeriod;
        PriceSource source;
    };
    const MacdCase macdCases[] = {{12, 26, 9, PriceSource::close},
                                  {1, 1, 1, PriceSource::close},
                                  {0, 30, 0, PriceSource::high},
                                  {26, 12, 5, PriceSource::low}};
    std::vector<std::unique_ptr<MACDRenderer>> macds;
    QList<CachedIndicatorRenderer *> renderers{&obv, &sar, &superTrend, &ma, &ema};
    for (const MacdCase &c : macdCases) {
        auto &macd = *macds.emplace_back(std::make_unique<MACDRenderer>());
        macd.shortPeriod = c.shortPeriod;
        macd.longPeriod = c.longPeriod;
        macd.signalPeriod = c.signalPeriod;
        macd.inputSource = c.source;
        renderers.append(&macd);
    }
    for (CachedIndicatorRenderer *renderer : renderers)
        renderer->updateCandles(candles);

    for (qsizetype step = 0; step < 40; ++step) {
        const qsizetype last = candles->bars().size() - 1;
        if (step % 4 == 3)
            candles->append(walkBar(last + 1, double(step % 5)));
        else
            candles->replaceLast(walkBar(last, double(step % 7) - 3));
        for (CachedIndicatorRenderer *renderer : renderers)
            renderer->updateCandles(candles);
        const CandleSpan all = candleSpan(candles->bars());
        const std::string at = " after tick " + std::to_string(step);
        const ObvSeriesSet whole = obv.computeObv(all, true);
        expectIdentical(obv.series().obv, whole.obv, "OBV" + at);
        expectIdentical(obv.series().ma, whole.ma, "OBV MA" + at);
        expectIdentical(obv.series().ema, whole.ema, "OBV EMA" + at);
        expectIdentical(sar.values(), sar.computeSarValues(all), "SAR" + at);
        const SuperTrendSeries trend = superTrend.computeSuperTrend(all);
        expectIdentical(superTrend.series().values, trend.values, "SuperTrend" + at);
        EXPECT_EQ(superTrend.series().trend, trend.trend) << at;
        for (const auto &macd : macds) {
            const MacdSeries wholeMacd = macd->computeMacd(all);
            const std::string name = "MACD " + std::to_string(macd->shortPeriod) + " "
                                     + std::to_string(macd->longPeriod) + " " + std::to_string(macd->signalPeriod);
            expectIdentical(macd->series().dif, wholeMacd.dif, name + " DIF" + at);
            expectIdentical(macd->series().dea, wholeMacd.dea, name + " DEA" + at);
            expectIdentical(macd->series().macd, wholeMacd.macd, name + " histogram" + at);
        }
        for (MovingAverageIndicatorRenderer *average : {static_cast<MovingAverageIndicatorRenderer *>(&ma),
                                                        static_cast<MovingAverageIndicatorRenderer *>(&ema)}) {
            const IndicatorLineSettings &lines = average->lines();
            for (qsizetype slot = 0; slot < lines.periods.size(); ++slot) {
                if (lines.isEnabled(slot))
                    expectIdentical(average->series().at(slot),
                                    average->computeValues(all, lines.periods.at(slot), lines.sourceAt(slot)),
                                    average->className().toStdString() + " line " + std::to_string(slot) + at);
            }
        }
    }
    for (CachedIndicatorRenderer *renderer : renderers)
        EXPECT_EQ(renderer->wholeComputations(), 1u) << renderer->className().toStdString();

    // A new history or new parameters start the series over.
    candles->replaceAll(walk(3'000));
    sar.step = 0.03;
    for (CachedIndicatorRenderer *renderer : renderers)
        renderer->updateCandles(candles);
    for (CachedIndicatorRenderer *renderer : renderers)
        EXPECT_EQ(renderer->wholeComputations(), 2u) << renderer->className().toStdString();
    expectIdentical(sar.values(), sar.computeSarValues(candleSpan(candles->bars())), "SAR after a new step");
}

TEST(IndicatorLiveTickTest, OwnerTellsReadersWhatChanged)
{
    ChartCandles candles(walk(10));
    const quint64 seen = candles.revision();
    EXPECT_EQ(candles.firstChangeSince(seen, 10), 10);
    candles.replaceLast(walkBar(9, 1));
    EXPECT_EQ(candles.firstChangeSince(seen, 10), 9);
    candles.append(walkBar(10));
    EXPECT_EQ(candles.firstChangeSince(seen, 10), 9);
    const quint64 later = candles.revision();
    candles.replaceAll(walk(4));
    EXPECT_EQ(candles.firstChangeSince(later, 11), 0);
    EXPECT_EQ(candles.firstChangeSince(candles.revision(), 4), 4);
}

// An owner that keeps a plain list (a chart tile) is followed into a shared
// one: appends and new last values count as such, anything else as a new
// history.
TEST(IndicatorLiveTickTest, FollowingAPlainListTellsTicksFromNewHistories)
{
    ChartCandles candles;
    KLineList owner = walk(10);
    candles.follow(owner);
    EXPECT_EQ(candles.bars().constData(), owner.constData()) << "shared, not copied";
    quint64 seen = candles.revision();
    EXPECT_EQ(candles.firstChangeSince(seen - 1, 0), 0);

    owner.last() = walkBar(9, 2); // the owner's edit detaches its list from the shared one
    candles.follow(owner);
    EXPECT_EQ(candles.firstChangeSince(seen, 10), 9);
    seen = candles.revision();
    owner.append(walkBar(10));
    candles.follow(owner);
    EXPECT_EQ(candles.firstChangeSince(seen, 10), 9);
    seen = candles.revision();
    candles.follow(owner);
    EXPECT_EQ(candles.revision(), seen) << "the same list is no change";

    owner[3] = walkBar(3, 5); // an older bar changed
    candles.follow(owner);
    EXPECT_EQ(candles.firstChangeSince(seen, 11), 0);
    seen = candles.revision();
    owner.removeFirst(); // the oldest bar dropped
    candles.follow(owner);
    EXPECT_EQ(candles.firstChangeSince(seen, 11), 0);
}

} // namespace
