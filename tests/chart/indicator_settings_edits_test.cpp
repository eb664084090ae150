// The settings panels' edits against real renderers: what reaches the
// renderer, how often the chart is told, and which texts are ignored.

#include "chart/src/indicator_settings/indicator_settings_edits.h"
#include "chart/src/indicator_settings/renderer_fields_edit.h"

#include "tests/chart/indicator_test_support.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

struct ChangeCounter {
    int count = 0;
    std::function<void()> callback()
    {
        return [this] { ++count; };
    }
};

} // namespace

TEST(IndicatorSettingsParsingTest, NumbersAndTheirTexts)
{
    EXPECT_EQ(parsePositiveInt(QStringLiteral(" 25 ")), 25);
    for (const char *rejected : {"", "0", "-1", "abc", "2.5"})
        EXPECT_EQ(parsePositiveInt(QString::fromLatin1(rejected)), std::nullopt) << rejected;
    EXPECT_EQ(parsePositiveDouble(QStringLiteral("3.")), 3.0);
    EXPECT_EQ(parsePositiveDouble(QStringLiteral("0.05")), 0.05);
    EXPECT_EQ(parsePositiveDouble(QStringLiteral("0")), std::nullopt);
    EXPECT_EQ(parsePositiveDouble(QStringLiteral(".")), std::nullopt);

    EXPECT_EQ(shortestDecimalWithPoint(2.0), QStringLiteral("2.0"));
    EXPECT_EQ(shortestDecimalWithPoint(0.02), QStringLiteral("0.02"));
    EXPECT_EQ(shortestDecimalWithPoint(0.1 + 0.2), QStringLiteral("0.30000000000000004"));

    // Tested on the double product: 0.28 * 100 is 28.000000000000004.
    EXPECT_EQ(formatPercent(0.7), QStringLiteral("70"));
    EXPECT_EQ(formatPercent(0.28), QStringLiteral("28.0"));
    EXPECT_EQ(formatPercent(0.72), QStringLiteral("72"));
    EXPECT_EQ(formatPercent(0.46), QStringLiteral("46"));
    EXPECT_EQ(formatPercent(0.125), QStringLiteral("12.5"));

    EXPECT_EQ(parsePercent(QStringLiteral("50"), 0.1, 1.0), 0.5);
    EXPECT_EQ(parsePercent(QStringLiteral("500"), 0.1, 1.0), 1.0);
    EXPECT_EQ(parsePercent(QStringLiteral("1"), 0.1, 1.0), 0.1);
    EXPECT_EQ(parsePercent(QStringLiteral("nan"), 0.1, 1.0), 1.0);
    EXPECT_EQ(parsePercent(QStringLiteral("-inf"), 0.1, 1.0), 0.1);
    EXPECT_EQ(parsePercent(QStringLiteral("x"), 0.1, 1.0), std::nullopt);
}

TEST(IndicatorSettingsEditTest, MovingAverageResetRestoresEverySlotWithOneCallback)
{
    MARenderer renderer;
    renderer.setLines({{3, 4}, {0xFF000000, 0xFF000001}, {false, true}, {PriceSource::high, PriceSource::low}});
    ChangeCounter changes;
    LineSlotsEdit edit(renderer, changes.callback());
    ASSERT_EQ(edit.rowCount(), 2); // another slot count gets that many rows

    edit.resetDefaults();
    EXPECT_EQ(changes.count, 1);
    EXPECT_EQ(renderer.lines().periods, (QList<int>{7, 14, 20, 30, 60, 90, 120, 150, 200, 250}));
    EXPECT_EQ(renderer.lines().enabled,
              (QList<bool>{true, true, true, false, false, false, false, false, false, false}));
    EXPECT_EQ(renderer.lines().sources, QList<PriceSource>(10, PriceSource::close));
    EXPECT_EQ(renderer.lines().colors, MARenderer::defaultColors());
    EXPECT_EQ(edit.rowCount(), 10);
}

TEST(IndicatorSettingsEditTest, PeriodKeystrokesApplyAndRejectsAreIgnored)
{
    EMARenderer renderer;
    ChangeCounter changes;
    LineSlotsEdit edit(renderer, changes.callback());
    EXPECT_EQ(edit.rowCount(), 10); // default EMA: seven zero slots shown as rows

    EXPECT_FALSE(edit.setPeriodText(0, QString())); // emptied field
    EXPECT_TRUE(edit.setPeriodText(0, QStringLiteral("2")));
    EXPECT_EQ(renderer.lines().periods.first(), 2);
    EXPECT_TRUE(edit.setPeriodText(0, QStringLiteral("25")));
    EXPECT_EQ(renderer.lines().periods.first(), 25);
    EXPECT_EQ(changes.count, 2);

    for (const char *rejected : {"0", "-1", "ab"})
        EXPECT_FALSE(edit.setPeriodText(0, QString::fromLatin1(rejected)));
    EXPECT_EQ(renderer.lines().periods.first(), 25);
    EXPECT_EQ(changes.count, 2);

    EXPECT_TRUE(edit.setPeriodText(1, QStringLiteral("100000")));
    EXPECT_EQ(renderer.lines().periods.at(1), 100000);
}

