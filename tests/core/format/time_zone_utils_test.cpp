#include "core/format/time_zone_utils.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

constexpr qint64 jan15_2025 = 1'736'899'200'000; // 2025-01-15T00:00:00Z, northern winter

TEST(AppTimeZoneUtilsTest, NormalisesToAZoneOfTheDatabase)
{
    const std::pair<std::optional<QString>, const char *> table[] = {
        {QStringLiteral("Asia/Shanghai"), "Asia/Shanghai"},
        {QStringLiteral("  Europe/Paris \n"), "Europe/Paris"},
        {QStringLiteral(" UTC"), "UTC"},
        {QStringLiteral("US/Eastern"), "US/Eastern"},
        {QStringLiteral("europe/paris"), "Asia/Shanghai"},
        {QStringLiteral("Mars/Olympus"), "Asia/Shanghai"},
        {QStringLiteral(""), "Asia/Shanghai"},
        {std::nullopt, "Asia/Shanghai"},
    };
    for (const auto &[id, expected] : table)
        EXPECT_EQ(AppTimeZoneUtils::normalizeTimeZoneId(id), QString::fromLatin1(expected))
            << id.value_or("<null>").toStdString();
}

TEST(AppTimeZoneUtilsTest, ResolvesEveryIdToAUsableZone)
{
    const auto shanghai = LumtraChartTimeZone::iana(QStringLiteral("Asia/Shanghai"));
    EXPECT_EQ(AppTimeZoneUtils::resolveTimeZone(QStringLiteral("UTC")), LumtraChartTimeZone::utc());
    EXPECT_EQ(AppTimeZoneUtils::resolveTimeZone(QStringLiteral(" Europe/Paris ")),
              LumtraChartTimeZone::iana(QStringLiteral("Europe/Paris")));
    EXPECT_EQ(AppTimeZoneUtils::resolveTimeZone(QString()), shanghai);
    EXPECT_EQ(AppTimeZoneUtils::resolveTimeZone(QStringLiteral("asia/tokyo")), shanghai);
    EXPECT_EQ(AppTimeZoneUtils::resolveTimeZone(QStringLiteral("UTC+08:00")), shanghai);
}

class TimeZoneOptionsTest : public ::testing::Test {
protected:
    static const AppTimeZoneOption *find(const QList<AppTimeZoneOption> &options, const char *id)
    {
        const auto found = std::find_if(options.begin(), options.end(),
                                        [id](const AppTimeZoneOption &o) { return o.id == QLatin1String(id); });
        return found == options.end() ? nullptr : &*found;
    }
    const QList<AppTimeZoneOption> winter = AppTimeZoneUtils::buildTimeZoneOptions(jan15_2025);
};

TEST_F(TimeZoneOptionsTest, LabelsShowTheOffsetAndTheHumanisedId)
{
    const std::pair<const char *, const char *> table[] = {
        {"Asia/Kolkata", "(UTC+5:30) Asia / Kolkata"},
        {"Asia/Kathmandu", "(UTC+5:45) Asia / Kathmandu"},
        {"America/St_Johns", "(UTC-3:30) America / St Johns"},
        {"Asia/Shanghai", "(UTC+8) Asia / Shanghai"},
        {"America/Argentina/Buenos_Aires", "(UTC-3) America / Argentina / Buenos Aires"},
        {"America/Port-au-Prince", "(UTC-5) America / Port-au-prince"},
        {"US/Eastern", "(UTC-5) Us / Eastern"},
        {"GMT", "(UTC+0) Gmt"},
    };
    for (const auto &[id, label] : table) {
        const AppTimeZoneOption *option = find(winter, id);
        ASSERT_NE(option, nullptr) << id;
        EXPECT_EQ(option->label, QString::fromLatin1(label));
        EXPECT_EQ(option->zone, LumtraChartTimeZone::iana(option->id));
    }
}

TEST_F(TimeZoneOptionsTest, UtcComesFirstOnceThenOffsetsAscending)
{
    ASSERT_GT(winter.size(), 2);
    EXPECT_EQ(winter.first().id, QStringLiteral("UTC"));
    EXPECT_EQ(winter.first().label, QStringLiteral("(UTC+0) UTC"));
    EXPECT_EQ(winter.first().zone, LumtraChartTimeZone::utc());
    EXPECT_EQ(std::count_if(winter.begin(), winter.end(), [](const auto &o) { return o.id == QLatin1String("UTC"); }),
              1);
    EXPECT_EQ(winter.size(), LumtraChartTimeZoneSupport::supportedTimeZoneIds().size());

    auto offsetOf = [](const AppTimeZoneOption &option) {
        return LumtraChartTimeZoneSupport::offsetForTimestamp(jan15_2025, option.zone).count() / 60;
    };
    EXPECT_LT(offsetOf(winter.at(1)), 0);
    for (qsizetype i = 2; i < winter.size(); ++i) {
        const auto previous = offsetOf(winter.at(i - 1));
        const auto current = offsetOf(winter.at(i));
        EXPECT_TRUE(previous < current || (previous == current && winter.at(i - 1).label < winter.at(i).label))
            << winter.at(i).id.toStdString();
    }
}

TEST_F(TimeZoneOptionsTest, OneChoiceIsTheListsEntryAndUnofferedIdsHaveNone)
{
    for (const char *id : {"UTC", "Asia/Kolkata", "America/St_Johns", "US/Eastern"}) {
        const std::optional<AppTimeZoneOption> option = AppTimeZoneUtils::optionFor(QLatin1String(id), jan15_2025);
        const AppTimeZoneOption *listed = find(winter, id);
        ASSERT_TRUE(option.has_value()) << id;
        ASSERT_NE(listed, nullptr) << id;
        EXPECT_EQ(option->label, listed->label) << id;
        EXPECT_EQ(option->zone, listed->zone) << id;
    }
    for (const char *id : {"Mars/Olympus", "europe/paris", ""})
        EXPECT_FALSE(AppTimeZoneUtils::optionFor(QLatin1String(id), jan15_2025).has_value()) << id;
}

TEST_F(TimeZoneOptionsTest, SharedListIsBuiltOnce)
{
    const QList<AppTimeZoneOption> &options = AppTimeZoneUtils::supportedOptions();
    EXPECT_EQ(&options, &AppTimeZoneUtils::supportedOptions());
    EXPECT_EQ(options.size(), winter.size());
    EXPECT_EQ(options.first().label, QStringLiteral("(UTC+0) UTC"));
}

} // namespace
