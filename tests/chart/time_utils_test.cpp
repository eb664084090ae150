#include "tests/chart/chart_test_support.h"

#include "chart/src/core/lumtra_time_label_context.h"
#include "chart/src/localization/lumtra_chart_en_localizations.h"
#include "chart/src/localization/lumtra_chart_zh_cn_localizations.h"
#include "chart/src/utils/time_utils.h"

#include <QTimeZone>

#include <gtest/gtest.h>

#include <ctime>

namespace {

constexpr qint64 kMinute = 60'000;
constexpr qint64 kHour = 3'600'000;
constexpr qint64 kDay = 86'400'000;

using Unit = LumtraTimeAxisUnit;

// Runs the test body with the process's local zone set to zoneId.
class LocalZone {
public:
    explicit LocalZone(const char *zoneId) : m_previous(qgetenv("TZ")), m_hadPrevious(qEnvironmentVariableIsSet("TZ"))
    {
        qputenv("TZ", zoneId);
        tzset();
    }
    ~LocalZone()
    {
        if (m_hadPrevious)
            qputenv("TZ", m_previous);
        else
            qunsetenv("TZ");
        tzset();
    }

private:
    QByteArray m_previous;
    bool m_hadPrevious;
};

QDateTime utc(int y, int mo, int d, int h = 0, int mi = 0, int s = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::UTC);
}

