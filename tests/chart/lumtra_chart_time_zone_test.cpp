#include "chart/src/core/lumtra_chart_time_zone.h"
#include "chart/src/core/lumtra_time_label_context.h"

#include <gtest/gtest.h>

namespace {

using Support = LumtraChartTimeZoneSupport;
using namespace std::chrono_literals;

constexpr qint64 jan15_2025 = 1'736'899'200'000; // 2025-01-15T00:00:00Z
constexpr qint64 jul15_2025 = 1'752'537'600'000; // 2025-07-15T00:00:00Z

TEST(LumtraChartTimeZoneSupportTest, IdListIsSortedCachedAndLimitedToRealZones)
{
    const QStringList &ids = Support::supportedTimeZoneIds();
    EXPECT_EQ(&ids, &Support::supportedTimeZoneIds());
    ASSERT_GT(ids.size(), 400);
    EXPECT_EQ(ids.first(), QStringLiteral("Africa/Abidjan"));
    EXPECT_EQ(ids.last(), QStringLiteral("UTC"));
    EXPECT_TRUE(std::is_sorted(ids.cbegin(), ids.cend()));
    EXPECT_EQ(ids.count(QStringLiteral("UTC")), 1);
    for (const char *id : {"GMT", "UTC", "Asia/Shanghai", "America/Argentina/Buenos_Aires", "US/Eastern", "US/Pacific",
                           "Canada/Newfoundland", "Canada/Atlantic"})
        EXPECT_TRUE(ids.contains(QString::fromLatin1(id))) << id;
    for (const char *id : {"UTC+08:00", "Etc/GMT+5", "EST5EDT", "PRC", "US/Aleutian"})
        EXPECT_FALSE(ids.contains(QString::fromLatin1(id))) << id;
}

TEST(LumtraChartTimeZoneSupportTest, MembershipIsExactAndCaseSensitive)
{
    EXPECT_TRUE(Support::isSupportedTimeZone(QStringLiteral("Asia/Shanghai")));
    EXPECT_FALSE(Support::isSupportedTimeZone(QStringLiteral("asia/shanghai")));
    EXPECT_FALSE(Support::isSupportedTimeZone(QStringLiteral(" Asia/Shanghai")));
    EXPECT_FALSE(Support::isSupportedTimeZone(QString()));
}

TEST(LumtraChartTimeZoneTest, IanaRejectsIdsOutsideTheDatabase)
{
    for (const QString &id : {QStringLiteral("asia/shanghai"), QString(), QStringLiteral("Mars/Olympus")}) {
        try {
            LumtraChartTimeZone::iana(id);
            ADD_FAILURE() << "accepted " << id.toStdString();
        } catch (const UnsupportedTimeZoneError &error) {
            EXPECT_EQ(error.argumentName(), QStringLiteral("timeZoneId"));
            EXPECT_EQ(error.invalidValue(), id);
            EXPECT_NE(std::string(error.what()).find("Unsupported IANA time zone."), std::string::npos);
        }
    }
}

TEST(LumtraChartTimeZoneTest, EqualityComparesKindAndId)
{
    EXPECT_EQ(LumtraChartTimeZone::iana(QStringLiteral("Europe/Paris")),
              LumtraChartTimeZone::iana(QStringLiteral("Europe/Paris")));
    EXPECT_NE(LumtraChartTimeZone::iana(QStringLiteral("Europe/Paris")),
              LumtraChartTimeZone::iana(QStringLiteral("Europe/Berlin")));
    EXPECT_NE(LumtraChartTimeZone::utc(), LumtraChartTimeZone::iana(QStringLiteral("UTC")));
    EXPECT_EQ(LumtraChartTimeZone(), LumtraChartTimeZone::local());
    EXPECT_TRUE(LumtraChartTimeZone::local().timeZoneId().isNull());
    EXPECT_EQ(LumtraChartTimeZone::utc().timeZoneId(), QStringLiteral("UTC"));
    EXPECT_EQ(toString(LumtraChartTimeZone::utc().kind()), QStringLiteral("LumtraTimeZoneKind.utc"));
}

struct ZoneCase {
    const char *id;
    qint64 timestamp;
    const char *wallClock;
    std::chrono::seconds offset;
    const char *abbreviation;
};

class IanaZoneTest : public ::testing::TestWithParam<ZoneCase> {};

TEST_P(IanaZoneTest, GivesWallClockOffsetAndAbbreviation)
{
    const ZoneCase &c = GetParam();
    const auto zone = LumtraChartTimeZone::iana(QString::fromLatin1(c.id));
    const QDateTime resolved = Support::resolveDateTime(c.timestamp, zone);
    EXPECT_EQ(resolved.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), QString::fromLatin1(c.wallClock));
    EXPECT_EQ(Support::offsetForTimestamp(c.timestamp, zone), c.offset);
    EXPECT_EQ(zone.abbreviationForTimestamp(c.timestamp), QString::fromLatin1(c.abbreviation));
}

