#include "core/i18n/translation.h"

#include <gtest/gtest.h>

namespace {

class TranslationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Translation::ensureRegistered();
        Translation::setCurrentLocale(QStringLiteral("en_US"));
    }
    void TearDown() override { Translation::setCurrentLocale(QStringLiteral("en_US")); }
};

TEST_F(TranslationTest, LooksUpInTheCurrentLanguage)
{
    EXPECT_EQ(i18n(QStringLiteral("market")), QStringLiteral("Market"));
    Translation::setCurrentLocale(QStringLiteral("zh_CN"));
    EXPECT_EQ(i18n(QStringLiteral("market")), QStringLiteral("市场"));
}

TEST_F(TranslationTest, UnknownTextsPassThrough)
{
    EXPECT_EQ(i18n(QStringLiteral("Insufficient balance (-2019)")), QStringLiteral("Insufficient balance (-2019)"));
    Translation::setCurrentLocale(std::nullopt);
    EXPECT_EQ(i18n(QStringLiteral("market")), QStringLiteral("market"));
}

TEST_F(TranslationTest, FallsBackByLanguageThenToEnglish)
{
    static TranslationTable chineseOnly{{QStringLiteral("only_zh")},
                                        {{QStringLiteral("only_zh"), QStringLiteral("仅中文")}}};
    static TranslationTable englishOnly{{QStringLiteral("only_en")},
                                        {{QStringLiteral("only_en"), QStringLiteral("English only")}}};
    Translation::addTable(QStringLiteral("zh"), &chineseOnly);
    Translation::addTable(QStringLiteral("en"), &englishOnly);
    Translation::setCurrentLocale(QStringLiteral("zh_TW"));
    EXPECT_EQ(i18n(QStringLiteral("market")), QStringLiteral("市场")) << "same language, other country";
    EXPECT_EQ(i18n(QStringLiteral("only_zh")), QStringLiteral("仅中文"));
    EXPECT_EQ(i18n(QStringLiteral("only_en")), QStringLiteral("English only")) << "fallback language table";
}

TEST_F(TranslationTest, FillsParametersInOrder)
{
    EXPECT_EQ(i18n(QStringLiteral("extension_days_ago"), {{QStringLiteral("count"), QStringLiteral("3")}}),
              QStringLiteral("3d ago"));
    EXPECT_EQ(i18n(QStringLiteral("max_leverage_hint"), {{QStringLiteral("max"), QStringLiteral("125")}}),
              QStringLiteral("Max 125x"));
    EXPECT_EQ(i18n(QStringLiteral("trade_platform_platform_key_config_missing"),
                   {{QStringLiteral("platform"), QStringLiteral("OKX")},
                    {QStringLiteral("key"), QStringLiteral("spot_user_ws")}}),
              QStringLiteral("OKX configuration item spot_user_ws is missing."));
    // A value that brings in a later placeholder is replaced again.
    EXPECT_EQ(i18n(QStringLiteral("platform_error_with_code_message"),
                   {{QStringLiteral("platform"), QStringLiteral("@code")},
                    {QStringLiteral("code"), QStringLiteral("X")}}),
              QStringLiteral("X error: X@message"));
    EXPECT_EQ(i18n(QStringLiteral("max_leverage_hint"), {}), QStringLiteral("Max @maxx"));
    Translation::setCurrentLocale(QStringLiteral("zh_CN"));
    EXPECT_EQ(i18n(QStringLiteral("extension_days_ago"), {{QStringLiteral("count"), QStringLiteral("3")}}),
              QStringLiteral("3天前"));
}

TEST_F(TranslationTest, RepeatedRegistrationKeepsOnePairOfTables)
{
    Translation::ensureRegistered();
    Translation::ensureRegistered();
    EXPECT_EQ(Translation::keys().value(QStringLiteral("en_US")), &Translation::localeUsEn());
    EXPECT_EQ(Translation::currentLocale(), QStringLiteral("en_US"));
}

TEST(TranslationTable, ParseKeepsTheFileOrder)
{
    const TranslationTable table = Translation::parseTable(
        R"({"zeta": "Z \"quoted\"", "alpha": "A", "mid\u0041": "M"})");
    EXPECT_EQ(table.keys, (QStringList{QStringLiteral("zeta"), QStringLiteral("alpha"), QStringLiteral("midA")}));
    EXPECT_EQ(table.texts.value(QStringLiteral("zeta")), QStringLiteral("Z \"quoted\""));
}

TEST(TranslationTable, ParseListsARepeatedKeyOnceAtItsFirstPlace)
{
    const TranslationTable table = Translation::parseTable(
        QByteArray(R"({"b": "1", "\u4e2d": "2", "b": "3", "中": "4", "a\\b": "5"})"));
    EXPECT_EQ(table.keys, (QStringList{QStringLiteral("b"), QStringLiteral("中"), QStringLiteral("a\\b")}));
    EXPECT_EQ(table.texts.value(QStringLiteral("中")), QStringLiteral("4"));
}

} // namespace
