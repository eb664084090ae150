// The fixed-field panels' edits (MACD, KDJ, OBV, Donchian, SuperTrend,
// volume profile) against real renderers: what reaches the renderer, how
// often the chart is told, which texts are ignored and what Reset restores.

#include "chart/src/indicator_settings/renderer_fields_edit.h"

#include "tests/chart/indicator_test_support.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

struct ChangeCounter {
    int count = 0;
    std::function<void()> callback()
    {
        return [this] { ++count; };
    }
};

// Types a text one character at a time, as the input reports it.
template <class Edit, class Field>
void type(Edit &edit, Field field, const QString &text, auto parse)
{
    for (qsizetype i = 1; i <= text.size(); ++i)
        edit.setText(field, text.left(i), parse);
}

} // namespace

TEST(RendererFieldsEditTest, MacdPeriodKeystrokesSourceAndReset)
{
    MACDRenderer renderer;
    ChangeCounter changes;
    MacdEdit edit(renderer, changes.callback());

    EXPECT_FALSE(edit.setText(&MacdFields::Values::shortPeriod, QString(), parsePositiveInt));
    type(edit, &MacdFields::Values::shortPeriod, QStringLiteral("26"), parsePositiveInt);
    EXPECT_EQ(renderer.shortPeriod, 26); // equal to the slow period: accepted
    EXPECT_EQ(changes.count, 2);
    for (const char *rejected : {"0", "-3", "ab"})
        EXPECT_FALSE(edit.setText(&MacdFields::Values::longPeriod, QString::fromLatin1(rejected), parsePositiveInt));
    EXPECT_EQ(renderer.longPeriod, 26);
    EXPECT_TRUE(edit.setText(&MacdFields::Values::signalPeriod, QStringLiteral("100000"), parsePositiveInt));
    EXPECT_EQ(renderer.signalPeriod, 100000);

    edit.edit([](auto &v) {
        v.inputSource = PriceSource::high;
        v.showDEA = false;
        v.deaColor = 0xFF123456;
    });
    EXPECT_EQ(renderer.inputSource, PriceSource::high);
    EXPECT_FALSE(renderer.showDEA);
    EXPECT_EQ(renderer.deaColor, 0xFF123456u); // the colour stays while the line is off
    EXPECT_EQ(changes.count, 4);

    edit.resetDefaults();
    EXPECT_EQ(changes.count, 5);
    EXPECT_EQ(std::tuple(renderer.shortPeriod, renderer.longPeriod, renderer.signalPeriod), std::tuple(12, 26, 9));
    EXPECT_EQ(renderer.inputSource, PriceSource::close);
    EXPECT_TRUE(renderer.showDIF && renderer.showDEA);
    EXPECT_EQ(std::pair(renderer.difColor, renderer.deaColor), std::pair(QRgb(0xFF2196F3), QRgb(0xFFFF9800)));
}

TEST(RendererFieldsEditTest, KdjAndObvResetToTheirDefaults)
{
    KDJRenderer kdj;
    OBVRenderer obv;
    ChangeCounter changes;
    KdjEdit kdjEdit(kdj, changes.callback());
    ObvEdit obvEdit(obv, changes.callback());

    kdjEdit.setText(&KdjFields::Values::ma1, QStringLiteral("5"), parsePositiveInt);
    kdjEdit.edit([](auto &v) { v.showJ = false, v.kColor = 0xFF000000; });
    EXPECT_FALSE(obv.showMA); // a new OBV has its averages off
    obvEdit.setText(&ObvFields::Values::maPeriod, QStringLiteral("30"), parsePositiveInt);
    EXPECT_EQ(obv.maPeriod, 30); // stored while the line is off
    obvEdit.edit([](auto &v) { v.showMA = true, v.showEMA = true; });
    EXPECT_EQ(changes.count, 4);

    kdjEdit.resetDefaults();
    obvEdit.resetDefaults();
    EXPECT_EQ(changes.count, 6);
    EXPECT_EQ(std::tuple(kdj.period, kdj.ma1, kdj.ma2), std::tuple(9, 3, 3));
    EXPECT_TRUE(kdj.showK && kdj.showD && kdj.showJ);
    EXPECT_EQ(std::tuple(kdj.kColor, kdj.dColor, kdj.jColor),
              std::tuple(QRgb(0xFFFFEB3B), QRgb(0xFF00BCD4), QRgb(0xFFFF9800)));
    EXPECT_EQ(std::pair(obv.maPeriod, obv.emaPeriod), std::pair(7, 7));
    EXPECT_FALSE(obv.showMA || obv.showEMA);
    EXPECT_EQ(std::tuple(obv.obvColor, obv.maColor, obv.emaColor),
              std::tuple(QRgb(0xFF00BCD4), QRgb(0xFFFF9800), QRgb(0xFF9C27B0)));
}

TEST(RendererFieldsEditTest, DonchianPeriodEditRecomputesTheCachedChannel)
{
    DonChianRenderer renderer;
    ChangeCounter changes;
    DonchianEdit edit(renderer, changes.callback());
    const KLineList bars = closes({5, 1, 9, 3, 7, 2});

    edit.setText(&DonchianFields::Values::period, QStringLiteral("2"), parsePositiveInt);
    renderer.updateData(bars);
    EXPECT_EQ(renderer.bands().upper.last(), 7.0); // highest of the last two

    type(edit, &DonchianFields::Values::period, QStringLiteral("55"), parsePositiveInt);
    EXPECT_EQ(renderer.period, 55);
    edit.setText(&DonchianFields::Values::period, QStringLiteral("4"), parsePositiveInt);
    renderer.updateData(bars); // same candles: only the mark makes it recompute
    EXPECT_EQ(renderer.bands().upper.last(), 9.0);
    EXPECT_EQ(changes.count, 4);

    edit.edit([](auto &v) { v.middleColor = 0xFF010203; });
    EXPECT_EQ(renderer.period, 4); // a colour edit rewrites every field
    EXPECT_EQ(renderer.middleColor, 0xFF010203u);
    edit.resetDefaults();
    EXPECT_EQ(renderer.period, 20);
    EXPECT_EQ(std::tuple(renderer.upperColor, renderer.middleColor, renderer.lowerColor),
              std::tuple(QRgb(0xFFF44336), QRgb(0xFFFFEB3B), QRgb(0xFF4CAF50)));
    EXPECT_EQ(changes.count, 6);
}

