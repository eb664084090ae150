#include "core/i18n/translation.h"

#include <QFile>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

QStringList expectedKeys()
{
    QFile file(QStringLiteral(OMBRIX_TEST_DATA_DIR "/shell/translation_keys.txt"));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

QStringList parameters(const QString &text)
{
    static const QRegularExpression placeholder(QStringLiteral("@([A-Za-z_]+)"));
    QStringList names;
    for (const auto &match : placeholder.globalMatch(text))
        names.append(match.captured(1));
    return names;
}

// Names are compared by prefix: a unit letter may follow a placeholder ("@countd").
bool hasCompatibleName(const QStringList &names, const QString &name)
{
    return std::any_of(names.begin(), names.end(),
                       [&](const QString &other) { return other.startsWith(name) || name.startsWith(other); });
}

TEST(TranslationTables, HoldExactlyTheKeyListInOrder)
{
    const QStringList keys = expectedKeys();
    ASSERT_FALSE(keys.isEmpty());
    EXPECT_EQ(Translation::localeUsEn().keys, keys);
    EXPECT_EQ(Translation::localeZhCn().keys, keys);
    EXPECT_EQ(Translation::localeUsEn().texts.size(), keys.size());
    EXPECT_EQ(Translation::localeZhCn().texts.size(), keys.size());
}

TEST(TranslationTables, EveryTextIsPresentAndSharesItsParameters)
{
    const auto &en = Translation::localeUsEn().texts;
    const auto &zh = Translation::localeZhCn().texts;
    for (const QString &key : expectedKeys()) {
        const QString english = en.value(key);
        const QString chinese = zh.value(key);
        EXPECT_FALSE(english.trimmed().isEmpty()) << key.toStdString();
        EXPECT_FALSE(chinese.trimmed().isEmpty()) << key.toStdString();
        EXPECT_NE(english, key) << "machine-literal text for " << key.toStdString();
        const QStringList enNames = parameters(english);
        const QStringList zhNames = parameters(chinese);
        for (const QString &name : enNames)
            EXPECT_TRUE(hasCompatibleName(zhNames, name)) << key.toStdString() << ": @" << name.toStdString();
        for (const QString &name : zhNames)
            EXPECT_TRUE(hasCompatibleName(enNames, name)) << key.toStdString() << ": @" << name.toStdString();
    }
}

struct Example {
    const char *locale;
    const char *key;
    TranslationParams params;
    const char *expected;
};

TEST(TranslationTables, DocumentedExamplesReadExactly)
{
    const std::vector<Example> examples = {
        {"en_US", "extension_days_ago", {{"count", "3"}}, "3d ago"},
        {"zh_CN", "extension_days_ago", {{"count", "3"}}, "3天前"},
        {"en_US", "max_leverage_hint", {{"max", "125"}}, "Max 125x"},
        {"en_US",
         "trade_platform_platform_key_config_missing",
         {{"platform", "OKX"}, {"key", "spot_user_ws"}},
         "OKX configuration item spot_user_ws is missing."},
        {"en_US",
         "platform_error_with_code_message",
         {{"platform", "OKX"}, {"code", "51000"}, {"message", "x"}},
         "OKX error: 51000x"},
        {"en_US", "market", {}, "Market"},
        {"zh_CN", "market", {}, "市场"},
        {"en_US", "extension_and", {}, " and "},
        {"zh_CN", "extension_and", {}, " 和 "},
        {"zh_CN", "extension_spot", {}, "Spot"},
        {"zh_CN", "api_key_label", {}, "API Key"},
        {"zh_CN", "node_true_label", {}, "True"},
    };
    Translation::ensureRegistered();
    for (const Example &example : examples) {
        Translation::setCurrentLocale(QString::fromLatin1(example.locale));
        EXPECT_EQ(i18n(QString::fromLatin1(example.key), example.params), QString::fromUtf8(example.expected))
            << example.locale << " " << example.key;
    }
    Translation::setCurrentLocale(QStringLiteral("en_US"));
}

} // namespace
