#include "core/format/time_format_utils.h"

#include <gtest/gtest.h>

namespace {

constexpr qint64 jan5_2025 = 1'736'035'200'000;  // 2025-01-05T00:00:00Z
constexpr qint64 jan15_2025 = 1'736'899'200'000; // 2025-01-15T00:00:00Z
constexpr qint64 hourMs = 3'600'000;
constexpr qint64 dayMs = 86'400'000;

const QString utc = QStringLiteral("UTC");

struct FormatCase {
    qint64 timestamp;
    const char *basePattern;
    const char *timeFormatId;
    const char *timeZoneId;
    const char *expected;
};

class FormatTimestampTest : public ::testing::TestWithParam<FormatCase> {};

TEST_P(FormatTimestampTest, WritesTheInstantInTheZoneAndFormat)
{
    const FormatCase &c = GetParam();
    EXPECT_EQ(AppTimeFormatUtils::formatTimestamp(c.timestamp, QString::fromLatin1(c.basePattern),
                                                  QString::fromLatin1(c.timeFormatId),
                                                  QString::fromLatin1(c.timeZoneId)),
              QString::fromLatin1(c.expected));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FormatTimestampTest,
    ::testing::Values(FormatCase{0, "yyyy-MM-dd HH:mm:ss", "yyyy_mm_dd", "UTC", "1970-01-01 00:00:00"},
                      FormatCase{0, "yyyy-MM-dd HH:mm:ss", "yyyy_mm_dd", "Asia/Shanghai", "1970-01-01 08:00:00"},
                      // The "a" inside a month name is output, never a token.
                      FormatCase{jan5_2025, "yyyy-MM-dd", "english_date", "UTC", "Jan 05, 2025"},
                      FormatCase{jan5_2025 + 59 * dayMs, "yyyy-MM-dd", "english_date", "UTC", "Mar 05, 2025"},
                      FormatCase{jan5_2025 + 120 * dayMs, "yyyy-MM-dd", "english_date", "UTC", "May 05, 2025"},
                      FormatCase{jan5_2025 + 212 * dayMs, "yyyy-MM-dd", "english_date", "UTC", "Aug 05, 2025"},
                      FormatCase{jan5_2025, "MM-dd HH:mm", "english_date", "UTC", "Jan 05, 2025 00:00"},
                      FormatCase{jan5_2025, "yyyy-MM-dd HH:mm:ss", "dd_mm_yyyy", "UTC", "05/01/2025 00:00:00"},
                      FormatCase{jan5_2025, "yyyy-MM-dd HH:mm:ss", "mm_dd_yyyy", "UTC", "01/05/2025 00:00:00"},
                      FormatCase{jan5_2025 + 13 * hourMs, "HH:mm:ss", "english_date", "UTC", "13:00:00"},
                      // Unknown and empty zones and formats fall back to Asia/Shanghai and yyyy_mm_dd.
                      FormatCase{0, "yyyy-MM-dd HH:mm", "bogus", "Mars/Olympus", "1970-01-01 08:00"},
                      FormatCase{0, "yyyy-MM-dd HH:mm", "", "", "1970-01-01 08:00"}));

struct PatternCase {
    const char *basePattern;
    const char *timeFormatId;
    const char *expected;
};

class ResolvePatternTest : public ::testing::TestWithParam<PatternCase> {};

TEST_P(ResolvePatternTest, TakesTheDateFromTheFormatAndTheTimePartsFromTheBase)
{
    const PatternCase &c = GetParam();
    EXPECT_EQ(AppTimeFormatUtils::resolvePattern(QString::fromLatin1(c.basePattern),
                                                 QString::fromLatin1(c.timeFormatId)),
              QString::fromLatin1(c.expected));
}

INSTANTIATE_TEST_SUITE_P(Cases, ResolvePatternTest,
                         ::testing::Values(PatternCase{"HH:mm:ss", "yyyy_mm_dd", "HH:mm:ss"},
                                           PatternCase{"HH:mm:ss", "mm_dd_yyyy", "HH:mm:ss"},
                                           PatternCase{"HH:mm:ss", "dd_mm_yyyy", "HH:mm:ss"},
                                           PatternCase{"HH:mm:ss", "english_date", "HH:mm:ss"},
                                           PatternCase{"MM-dd HH:mm:ss", "yyyy_mm_dd", "yyyy-MM-dd HH:mm:ss"},
                                           PatternCase{"MM-dd HH:mm", "english_date", "MMM dd, yyyy HH:mm"},
                                           PatternCase{"yyyy-MM-dd HH:mm:ss", "dd_mm_yyyy", "dd/MM/yyyy HH:mm:ss"},
                                           PatternCase{"", "mm_dd_yyyy", "MM/dd/yyyy"},
                                           PatternCase{"yyyy/MM/dd", "english_date", "MMM dd, yyyy"},
                                           PatternCase{"yyyy-MM-dd hh:mm a", "yyyy_mm_dd", "yyyy-MM-dd hh:mm"},
                                           PatternCase{"yyyy HH:ss", "yyyy_mm_dd", "yyyy-MM-dd HH:00:ss"},
                                           PatternCase{"yyyy HH", "yyyy_mm_dd", "yyyy-MM-dd HH"},
                                           PatternCase{"dd mm", "yyyy_mm_dd", "yyyy-MM-dd 00:mm"},
                                           PatternCase{"dd mm:ss", "yyyy_mm_dd", "yyyy-MM-dd 00:mm:ss"},
                                           PatternCase{"dd ss", "yyyy_mm_dd", "yyyy-MM-dd 00:00:ss"}));

TEST(AppTimeFormatUtilsTest, AxisAndCrosshairPatternsFollowTheFormat)
{
    const std::pair<const char *, std::pair<const char *, const char *>> table[] = {
        {"yyyy_mm_dd", {"MM-dd", "yyyy-MM-dd HH:mm:ss"}}, {"mm_dd_yyyy", {"MM/dd", "MM/dd/yyyy HH:mm:ss"}},
        {"dd_mm_yyyy", {"dd/MM", "dd/MM/yyyy HH:mm:ss"}}, {"english_date", {"MMM dd", "MMM dd, yyyy HH:mm:ss"}},
        {"unknown", {"MM-dd", "yyyy-MM-dd HH:mm:ss"}},
    };
    for (const auto &[id, patterns] : table) {
        EXPECT_EQ(AppTimeFormatUtils::resolveAxisPattern(QString::fromLatin1(id)), QString::fromLatin1(patterns.first));
        EXPECT_EQ(AppTimeFormatUtils::resolveCrosshairPattern(QString::fromLatin1(id)),
                  QString::fromLatin1(patterns.second));
    }
}

TEST(AppTimeFormatUtilsTest, NormalisesOnlyExactOptionIds)
{
    EXPECT_EQ(AppTimeFormatUtils::normalizeTimeFormatId(QStringLiteral("  mm_dd_yyyy \t")),
              QStringLiteral("mm_dd_yyyy"));
    EXPECT_EQ(AppTimeFormatUtils::normalizeTimeFormatId(QStringLiteral("english_date")),
              QStringLiteral("english_date"));
    EXPECT_EQ(AppTimeFormatUtils::normalizeTimeFormatId(QStringLiteral("MM_DD_YYYY")), QStringLiteral("yyyy_mm_dd"));
    EXPECT_EQ(AppTimeFormatUtils::normalizeTimeFormatId(QString()), QStringLiteral("yyyy_mm_dd"));
    EXPECT_EQ(AppTimeFormatUtils::normalizeTimeFormatId(std::nullopt), QStringLiteral("yyyy_mm_dd"));

    QStringList ids;
    for (const AppTimeFormatOption &option : AppTimeFormatUtils::options())
        ids << option.id;
    EXPECT_EQ(ids, (QStringList{QStringLiteral("yyyy_mm_dd"), QStringLiteral("mm_dd_yyyy"),
                                QStringLiteral("dd_mm_yyyy"), QStringLiteral("english_date")}));
    EXPECT_EQ(AppTimeFormatUtils::options().last().label, QStringLiteral("MMM DD, YYYY"));
}

TEST(AppTimeFormatUtilsTest, TwelveHourClockAndMeridiem)
{
    const std::pair<int, const char *> table[] = {{0, "12 AM"},  {1, "01 AM"},  {11, "11 AM"},
                                                  {12, "12 PM"}, {13, "01 PM"}, {23, "11 PM"}};
    for (const auto &[hour, expected] : table)
        EXPECT_EQ(AppTimeFormatUtils::formatTimestampExact(jan5_2025 + hour * hourMs, QStringLiteral("hh a"), utc),
                  QString::fromLatin1(expected))
            << hour;
}

TEST(AppTimeFormatUtilsTest, ZoneOffsetAndAbbreviationTokens)
{
    const std::pair<const char *, const char *> table[] = {
        {"Asia/Kolkata", "+05:30 IST"},
        {"America/St_Johns", "-03:30 NST"}, // Newfoundland in winter
        {"UTC", "+00:00 UTC"},
        {"Asia/Shanghai", "+08:00 CST"},
    };
    for (const auto &[zone, expected] : table)
        EXPECT_EQ(AppTimeFormatUtils::formatTimestampExact(jan15_2025, QStringLiteral("ZZ ZZZ"),
                                                           QString::fromLatin1(zone)),
                  QString::fromLatin1(expected))
            << zone;
}

TEST(AppTimeFormatUtilsTest, TokensAreScannedOnceLeftToRight)
{
    EXPECT_EQ(AppTimeFormatUtils::formatTimestampExact(jan5_2025, QStringLiteral("MMMM yyyyy [x]"), utc),
              QStringLiteral("JanM 2025y [x]"));
}

TEST(AppTimeFormatUtilsTest, InstantsBeyondTheDateRangeGiveEmptyText)
{
    EXPECT_EQ(AppTimeFormatUtils::formatTimestampExact(std::numeric_limits<qint64>::max(), QStringLiteral("yyyy"), utc),
              QString());
    EXPECT_EQ(AppTimeFormatUtils::formatTimestampExact(8'640'000'000'000'000, QStringLiteral("yyyy"), utc),
              QStringLiteral("275760"));
}

TEST(AppTimeFormatUtilsTest, DetectsTimeTokensOutsideQuotes)
{
    EXPECT_TRUE(AppTimeFormatUtils::containsTimeToken(QStringLiteral("HH:mm")));
    EXPECT_TRUE(AppTimeFormatUtils::containsTimeToken(QStringLiteral("yyyy-MM-dd ss")));
    EXPECT_FALSE(AppTimeFormatUtils::containsTimeToken(QStringLiteral("yyyy-MM-dd")));
    EXPECT_FALSE(AppTimeFormatUtils::containsTimeToken(QStringLiteral("MMM dd")));
    EXPECT_FALSE(AppTimeFormatUtils::containsTimeToken(QStringLiteral("'hms' dd/MM")));
    EXPECT_TRUE(AppTimeFormatUtils::containsTimeToken(QStringLiteral("'x' dd 'hm")));
}

TEST(AppTimeFormatUtilsTest, AxisLabelsShowTheTimeOnlyBetweenIntradayMajorTicks)
{
    const qint64 tick = jan5_2025 + 14 * hourMs + 30 * 60'000;
    const QString axis = QStringLiteral("MM-dd");
    EXPECT_EQ(AppTimeFormatUtils::formatChartAxisTimestamp(true, false, axis, utc, tick), QStringLiteral("14:30"));
    EXPECT_EQ(AppTimeFormatUtils::formatChartAxisTimestamp(true, true, axis, utc, tick), QStringLiteral("01-05"));
    EXPECT_EQ(AppTimeFormatUtils::formatChartAxisTimestamp(false, false, axis, utc, tick), QStringLiteral("01-05"));
    EXPECT_EQ(AppTimeFormatUtils::formatChartAxisTimestamp(true, false, QStringLiteral("dd HH"), utc, tick),
              QStringLiteral("05 14"));
}

TEST(AppTimeFormatUtilsTest, CrosshairAddsTheTimeToDateOnlyPatterns)
{
    const qint64 instant = jan5_2025 + 14 * hourMs + 30 * 60'000 + 15'000;
    const QString date = QStringLiteral("yyyy-MM-dd");
    EXPECT_EQ(AppTimeFormatUtils::formatChartCrosshairTimestamp(dayMs, date, utc, instant),
              QStringLiteral("2025-01-05"));
    EXPECT_EQ(AppTimeFormatUtils::formatChartCrosshairTimestamp(hourMs, date, utc, instant),
              QStringLiteral("2025-01-05 14:30"));
    EXPECT_EQ(AppTimeFormatUtils::formatChartCrosshairTimestamp(30'000, date, utc, instant),
              QStringLiteral("2025-01-05 14:30:15"));
    EXPECT_EQ(AppTimeFormatUtils::formatChartCrosshairTimestamp(30'000, QStringLiteral("yyyy-MM-dd HH:mm"), utc,
                                                                instant),
              QStringLiteral("2025-01-05 14:30"));
}

} // namespace