TEST(TimeUtilsTest, CandleIntervalComesFromTheFirstTwoCandles)
{
    EXPECT_EQ(TimeUtils::resolveCandleIntervalMs({}), 60'000);
    EXPECT_EQ(TimeUtils::resolveCandleIntervalMs(makeBarsAt({1000})), 60'000);
    EXPECT_EQ(TimeUtils::resolveCandleIntervalMs(makeBarsAt({1000, 1000, 5000})), 60'000);
    EXPECT_EQ(TimeUtils::resolveCandleIntervalMs(makeBarsAt({0, 300'000, 999'999'999})), 300'000);
    EXPECT_EQ(TimeUtils::resolveCandleIntervalMs(makeBarsAt({300'000, 0})), 300'000);
}

TEST(TimeUtilsTest, TimestampsPastTheDataFollowTheIntervalGrid)
{
    const KLineList bars = makeBarsAt({0, 60'000, 120'000});
    EXPECT_EQ(TimeUtils::timestampForIndex(bars, 1, kMinute), 60'000);
    EXPECT_EQ(TimeUtils::timestampForIndex(bars, 3, kMinute), 180'000);
    EXPECT_EQ(TimeUtils::timestampForIndex(bars, 7, kMinute), 420'000);
}

struct TickSpecCase {
    const char *name;
    qint64 interval;
    qint64 span;
    double barWidth;
    LumtraTimeAxisTickSpec expected;
};

class TickSpecTest : public ::testing::TestWithParam<TickSpecCase> {};

TEST_P(TickSpecTest, PicksTheFirstStepSeventyTwoPixelsApart)
{
    const TickSpecCase &c = GetParam();
    const LumtraTimeAxisTickSpec tickSpec = TimeUtils::resolveTimeTickSpec(c.interval, c.span, c.barWidth);
    EXPECT_EQ(tickSpec.unit, c.expected.unit);
    EXPECT_EQ(tickSpec.step, c.expected.step);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TickSpecTest,
    ::testing::Values(TickSpecCase{"OneMinuteBars", kMinute, 100 * kMinute, 8, {Unit::minute, 10}},
                      TickSpecCase{"DailyBarsTwoYears", kDay, 730 * kDay, 2, {Unit::month, 3}},
                      TickSpecCase{"DailyBarsNineHundredDays", kDay, 1000 * kDay, 2, {Unit::year, 1}},
                      TickSpecCase{"FourHourBars", 4 * kHour, 200 * 4 * kHour, 2, {Unit::week, 1}},
                      TickSpecCase{"FourHourBarsThreeHundredDays", 4 * kHour, 1800 * 4 * kHour, 2, {Unit::month, 1}},
                      TickSpecCase{"OneTickCoversTheSpan", kMinute, 10 * kMinute, 1, {Unit::minute, 10}},
                      TickSpecCase{"WideBarsTakeTheFinestStep", kHour, 0, 100, {Unit::minute, 1}},
                      TickSpecCase{"NothingFits", 365 * kDay, 1, 0.01, {Unit::year, 1}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(TimeUtilsTest, LadderHasTwentyOneSteps)
{
    const auto &ladder = LumtraTimeAxisTickSpec::ladder();
    ASSERT_EQ(ladder.size(), 21);
    EXPECT_EQ(ladder.first(), (LumtraTimeAxisTickSpec{Unit::minute, 1}));
    EXPECT_EQ(ladder.at(11), (LumtraTimeAxisTickSpec{Unit::hour, 12}));
    EXPECT_EQ(ladder.last(), (LumtraTimeAxisTickSpec{Unit::year, 1}));
}

struct AlignCase {
    const char *name;
    QDateTime time;
    LumtraTimeAxisTickSpec tickSpec;
    QDateTime aligned;
    QDateTime next;
    bool alignedIsMajor;
};

class AlignTickTest : public ::testing::TestWithParam<AlignCase> {};

TEST_P(AlignTickTest, AlignsToRoundCalendarBoundaries)
{
    const AlignCase &c = GetParam();
    const QDateTime aligned = TimeUtils::alignToTick(c.time, c.tickSpec);
    EXPECT_EQ(aligned, c.aligned) << aligned.toString(Qt::ISODate).toStdString();
    EXPECT_EQ(aligned.timeSpec(), c.time.timeSpec());
    const QDateTime next = TimeUtils::advanceTick(aligned, c.tickSpec);
    EXPECT_EQ(next, c.next) << next.toString(Qt::ISODate).toStdString();
    EXPECT_EQ(TimeUtils::isMajorTick(aligned, c.tickSpec), c.alignedIsMajor);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AlignTickTest,
    ::testing::Values(
        AlignCase{
            "FourHours", utc(2025, 3, 9, 13, 27), {Unit::hour, 4}, utc(2025, 3, 9, 12), utc(2025, 3, 9, 16), false},
        AlignCase{
            "MidnightIsMajor", utc(2025, 3, 9, 2, 14), {Unit::hour, 4}, utc(2025, 3, 9), utc(2025, 3, 9, 4), true},
        AlignCase{"FifteenMinutes",
                  utc(2025, 3, 9, 23, 59, 30),
                  {Unit::minute, 15},
                  utc(2025, 3, 9, 23, 45),
                  utc(2025, 3, 10),
                  false},
        AlignCase{"TwoDays", utc(2025, 3, 9, 13), {Unit::day, 2}, utc(2025, 3, 9), utc(2025, 3, 11), false},
        AlignCase{
            "ThreeDaysAcrossMonthEnd", utc(2025, 1, 31, 5), {Unit::day, 3}, utc(2025, 1, 30), utc(2025, 2, 2), false},
        AlignCase{"WeekStartsMonday", utc(2025, 3, 12, 8), {Unit::week, 1}, utc(2025, 3, 10), utc(2025, 3, 17), false},
        AlignCase{"TwoWeeksFromTheFirstEpochMonday",
                  utc(2025, 3, 19, 8),
                  {Unit::week, 2},
                  utc(2025, 3, 10),
                  utc(2025, 3, 24),
                  false},
        AlignCase{"Quarter", utc(2025, 5, 20, 8), {Unit::month, 3}, utc(2025, 4, 1), utc(2025, 7, 1), false},
        AlignCase{
            "HalfYearRollsIntoNextYear", utc(2025, 11, 20), {Unit::month, 6}, utc(2025, 7, 1), utc(2026, 1, 1), false},
        AlignCase{"Year", utc(2025, 5, 20), {Unit::year, 1}, utc(2025, 1, 1), utc(2026, 1, 1), true},
        AlignCase{"BeforeTheEpoch", utc(1969, 12, 31, 13), {Unit::day, 2}, utc(1969, 12, 30), utc(1970, 1, 1), false}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(TimeUtilsTest, WeekTicksAreMajorInTheFirstWeekOfAMonth)
{
    const LumtraTimeAxisTickSpec week{Unit::week, 1};
    EXPECT_TRUE(TimeUtils::isMajorTick(utc(2025, 4, 7), week));
    EXPECT_FALSE(TimeUtils::isMajorTick(utc(2025, 4, 8), week));
    EXPECT_TRUE(TimeUtils::isMajorTick(utc(2025, 3, 1), {Unit::day, 1}));
    EXPECT_TRUE(TimeUtils::isMajorTick(utc(2025, 1, 1), {Unit::month, 1}));
    EXPECT_FALSE(TimeUtils::isMajorTick(utc(2025, 2, 1), {Unit::month, 1}));
}

TEST(TimeUtilsTest, TicksStayInTheirZoneAcrossDaylightSaving)
{
    const QTimeZone newYork("America/New_York");
    const QDateTime start(QDate(2025, 3, 9), QTime(0, 40), newYork);
    const LumtraTimeAxisTickSpec hourly{Unit::hour, 1};
    QDateTime tick = TimeUtils::alignToTick(start, hourly);
    EXPECT_EQ(tick.timeSpec(), Qt::TimeZone);
    EXPECT_EQ(tick.time(), QTime(0, 0));
    tick = TimeUtils::advanceTick(tick, hourly);
    EXPECT_EQ(tick.time(), QTime(1, 0));
    const QDateTime afterChange = TimeUtils::advanceTick(tick, hourly);
    EXPECT_EQ(afterChange.time(), QTime(3, 0)); // 02:00 does not exist that night
    EXPECT_EQ(tick.msecsTo(afterChange), kHour);

    const QDateTime daily = TimeUtils::advanceTick(TimeUtils::alignToTick(start, {Unit::day, 1}), {Unit::day, 1});
    EXPECT_EQ(daily, QDateTime(QDate(2025, 3, 10), QTime(0, 0), newYork));
}

TEST(TimeUtilsTest, MidnightSkippedByDaylightSavingStillGivesATick)
{
    const QTimeZone santiago("America/Santiago");
    const QDateTime noon(QDate(2024, 9, 8), QTime(12, 0), santiago);
    const QDateTime aligned = TimeUtils::alignToTick(noon, {Unit::day, 1});
    EXPECT_TRUE(aligned.isValid());
    EXPECT_EQ(aligned.date(), QDate(2024, 9, 8));
    EXPECT_LE(aligned, noon);
}

struct LabelCase {
    const char *name;
    QDateTime time;
    Unit unit;
    bool major;
    const char *english;
    const char *chinese;
};

class AxisLabelTest : public ::testing::TestWithParam<LabelCase> {};

TEST_P(AxisLabelTest, DefaultLabelsInBothLanguages)
{
    const LabelCase &c = GetParam();
    const LumtraTimeLabelContext context(c.time.toMSecsSinceEpoch(), kMinute, c.unit, c.major,
                                         LumtraChartTimeZone::utc());
    EXPECT_EQ(TimeUtils::defaultAxisLabel(context, LumtraChartEnLocalizations::instance()), c.english);
    EXPECT_EQ(TimeUtils::defaultAxisLabel(context, LumtraChartZhCnLocalizations::instance()),
              QString::fromUtf8(c.chinese));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AxisLabelTest,
    ::testing::Values(LabelCase{"MinorMinute", utc(2025, 3, 9, 9, 5), Unit::minute, false, "09:05", "09:05"},
                      LabelCase{"MajorHourNewYear", utc(2025, 1, 1), Unit::hour, true, "2025-01-01", "2025-01-01"},
                      LabelCase{"MajorHour", utc(2025, 3, 9), Unit::hour, true, "03-09", "03-09"},
                      LabelCase{"MinorDay", utc(2025, 3, 9), Unit::day, false, "09", "09"},
                      LabelCase{"MajorDayJanuary", utc(2025, 1, 1), Unit::day, true, "2025", "2025"},
                      LabelCase{"MajorDay", utc(2025, 3, 1), Unit::day, true, "Mar", "3月"},
                      LabelCase{"MinorWeek", utc(2025, 3, 9), Unit::week, false, "3/9", "3/9"},
                      LabelCase{"MajorWeek", utc(2025, 12, 1), Unit::week, true, "Dec", "12月"},
                      LabelCase{"MinorMonth", utc(2025, 7, 1), Unit::month, false, "Jul", "7月"},
                      LabelCase{"MajorMonth", utc(2025, 1, 1), Unit::month, true, "2025", "2025"},
                      LabelCase{"Year", utc(1999, 1, 1), Unit::year, false, "1999", "1999"}),
    [](const auto &info) { return std::string(info.param.name); });

struct ZoneLabelCase {
    const char *zone;
    const char *minorLabel;
    const char *crosshairMinute;
};

class LocalZoneLabelTest : public ::testing::TestWithParam<ZoneLabelCase> {};

TEST_P(LocalZoneLabelTest, LocalLabelsFollowTheMachineZone)
{
    const LocalZone zone(GetParam().zone);
    const qint64 instant = utc(2025, 3, 9, 9, 5, 42).toMSecsSinceEpoch();
    const LumtraTimeLabelContext context(instant, kMinute, Unit::minute, false);
    EXPECT_EQ(TimeUtils::defaultAxisLabel(context, LumtraChartEnLocalizations::instance()), GetParam().minorLabel);
    EXPECT_EQ(defaultTimeFormatter(instant), GetParam().minorLabel);
    EXPECT_EQ(TimeUtils::defaultCrosshairLabel(instant, kMinute), GetParam().crosshairMinute);
}

INSTANTIATE_TEST_SUITE_P(Zones, LocalZoneLabelTest,
                         ::testing::Values(ZoneLabelCase{"UTC", "09:05", "2025-03-09 09:05"},
                                           ZoneLabelCase{"Asia/Shanghai", "17:05", "2025-03-09 17:05"},
                                           ZoneLabelCase{"America/New_York", "05:05", "2025-03-09 05:05"},
                                           ZoneLabelCase{"Asia/Kolkata", "14:35", "2025-03-09 14:35"}));

TEST(TimeUtilsTest, CrosshairLabelPrecisionFollowsTheInterval)
{
    const LocalZone zone("UTC");
    const qint64 instant = utc(2025, 3, 9, 9, 5, 42).toMSecsSinceEpoch();
    EXPECT_EQ(TimeUtils::defaultCrosshairLabel(instant, 30'000), "2025-03-09 09:05:42");
    EXPECT_EQ(TimeUtils::defaultCrosshairLabel(instant, kMinute), "2025-03-09 09:05");
    EXPECT_EQ(TimeUtils::defaultCrosshairLabel(instant, 7 * kDay), "2025-03-09");
    EXPECT_EQ(TimeUtils::defaultCrosshairLabel(instant, 30 * kDay), "2025-03");
}

TEST(TimeUtilsTest, MonthShortNamesAreClamped)
{
    const auto &en = LumtraChartEnLocalizations::instance();
    EXPECT_EQ(TimeUtils::monthShortName(0, en), "Jan");
    EXPECT_EQ(TimeUtils::monthShortName(13, en), "Dec");
    EXPECT_EQ(TimeUtils::monthShortName(3, LumtraChartZhCnLocalizations::instance()), "3月");
    EXPECT_EQ(TimeUtils::twoDigits(7), "07");
    EXPECT_EQ(TimeUtils::twoDigits(12), "12");
}

} // namespace
