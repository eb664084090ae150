#include "core/storage/app_chart_settings.h"
#include "core/storage/config_service.h"
#include "core/storage/config_toml.h"
#include "framework/app_error.h"

#include <gtest/gtest.h>

#include <limits>

using namespace ConfigToml;

TEST(ConfigTomlValues, BooleansAcceptBooleansAndTheirText)
{
    struct Case {
        QVariant value;
        bool fallback;
        bool expected;
    };
    const Case cases[] = {
        {true, false, true},
        {QStringLiteral(" TRUE "), false, true},
        {QStringLiteral("False"), true, false},
        {QStringLiteral("yes"), true, true},
        {QStringLiteral("yes"), false, false},
        {QVariant::fromValue<qint64>(1), true, true},
        {QVariant::fromValue<qint64>(1), false, false},
        {QVariant(), false, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(parseBool(c.value, c.fallback), c.expected) << c.value.toString().toStdString();
}

TEST(ConfigTomlValues, IntegersTruncateAndFallBack)
{
    struct Case {
        QVariant value;
        qint64 expected;
    };
    const Case cases[] = {
        {QVariant::fromValue<qint64>(12), 12},
        {3.9, 3},
        {-3.9, -3},
        {QStringLiteral(" 4 "), 4},
        {QStringLiteral("4.5"), 2},
        {QStringLiteral("abc"), 2},
        {std::numeric_limits<double>::quiet_NaN(), 2},
        {std::numeric_limits<double>::infinity(), 2},
        {1e300, 2},
        {true, 2},
        {QVariant(), 2},
    };
    for (const Case &c : cases)
        EXPECT_EQ(parseInt(c.value, 2), c.expected) << c.value.toString().toStdString();
}

TEST(ConfigTomlValues, ColoursReadHexWithOptionalAlpha)
{
    const quint32 fallback = 0xFF123456;
    struct Case {
        QString text;
        quint32 expected;
    };
    const Case cases[] = {
        {QStringLiteral("34CE81"), 0xFF34CE81},   {QStringLiteral("#8034CE81"), 0x8034CE81},
        {QStringLiteral("0X34CE81"), 0xFF34CE81}, {QStringLiteral(" 0xff34ce81 "), 0xFF34CE81},
        {QStringLiteral("#34CE8"), fallback},     {QStringLiteral("#GG34CE81"), fallback},
        {QStringLiteral("#0x34CE81"), fallback},  {QStringLiteral(""), fallback},
    };
    for (const Case &c : cases)
        EXPECT_EQ(parseColor(c.text, fallback), c.expected) << c.text.toStdString();
    EXPECT_EQ(parseColor(QVariant(), fallback), fallback);
    EXPECT_EQ(colorToHex(0x00000000), QStringLiteral("#00000000"));
    EXPECT_EQ(colorToHex(0xFFFF5714), QStringLiteral("#FFFF5714"));
}

TEST(ConfigTomlValues, ParseGivesNestedMapsAndReportsSyntaxErrors)
{
    const QVariantMap map = parse(QStringLiteral("[general]\napp_locale = \"zh_CN\"\n[chart]\nprice_precision = 3\n"));
    EXPECT_EQ(asMap(map.value(QStringLiteral("general"))).value(QStringLiteral("app_locale")).toString(),
              QStringLiteral("zh_CN"));
    EXPECT_EQ(asMap(map.value(QStringLiteral("chart"))).value(QStringLiteral("price_precision")).toLongLong(), 3);
    EXPECT_THROW(parse(QStringLiteral("[general\nkey = ")), AppError);
    EXPECT_TRUE(asMap(QStringLiteral("scalar")).isEmpty());
}

TEST(ConfigTomlValues, WrittenTextReadsBackWithTypesAndEscapes)
{
    const QString tricky = QStringLiteral("a \"quoted\" \\ value\nwith a newline");
    const QByteArray text = write(
        {{QStringLiteral("general"), {{QStringLiteral("name"), tricky}}},
         {QStringLiteral("trading"), {{QStringLiteral("flag"), false}, {QStringLiteral("n"), 7}}}});
    const QVariantMap map = parse(QString::fromUtf8(text));
    EXPECT_EQ(asMap(map.value(QStringLiteral("general"))).value(QStringLiteral("name")).toString(), tricky);
    const QVariantMap trading = asMap(map.value(QStringLiteral("trading")));
    EXPECT_EQ(trading.value(QStringLiteral("flag")).typeId(), QMetaType::Bool);
    EXPECT_EQ(trading.value(QStringLiteral("n")).toLongLong(), 7);
    EXPECT_LT(text.indexOf("[general]"), text.indexOf("[trading]"));
}

TEST(AppChartSettingsToml, DefaultsRoundTripInKeyOrder)
{
    const ConfigToml::Entries entries = AppChartSettings().toTomlEntries();
    ASSERT_EQ(entries.size(), 20);
    EXPECT_EQ(entries.first().first, QStringLiteral("chart_style"));
    EXPECT_EQ(entries.first().second.toString(), QStringLiteral("hollowCandles"));
    EXPECT_EQ(entries.at(10).first, QStringLiteral("base_color"));
    EXPECT_EQ(entries.at(10).second.toString(), QStringLiteral("#FFFF5714"));
    EXPECT_EQ(entries.at(11).second.toString(), QStringLiteral("#00000000"));
    EXPECT_EQ(entries.last().first, QStringLiteral("limit_order_trade_line_color"));

    QVariantMap map;
    for (const auto &[key, value] : entries)
        map.insert(key, value);
    EXPECT_EQ(AppChartSettings::fromTomlMap(map).toTomlEntries(), entries);
}

TEST(AppChartSettingsToml, EachKeyFallsBackOnItsOwn)
{
    const AppChartSettings s = AppChartSettings::fromTomlMap({
        {QStringLiteral("chart_style"), QStringLiteral("Candles")},
        {QStringLiteral("pointer_mode"), QStringLiteral(" mouse ")},
        {QStringLiteral("show_grid"), QStringLiteral("TRUE")},
        {QStringLiteral("show_trade_lines"), QStringLiteral("yes")},
        {QStringLiteral("show_ohlc"), QVariant::fromValue<qint64>(1)},
        {QStringLiteral("price_axis_alignment"), QStringLiteral("left")},
        {QStringLiteral("price_precision"), QVariant::fromValue<qint64>(12)},
        {QStringLiteral("base_color"), QStringLiteral("34CE81")},
    });
    EXPECT_EQ(s.chartStyle, ChartStyle::hollowCandles);
    EXPECT_EQ(s.pointerMode, ChartPointerMode::mouse);
    EXPECT_TRUE(s.showGrid);
    EXPECT_FALSE(s.showTradeLines);
    EXPECT_TRUE(s.showOhlc);
    EXPECT_EQ(s.priceAxisAlignment, PriceAxisAlignment::left);
    EXPECT_EQ(s.pricePrecision, 8);
    EXPECT_EQ(s.baseColor, 0xFF34CE81u);
    EXPECT_EQ(s.upColor, AppChartSettings().upColor);

    EXPECT_EQ(AppChartSettings::fromTomlMap({{QStringLiteral("price_precision"), QVariant::fromValue<qint64>(-3)}})
                  .pricePrecision,
              0);
    EXPECT_EQ(AppChartSettings::fromTomlMap({{QStringLiteral("price_precision"), QStringLiteral("4")}}).pricePrecision,
              4);
    EXPECT_EQ(AppChartSettings::fromTomlMap({{QStringLiteral("price_precision"), 3.9}}).pricePrecision, 3);
    EXPECT_EQ(AppChartSettings::fromTomlMap({{QStringLiteral("chart_style"), QStringLiteral("kagi")}}).chartStyle,
              ChartStyle::kagi);
}

TEST(ConfigNormalisers, LocaleIds)
{
    struct Case {
        std::optional<QString> id;
        QString expected;
    };
    const Case locales[] = {
        {std::nullopt, QStringLiteral("en_US")},
        {QStringLiteral("  "), QStringLiteral("en_US")},
        {QStringLiteral("zh-TW"), QStringLiteral("zh_CN")},
        {QStringLiteral("EN"), QStringLiteral("en_US")},
        {QStringLiteral("fr"), QStringLiteral("en_US")},
        {QStringLiteral("System"), QStringLiteral("system")},
    };
    for (const Case &c : locales)
        EXPECT_EQ(ConfigService::normalizeAppLocaleId(c.id), c.expected)
            << c.id.value_or(QStringLiteral("<none>")).toStdString();
    EXPECT_EQ(ConfigService::resolveConfiguredLocale(QStringLiteral("zh_CN")).name(), QStringLiteral("zh_CN"));
    EXPECT_EQ(ConfigService::resolveConfiguredLocale(QStringLiteral("de")).name(), QStringLiteral("en_US"));
}
