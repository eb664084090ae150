// Semantic versions, enum names and the display labels of the blueprint model.

#include "core/i18n/translation.h"
#include "strategy/catalog/blueprint_param_display.h"
#include "strategy/model/blueprint_json.h"
#include "strategy/model/blueprint_sem_ver.h"
#include "strategy/model/blueprint_types.h"

#include <gtest/gtest.h>

namespace {

TEST(BlueprintSemVerTest, NormalizesOrFallsBack)
{
    struct Case {
        QCborValue value;
        const char *expected;
    };
    for (const Case &c :
         {Case{QCborValue(), "0.1.0"}, Case{QCborValue(nullptr), "0.1.0"}, Case{"", "0.1.0"}, Case{"1.2", "0.1.0"},
          Case{"V1.2.3", "0.1.0"}, Case{"1.2.3 beta", "0.1.0"}, Case{" 1.2.3 ", "1.2.3"}, Case{7, "0.1.0"},
          Case{"v1.0.0", "1.0.0"}, Case{"v01.2.03-rc.1+b7", "1.2.3-rc.1+b7"}, Case{"1.0.0-", "0.1.0"},
          Case{"99999999999999999999.0.0", "0.1.0"}}) {
        EXPECT_EQ(BlueprintSemVer::normalize(c.value), QLatin1String(c.expected))
            << BlueprintSemVer::normalize(c.value).toStdString();
    }
    EXPECT_TRUE(BlueprintSemVer::isValid(QStringLiteral("v1.0.0")));
    EXPECT_FALSE(BlueprintSemVer::isValid(QStringLiteral("1.0.0-")));
}

TEST(BlueprintSemVerTest, ComparesByPrecedence)
{
    struct Case {
        const char *a;
        const char *b;
        int expected;
    };
    for (const Case &c : {Case{"1.0.0", "1.0.0-rc.1", 1}, Case{"1.0.0-alpha", "1.0.0-alpha.1", -1},
                          Case{"1.0.0-alpha.1", "1.0.0-alpha.beta", -1}, Case{"1.0.0-rc.2", "1.0.0-rc.10", -1},
                          Case{"1.0.0+b1", "1.0.0+b2", 0}, Case{"1.10.0", "1.9.9", 1}, Case{"junk", "other", 0},
                          Case{"junk", "0.0.9", 1}, Case{"1.0.0-beta", "1.0.0-alpha", 1}}) {
        EXPECT_EQ(BlueprintSemVer::compare(QLatin1String(c.a), QLatin1String(c.b)), c.expected) << c.a << " vs " << c.b;
        EXPECT_EQ(BlueprintSemVer::compare(QLatin1String(c.b), QLatin1String(c.a)), -c.expected)
            << c.b << " vs " << c.a;
    }
    EXPECT_TRUE(BlueprintSemVer::isNewerThan(QStringLiteral("2.0.0"), QStringLiteral("1.9.9")));
    EXPECT_FALSE(BlueprintSemVer::isNewerThan(QStringLiteral("1.0.0+b2"), QStringLiteral("1.0.0+b1")));
}

TEST(BlueprintEnumTest, NamesOrderAndTextForm)
{
    EXPECT_EQ(blueprintEnumValues<BlueprintIssueSeverity>().size(), 3u);
    EXPECT_EQ(blueprintEnumName(BlueprintIssueSeverity::warning), QStringLiteral("warning"));
    EXPECT_EQ(blueprintEnumName(BlueprintGraphKind::main), QStringLiteral("main"));
    EXPECT_EQ(blueprintEnumDescription(BlueprintFlowKind::data), QStringLiteral("BlueprintFlowKind.data"));
    EXPECT_EQ(blueprintEnumFromName<BlueprintGraphKind>(u"sub"), std::nullopt);
    EXPECT_EQ(static_cast<int>(BlueprintValueType::account), 20);
}

TEST(BlueprintLabelTest, EnglishLabels)
{
    Translation::ensureRegistered();
    Translation::setCurrentLocale(QStringLiteral("en_US"));
    EXPECT_EQ(BlueprintValueTypeLabel::label(BlueprintValueType::account), QStringLiteral("Account Snapshot"));
    EXPECT_EQ(BlueprintValueTypeLabel::label(BlueprintValueType::chartHLineRef), QStringLiteral("HLine Ref"));
    EXPECT_EQ(BlueprintNodeCategoryLabel::label(BlueprintNodeCategory::function), QStringLiteral("Function"));
    EXPECT_EQ(BlueprintFlowKindLabel::label(BlueprintFlowKind::ui), QStringLiteral("UI Flow"));
}

TEST(BlueprintSelectOptionLabelTest, FixedWordsForTheChoicesOfKnownParameters)
{
    struct Case {
        const char *key;
        const char *value;
        const char *expected;
    };
    for (const Case &c : {Case{"orderType", " MARKET ", "Market"}, Case{"orderType", "stop", "stop"},
                          Case{"qtyMode", "Percent", "Percent"}, Case{" QtyMode ", "all", "All"},
                          Case{"side", "buy", "Buy"}, Case{"side", "stop", "stop"}, Case{"orderType", "  ", ""}}) {
        BlueprintParamSchema param;
        param.key = QLatin1String(c.key);
        EXPECT_EQ(formatBlueprintSelectOptionLabel(QLatin1String(c.value), param), QString::fromUtf8(c.expected))
            << c.key << "=" << c.value;
    }
}

} // namespace

namespace {

// Floats print as the files' other writers print them, so files save back byte for byte.
TEST(BlueprintJsonFloatTest, PrintsFloatsLikeTheFilesOtherWriters)
{
    struct Case {
        double value;
        const char *expected;
    };
    for (const Case &c : {Case{30, "30.0"}, Case{0.1, "0.1"}, Case{-2.5, "-2.5"}, Case{123.456, "123.456"},
                          Case{1e-6, "0.000001"}, Case{1e-7, "1e-7"}, Case{1.5e-7, "1.5e-7"},
                          Case{1e20, "100000000000000000000.0"}, Case{1e21, "1e+21"}, Case{-0.0, "-0.0"}}) {
        EXPECT_EQ(BlueprintJson::formatDouble(c.value), QLatin1String(c.expected)) << c.expected;
        EXPECT_EQ(BlueprintJson::decode(BlueprintJson::encode(QCborValue(c.value))).toDouble(), c.value) << c.expected;
    }
}

} // namespace