TEST(RendererFieldsEditTest, SuperTrendMultiplierAndFills)
{
    SuperTrendRenderer renderer;
    ChangeCounter changes;
    SuperTrendEdit edit(renderer, changes.callback());

    EXPECT_TRUE(edit.setText(&SuperTrendFields::Values::multiplier, QStringLiteral("3."), parsePositiveDouble));
    EXPECT_EQ(renderer.multiplier, 3.0);
    for (const char *rejected : {"", "0", "-1", "x"})
        EXPECT_FALSE(
            edit.setText(&SuperTrendFields::Values::multiplier, QString::fromLatin1(rejected), parsePositiveDouble));
    EXPECT_TRUE(edit.setText(&SuperTrendFields::Values::multiplier, QStringLiteral("2.5"), parsePositiveDouble));
    edit.edit([](auto &v) { v.showUpFill = false; });
    EXPECT_FALSE(renderer.showUpFill);
    EXPECT_EQ(renderer.upFillColor, 0x224CAF50u);
    EXPECT_EQ(changes.count, 3);
    EXPECT_EQ(shortestDecimalWithPoint(edit.values().multiplier), QStringLiteral("2.5"));

    edit.resetDefaults();
    EXPECT_EQ(std::pair(renderer.period, renderer.multiplier), std::pair(10, 3.0));
    EXPECT_TRUE(renderer.showUpFill && renderer.showDownFill);
    EXPECT_EQ(changes.count, 4);
}

TEST(RendererFieldsEditTest, VolumeProfileBoundsWhatTheRendererReceives)
{
    VolumeProfileRenderer renderer;
    ChangeCounter changes;
    VolumeProfileEdit edit(renderer, changes.callback());
    using V = VolumeProfileFields::Values;
    using F = VolumeProfileFields;

    // Rows: any whole number is kept as typed; the renderer gets 8..120.
    struct RowsCase {
        const char *text;
        int stored;
        int drawn;
    };
    for (const RowsCase &c : {RowsCase{"5", 5, 8}, {"500", 500, 120}, {"-3", -3, 8}, {"64", 64, 64}}) {
        EXPECT_TRUE(edit.setText(&V::rows, QString::fromLatin1(c.text), parseInt)) << c.text;
        EXPECT_EQ(edit.values().rows, c.stored) << c.text;
        EXPECT_EQ(renderer.rows, c.drawn) << c.text;
    }
    EXPECT_FALSE(edit.setText(&V::rows, QStringLiteral("6.5"), parseInt));

    EXPECT_TRUE(
        edit.setText(&V::valueAreaPercent, QStringLiteral("150"), percentWithin(F::valueAreaMin, F::valueAreaMax)));
    EXPECT_EQ(renderer.valueAreaPercent, 1.0);
    EXPECT_TRUE(edit.setText(&V::maxWidthRatio, QStringLiteral("3"), percentWithin(F::maxWidthMin, F::maxWidthMax)));
    EXPECT_EQ(renderer.maxWidthRatio, 0.05);
    EXPECT_TRUE(edit.setText(&V::opacity, QStringLiteral("12.5"), percentWithin(F::opacityMin, F::opacityMax)));
    EXPECT_EQ(renderer.opacity, 0.125);
    EXPECT_EQ(formatPercent(edit.values().opacity), QStringLiteral("12.5"));
    const int before = changes.count;
    EXPECT_FALSE(edit.setText(&V::opacity, QString(), percentWithin(F::opacityMin, F::opacityMax)));
    EXPECT_EQ(changes.count, before);

    edit.edit([](auto &v) { v.graphStyle = VolumeProfileGraphStyle::area; });
    EXPECT_EQ(renderer.graphStyle, VolumeProfileGraphStyle::area);
    EXPECT_EQ(changes.count, before + 1);

    edit.resetDefaults();
    EXPECT_EQ(changes.count, before + 2);
    const V &v = edit.values();
    EXPECT_EQ((QStringList{QString::number(v.rows), formatPercent(v.valueAreaPercent), formatPercent(v.maxWidthRatio),
                           formatPercent(v.barHeightRatio), formatPercent(v.opacity)}),
              (QStringList{"100", "70", "28.0", "72", "46"}));
    EXPECT_EQ(renderer.graphStyle, VolumeProfileGraphStyle::bars);
    EXPECT_EQ(std::pair(renderer.upColor, renderer.downColor), std::pair(QRgb(0xFF22C55E), QRgb(0xFFEF4444)));
    EXPECT_EQ(renderer.valueAreaColor, 0x1838BDF8u);
}

TEST(RendererFieldsEditTest, VolumeProfileNotANumberGivesTheUpperBound)
{
    VolumeProfileRenderer renderer;
    VolumeProfileEdit edit(renderer, {});
    edit.edit([](auto &v) { v.maxWidthRatio = std::numeric_limits<double>::quiet_NaN(); });
    EXPECT_EQ(renderer.maxWidthRatio, 0.45);
}
