#include "chart/src/core/lumtra_chart_time_zone.h"
#include "chart/src/core/time_zone_table.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

constexpr qint64 jan15_2025 = 1'736'899'200'000; // 2025-01-15T00:00:00Z
constexpr qint64 jul15_2025 = 1'752'537'600'000; // 2025-07-15T00:00:00Z

QDateTime utcAt(qint64 ms)
{
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
}

TEST(TimeZoneTableTest, ShippedListHoldsTheSameZonesOnEveryMachine)
{
    const QStringList &ids = TimeZoneTable::shipped().ids();
    ASSERT_EQ(ids.size(), 431);
    EXPECT_EQ(&ids, &LumtraChartTimeZoneSupport::supportedTimeZoneIds());
    EXPECT_TRUE(std::adjacent_find(ids.cbegin(), ids.cend(), std::greater_equal<QString>()) == ids.cend())
        << "ids must be strictly ascending";

    const std::pair<const char *, int> areas[] = {
        {"Africa/", 52},    {"America/", 147}, {"Antarctica/", 11}, {"Arctic/", 1},   {"Asia/", 78},  {"Atlantic/", 10},
        {"Australia/", 12}, {"Europe/", 56},   {"Indian/", 11},     {"Pacific/", 38}, {"Canada/", 6}, {"US/", 7},
    };
    int inAreas = 0;
    for (const auto &[area, expected] : areas) {
        const auto count = std::count_if(ids.cbegin(), ids.cend(),
                                         [area](const QString &id) { return id.startsWith(QLatin1String(area)); });
        EXPECT_EQ(count, expected) << area;
        inAreas += int(count);
    }
    EXPECT_EQ(inAreas + 2, ids.size()) << "only GMT and UTC stand outside the areas";

    // The zones the settings and the chart name, in the order the list gives them.
    const char *const named[] = {"Africa/Abidjan",
                                 "America/Argentina/Buenos_Aires",
                                 "America/Port-au-Prince",
                                 "America/St_Johns",
                                 "Asia/Kathmandu",
                                 "Asia/Kolkata",
                                 "Asia/Shanghai",
                                 "Asia/Tokyo",
                                 "Canada/Atlantic",
                                 "Canada/Newfoundland",
                                 "Europe/Berlin",
                                 "Europe/Paris",
                                 "GMT",
                                 "US/Eastern",
                                 "US/Pacific",
                                 "UTC"};
    qsizetype previous = -1;
    for (const char *id : named) {
        const qsizetype index = ids.indexOf(QLatin1String(id));
        EXPECT_GT(index, previous) << id;
        previous = index;
    }
    EXPECT_EQ(ids.first(), QStringLiteral("Africa/Abidjan"));
    EXPECT_EQ(ids.last(), QStringLiteral("UTC"));
}

TEST(TimeZoneTableTest, EveryShippedZoneHasUsableRules)
{
    for (const QString &id : TimeZoneTable::shipped().ids()) {
        const TimeZoneEntry *entry = TimeZoneTable::shipped().find(id);
        ASSERT_NE(entry, nullptr) << id.toStdString();
        EXPECT_TRUE(TimeZoneTable::rulesFor(*entry).isValid()) << id.toStdString();
        EXPECT_FALSE(entry->standardAbbreviation.isEmpty()) << id.toStdString();
    }
}

struct StandInCase {
    const char *id;
    int offsetSeconds;
    const char *abbreviation;
};

TEST(TimeZoneTableTest, StandInsGiveTheZonesStandardTime)
{
    const StandInCase cases[] = {
        {"Asia/Shanghai", 8 * 3600, "CST"},
        {"Asia/Kolkata", 19'800, "IST"},
        {"Asia/Kathmandu", 20'700, "+0545"},
        {"America/St_Johns", -12'600, "NST"},
        {"America/New_York", -5 * 3600, "EST"},
        {"Australia/Sydney", 10 * 3600, "AEST"},
        {"Canada/Newfoundland", -12'600, "NST"},
        {"US/Arizona", -7 * 3600, "MST"},
        {"GMT", 0, "GMT"},
        {"UTC", 0, "UTC"},
    };
    for (const StandInCase &c : cases) {
        const TimeZoneEntry *entry = TimeZoneTable::shipped().find(QLatin1String(c.id));
        ASSERT_NE(entry, nullptr) << c.id;
        EXPECT_EQ(entry->standardOffsetSeconds, c.offsetSeconds) << c.id;
        EXPECT_EQ(entry->standardAbbreviation, QLatin1String(c.abbreviation)) << c.id;
    }
}

TEST(TimeZoneTableTest, ZoneTheMachineLacksKeepsItsStoredOffsetInsteadOfUtc)
{
    // No tzdata holds this id: it stands for a shipped zone missing on the machine.
    const TimeZoneEntry missing{QStringLiteral("Mars/Olympus"), 19'800, QStringLiteral("MOT")};
    const QTimeZone rules = TimeZoneTable::rulesFor(missing);
    ASSERT_TRUE(rules.isValid());
    for (qint64 instant : {jan15_2025, jul15_2025}) {
        EXPECT_EQ(rules.offsetFromUtc(utcAt(instant)), 19'800);
        EXPECT_EQ(rules.abbreviation(utcAt(instant)), QStringLiteral("MOT"));
        EXPECT_EQ(QDateTime::fromMSecsSinceEpoch(instant, rules).time().toString(QStringLiteral("HH:mm")),
                  QStringLiteral("05:30"));
    }

    // A zone the machine holds keeps its full rules, daylight saving included.
    const TimeZoneEntry paris{QStringLiteral("Europe/Paris"), 3600, QStringLiteral("CET")};
    EXPECT_EQ(TimeZoneTable::rulesFor(paris).offsetFromUtc(utcAt(jul15_2025)), 7200);
}

TEST(TimeZoneTableTest, ParsesTheListFormat)
{
    const TimeZoneTable table = TimeZoneTable::parse(u"# comment\n"
                                                     "\n"
                                                     "Asia/Tokyo\t32400\tJST\r\n"
                                                     "Bad/Offset\tnine\tX\n"
                                                     "Too/Few\t0\n"
                                                     "Too/Many\t0\tX\tY\n"
                                                     "\t0\tX\n"
                                                     "America/St_Johns\t-12600\tNST");
    ASSERT_EQ(table.ids(), QStringList({QStringLiteral("Asia/Tokyo"), QStringLiteral("America/St_Johns")}));
    const TimeZoneEntry *tokyo = table.find(QStringLiteral("Asia/Tokyo"));
    ASSERT_NE(tokyo, nullptr);
    EXPECT_EQ(tokyo->standardOffsetSeconds, 32'400);
    EXPECT_EQ(tokyo->standardAbbreviation, QStringLiteral("JST"));
    EXPECT_EQ(table.find(QStringLiteral("America/St_Johns"))->standardOffsetSeconds, -12'600);
    EXPECT_EQ(table.find(QStringLiteral("Bad/Offset")), nullptr);
}

} // namespace