TEST(IndicatorSettingsEditTest, SourceAndSwitchReachTheDrawnLines)
{
    WMARenderer renderer;
    ChangeCounter changes;
    LineSlotsEdit edit(renderer, changes.callback());
    const KLineList bars = candles({{1, 10, 0, 2, 1}, {1, 20, 0, 2, 1}, {1, 30, 0, 2, 1}});

    edit.setSource(0, PriceSource::high);
    edit.setPeriodText(0, QStringLiteral("1"));
    renderer.updateData(bars);
    ASSERT_EQ(renderer.series().first().last(), 30.0); // the high, not the close

    edit.setEnabled(0, false);
    EXPECT_FALSE(renderer.lines().isEnabled(0));
    EXPECT_EQ(renderer.lines().periods.first(), 1); // switching off keeps the period and source
    EXPECT_EQ(renderer.lines().sourceAt(0), PriceSource::high);
    EXPECT_EQ(changes.count, 3);
}

TEST(IndicatorSettingsEditTest, OscillatorLinesResetToTheirClassDefaults)
{
    RSIRenderer rsi;
    MFIRenderer mfi;
    ChangeCounter changes;
    LineSlotsEdit rsiEdit(rsi, changes.callback());
    LineSlotsEdit mfiEdit(mfi, changes.callback());
    rsiEdit.setEnabled(1, false);
    rsiEdit.setColor(2, 0xFF123456);
    mfiEdit.setPeriodText(0, QStringLiteral("9"));

    rsiEdit.resetDefaults();
    mfiEdit.resetDefaults();
    EXPECT_EQ(rsi.lines().periods, (QList<int>{6, 12, 24}));
    EXPECT_EQ(rsi.lines().enabled, (QList<bool>{true, true, true}));
    EXPECT_EQ(rsi.lines().colors, (QList<QRgb>{0xFFFFEB3B, 0xFF00BCD4, 0xFF9C27B0}));
    EXPECT_EQ(mfi.lines().periods, (QList<int>{7, 14, 21}));
    EXPECT_EQ(changes.count, 5);
}

TEST(IndicatorSettingsEditTest, SingleLinePanelsTakeTheirLastKeystroke)
{
    ATRRenderer atr;
    ChangeCounter changes;
    auto edit = makeAtrEdit(atr, changes.callback());
    edit->setPeriodText(QStringLiteral("2"));
    edit->setPeriodText(QStringLiteral("21"));
    EXPECT_EQ(atr.period, 21);
    EXPECT_EQ(changes.count, 2);

    CCIRenderer cci;
    auto cciEdit = makeCciEdit(cci, changes.callback());
    cciEdit->setPeriodText(QStringLiteral("30"));
    cciEdit->setColor(0xFF112233);
    EXPECT_FALSE(cciEdit->setPeriodText(QString()));
    EXPECT_EQ(cci.period, 30);
    cciEdit->resetDefaults();
    EXPECT_EQ(cci.period, 9);
    EXPECT_EQ(cci.lineColor, 0xFFFF9800u);

    VWAPRenderer vwap;
    auto vwapEdit = makeVwapEdit(vwap, changes.callback());
    vwapEdit->setPeriodText(QStringLiteral("5"));
    vwapEdit->resetDefaults();
    EXPECT_EQ(vwap.period, 14);
    EXPECT_EQ(vwapEdit->period(), 14);
}

TEST(IndicatorSettingsEditTest, VolumeHollowLongBarsAndReset)
{
    VolumeRenderer renderer;
    ChangeCounter changes;
    VolumeEdit edit(renderer, changes.callback());
    edit.setLongStyle(VolumeEdit::BarStyle::hollow);
    EXPECT_FALSE(renderer.longFilled);
    EXPECT_TRUE(renderer.shortFilled);
    EXPECT_FALSE(edit.setMAPeriodText(0, QStringLiteral("0")));
    edit.setMAPeriodText(1, QStringLiteral("30"));
    edit.setMAColor(0, 0xFF010203);
    EXPECT_EQ(renderer.maPeriods, (QList<int>{7, 30}));

    edit.resetDefaults();
    EXPECT_TRUE(renderer.longFilled);
    EXPECT_EQ(renderer.maPeriods, VolumeRenderer::defaultMAPeriods());
    EXPECT_EQ(renderer.maColors(), VolumeRenderer::defaultMAColors());
    EXPECT_EQ(changes.count, 4);
}

TEST(IndicatorSettingsEditTest, SarAcceptsEveryPositiveStep)
{
    SARRenderer renderer;
    ChangeCounter changes;
    SarEdit edit(renderer, changes.callback());
    for (const char *typed : {"0", "0.", "0.0", "0.05"})
        edit.setText(&SarFields::Values::step, QString::fromLatin1(typed), parsePositiveDouble);
    EXPECT_EQ(renderer.step, 0.05);
    EXPECT_EQ(changes.count, 1); // only the last keystroke is a positive number

    // Start above Max is not this panel's to refuse.
    edit.setText(&SarFields::Values::step, QStringLiteral("0.5"), parsePositiveDouble);
    edit.setText(&SarFields::Values::maxStep, QStringLiteral("0.2"), parsePositiveDouble);
    EXPECT_EQ(renderer.step, 0.5);
    EXPECT_EQ(renderer.maxStep, 0.2);

    edit.resetDefaults();
    EXPECT_EQ(shortestDecimalWithPoint(renderer.step), QStringLiteral("0.02"));
    EXPECT_EQ(shortestDecimalWithPoint(renderer.maxStep), QStringLiteral("0.2"));
}