INSTANTIATE_TEST_SUITE_P(
    Zones, IanaZoneTest,
    ::testing::Values(ZoneCase{"Asia/Shanghai", 0, "1970-01-01 08:00:00", 8h, "CST"},
                      ZoneCase{"Asia/Kolkata", jan15_2025, "2025-01-15 05:30:00", 5h + 30min, "IST"},
                      ZoneCase{"Asia/Kathmandu", jan15_2025, "2025-01-15 05:45:00", 5h + 45min, "+0545"},
                      ZoneCase{"America/St_Johns", jan15_2025, "2025-01-14 20:30:00", -(3h + 30min), "NST"},
                      ZoneCase{"America/New_York", jan15_2025, "2025-01-14 19:00:00", -5h, "EST"},
                      ZoneCase{"America/New_York", jul15_2025, "2025-07-14 20:00:00", -4h, "EDT"},
                      ZoneCase{"US/Eastern", jul15_2025, "2025-07-14 20:00:00", -4h, "EDT"},
                      ZoneCase{"GMT", jul15_2025, "2025-07-15 00:00:00", 0s, "GMT"}));

TEST(LumtraChartTimeZoneTest, UtcZoneIsFixed)
{
    const auto utc = LumtraChartTimeZone::utc();
    EXPECT_EQ(Support::resolveDateTime(0, utc).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
              QStringLiteral("1970-01-01 00:00:00"));
    EXPECT_EQ(Support::offsetForTimestamp(jul15_2025, utc), 0s);
    EXPECT_EQ(utc.abbreviationForTimestamp(jul15_2025), QStringLiteral("UTC"));
}

TEST(LumtraChartTimeZoneTest, LocalZoneFollowsTheMachine)
{
    const auto local = LumtraChartTimeZone::local();
    const QDateTime expected = QDateTime::fromMSecsSinceEpoch(jul15_2025, Qt::LocalTime);
    EXPECT_EQ(Support::resolveDateTime(jul15_2025, local), expected);
    EXPECT_EQ(Support::offsetForTimestamp(jul15_2025, local), std::chrono::seconds(expected.offsetFromUtc()));
    EXPECT_FALSE(local.abbreviationForTimestamp(jul15_2025).isEmpty());
}

TEST(LumtraChartTimeZoneTest, ResolvingBeyondTheDateRangeThrows)
{
    const auto zone = LumtraChartTimeZone::iana(QStringLiteral("Asia/Shanghai"));
    EXPECT_NO_THROW(Support::resolveDateTime(Support::maxTimestampMs, zone));
    EXPECT_NO_THROW(Support::resolveDateTime(-Support::maxTimestampMs, zone));
    EXPECT_THROW(Support::resolveDateTime(Support::maxTimestampMs + 1, zone), std::out_of_range);
    EXPECT_THROW(Support::resolveDateTime(std::numeric_limits<qint64>::min(), LumtraChartTimeZone::utc()),
                 std::out_of_range);
}

TEST(LumtraTimeLabelContextTest, ResolvesItsInstantInItsZone)
{
    const LumtraTimeLabelContext context(0, 60'000, LumtraTimeAxisUnit::hour, true,
                                         LumtraChartTimeZone::iana(QStringLiteral("Asia/Tokyo")));
    EXPECT_EQ(context.dateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")), QStringLiteral("1970-01-01 09:00"));
    EXPECT_EQ(toString(context.unit()), QStringLiteral("LumtraTimeAxisUnit.hour"));
    EXPECT_EQ(nominalLengthMs(LumtraTimeAxisUnit::month), 30 * nominalLengthMs(LumtraTimeAxisUnit::day));
    EXPECT_EQ(nominalLengthMs(LumtraTimeAxisUnit::year), 365 * nominalLengthMs(LumtraTimeAxisUnit::day));
}

} // namespace