TEST(IndicatorSettingsEditTest, BollWidthAppliesWhileTyping)
{
    BollRenderer renderer;
    ChangeCounter changes;
    BollEdit edit(renderer, changes.callback());
    EXPECT_EQ(shortestDecimalWithPoint(edit.values().stdMultiplier), QStringLiteral("2.0"));
    EXPECT_TRUE(edit.setText(&BollFields::Values::stdMultiplier, QStringLiteral("3."), parsePositiveDouble));
    EXPECT_EQ(renderer.stdMultiplier, 3.0);

    // The band cache follows the new width without being marked dirty.
    const KLineList bars = fixtureCandles();
    ASSERT_FALSE(bars.isEmpty());
    renderer.updateData(bars);
    const double wide = *renderer.bands().upper.last() - *renderer.bands().lower.last();
    edit.setText(&BollFields::Values::stdMultiplier, QStringLiteral("1"), parsePositiveDouble);
    renderer.updateData(bars);
    const double narrow = *renderer.bands().upper.last() - *renderer.bands().lower.last();
    EXPECT_NEAR(wide, 3 * narrow, 1e-6 * wide);

    edit.resetDefaults();
    EXPECT_EQ(renderer.period, 20);
    EXPECT_EQ(renderer.upperColor, 0xFFFF5714u);
    EXPECT_EQ(renderer.lowerColor, 0xFFFF5714u);
    EXPECT_EQ(renderer.bandFillColor, 0x0CFF5814u);
}

TEST(IndicatorSettingsEditTest, MarketProfileBoundsOnlyWhatTheRendererReceives)
{
    MarketProfileRenderer renderer;
    ChangeCounter changes;
    MarketProfileEdit edit(renderer, changes.callback());
    using V = MarketProfileFields::Values;
    using F = MarketProfileFields;
    // The panel's parsers: whole numbers and pixels as typed, percents bounded.
    const auto rows = [&](const QString &t) { return edit.setText(&V::rows, t, parseInt); };
    const auto periodSize = [&](const QString &t) { return edit.setText(&V::periodSize, t, parseInt); };
    const auto cellSize = [&](const QString &t) { return edit.setText(&V::cellSize, t, parseDouble); };
    const auto maxWidth = [&](const QString &t) {
        return edit.setText(&V::maxWidthRatio, t, percentWithin(F::maxWidthMin, F::maxWidthMax));
    };
    const auto opacity = [&](const QString &t) {
        return edit.setText(&V::opacity, t, percentWithin(F::opacityMin, F::opacityMax));
    };
    struct Case {
        std::function<bool(const QString &)> set;
        const char *text;
        double expected;
        double MarketProfileRenderer::*doubleField;
        int MarketProfileRenderer::*intField;
    };
    const Case cases[] = {
        {periodSize, "0", 1, nullptr, &MarketProfileRenderer::periodSize},
        {periodSize, "200", 96, nullptr, &MarketProfileRenderer::periodSize},
        {rows, "2", 8, nullptr, &MarketProfileRenderer::rows},
        {rows, "500", 80, nullptr, &MarketProfileRenderer::rows},
        {cellSize, "3", 6, &MarketProfileRenderer::cellSize, nullptr},
        {cellSize, "30", 24, &MarketProfileRenderer::cellSize, nullptr},
        {maxWidth, "90", 0.55, &MarketProfileRenderer::maxWidthRatio, nullptr},
        {opacity, "1", 0.05, &MarketProfileRenderer::opacity, nullptr},
    };
    for (const Case &c : cases) {
        ASSERT_TRUE(c.set(QString::fromLatin1(c.text))) << c.text;
        const double actual = c.intField ? double(renderer.*c.intField) : renderer.*c.doubleField;
        EXPECT_EQ(actual, c.expected) << c.text;
    }
    EXPECT_EQ(edit.values().periodSize, 200); // the working value keeps what was typed
    EXPECT_FALSE(rows(QStringLiteral("x")));
    EXPECT_EQ(changes.count, int(std::size(cases)));

    EXPECT_FALSE(F::showsBlockRows(edit.values()));
    edit.edit([](auto &v) { v.tpoStyle = MarketProfileTpoStyle::blocks; });
    EXPECT_TRUE(F::showsBlockRows(edit.values()));

    edit.resetDefaults();
    EXPECT_EQ(renderer.rows, 32);
    EXPECT_EQ(renderer.upColor, 0xFF22C55Eu);
    EXPECT_EQ(renderer.tpoStyle, MarketProfileTpoStyle::letters);
    EXPECT_EQ(formatPercent(renderer.maxWidthRatio), QStringLiteral("32"));
}
