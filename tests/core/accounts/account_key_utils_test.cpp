#include "core/accounts/account_key_utils.h"

#include <gtest/gtest.h>

namespace {

QVariantMap account(const QVariantMap &fields)
{
    return fields;
}

const QVariantMap kAccountWithId{{QStringLiteral("id"), 7},
                                 {QStringLiteral("platform"), QStringLiteral("Binance")},
                                 {QStringLiteral("name"), QStringLiteral("Main")}};
const QVariantMap kAccountWithoutId{{QStringLiteral("platform"), QStringLiteral("Binance")},
                                    {QStringLiteral("name"), QStringLiteral("Main")}};

TEST(AccountKeyUtilsTest, BuildsResolvedAndLegacyKeys)
{
    struct Row {
        QVariantMap account;
        const char *resolved;
        const char *legacy;
    };
    const Row rows[] = {
        {kAccountWithId, "Binance:id:7", "id:7"},
        {kAccountWithoutId, "Binance::Main", "Binance::Main"},
        {account({{"id", "7"}, {"platform", "Binance"}}), "Binance:id:7", "id:7"}, // text id as the number
        {account({{"id", " 7 "}, {"platform", " Binance "}}), "Binance:id:7", "id:7"},
        {account({{"id", 7}}), "id:7", "id:7"},
        {account({{"platform", "OKX"}}), "OKX::", "OKX::"},
        {account({{"name", "Main"}}), "::Main", "::Main"},
        {account({{"platform", "OKX"}, {"account", "Alt"}}), "OKX::Alt", "OKX::Alt"},
        {account({{"platform", "OKX"}, {"name", QVariant::fromValue(nullptr)}, {"account", "Alt"}}), "OKX::Alt",
         "OKX::Alt"},
        {account({{"platform", "OKX"}, {"name", ""}, {"account", "Alt"}}), "OKX::", "OKX::"}, // empty name stays
        {account({{"id", QVariant::fromValue(nullptr)}, {"platform", "OKX"}, {"name", "Main"}}), "OKX::Main",
         "OKX::Main"},
        {account({{"id", "  "}, {"name", "  "}}), "", ""},
        {QVariantMap(), "", ""},
    };
    for (const Row &row : rows) {
        EXPECT_EQ(AccountKeyUtils::resolve(row.account), QLatin1String(row.resolved)) << row.resolved;
        EXPECT_EQ(AccountKeyUtils::legacy(row.account), QLatin1String(row.legacy)) << row.legacy;
    }
    EXPECT_EQ(AccountKeyUtils::resolve(std::nullopt), QString());
}

TEST(AccountKeyUtilsTest, ComparesKeys)
{
    struct Row {
        const char *left;
        const char *right;
        const char *leftHint;
        const char *rightHint;
        bool same;
    };
    const Row rows[] = {
        {" Binance:id:7 ", "Binance:id:7", "", "", true}, // blanks around keys
        {"   ", "   ", "", "", false},                    // blank keys match nothing
        {"", "", "", "", false},
        {"abc", "abc", "", "", true}, // identical keys that fit no form
        {"abc", "abd", "", "", false},
        {"id:7", "id:7", "Binance", "OKX", false},
        {"id:7", "id:7", "Binance", "", true},
        {"id:7", "id:7", "", "OKX", true},
        {"id:7", "id:7", "binance", "BINANCE", true},
        {"Binance:id:7", "id:7", "", "", true},
        {"Binance:id:7", "BINANCE:ID:7", "", "", true},
        {"Binance:id:7", "Binance:id:8", "", "", false},
        {"Binance:id:7", "OKX:id:7", "", "", false},
        {"Binance:id:a", "Binance:id:A", "", "", false}, // ids compare with letter case
        {"Binance:id:a:b", "id:a:b", "", "", true},      // ids may hold colons
        {"Binance::Main", "Binance::Main", "", "", true},
        {"Binance::Main", "BINANCE::Main", "", "", true},
        {"Binance::Main", "Binance::main", "", "", false},
        {"Binance::", "Binance::", "", "", true},         // equal texts without id
        {"Binance::", "BINANCE::", "", "", false},        // differing texts, empty names
        {"Binance::id:7", "Binance:id:7", "", "", false}, // name "id:7" never matches an id form
        {"Binance::Main", "Binance:id:7", "", "", false},
        {"::Main", "::Main", "", "", true}, // fits no form, identical text
        {"::Main", " ::Main", "", "", true},
        {"::Main", ":: Main", "", "", false}, // no name form: no platform side
        {"a:b::c", "A:B::c", "", "", true},   // platform "A:B", name "c"
        {"a:b::c", "a:b::C", "", "", false},
    };
    for (const Row &row : rows) {
        EXPECT_EQ(AccountKeyUtils::keysReferToSameAccount(QLatin1String(row.left), QLatin1String(row.right),
                                                          QLatin1String(row.leftHint), QLatin1String(row.rightHint)),
                  row.same)
            << '"' << row.left << "\" vs \"" << row.right << "\" hints " << row.leftHint << "/" << row.rightHint;
    }
}

TEST(AccountKeyUtilsTest, MatchesAccountThroughEitherKey)
{
    struct Row {
        const QVariantMap *account;
        const char *key;
        const char *platformHint;
        bool matches;
    };
    const Row rows[] = {
        {&kAccountWithId, "Binance:id:7", "", true},
        {&kAccountWithId, "BINANCE:ID:7", "", true},
        {&kAccountWithId, "binance:id:7", "", true},
        {&kAccountWithId, "id:7", "", true},
        {&kAccountWithId, "id:7", "binance", true},
        {&kAccountWithId, " id:7 ", "BINANCE", true},
        {&kAccountWithId, "id:7", "OKX", false},
        {&kAccountWithId, "OKX:id:7", "", false},
        {&kAccountWithId, "Binance::Main", "", false},
        {&kAccountWithId, "id:8", "", false},
        {&kAccountWithId, "  ", "", false},
        {&kAccountWithoutId, "BINANCE::Main", "", true},
        {&kAccountWithoutId, "Binance::main", "", false},
        {&kAccountWithoutId, "OKX::Main", "", false},
        {&kAccountWithoutId, "id:7", "", false},
    };
    for (const Row &row : rows) {
        EXPECT_EQ(AccountKeyUtils::matchesAccount(*row.account, QLatin1String(row.key),
                                                  QLatin1String(row.platformHint)),
                  row.matches)
            << '"' << row.key << "\" hint " << row.platformHint;
    }

    const QVariantMap textId{{QStringLiteral("id"), QStringLiteral("7")},
                             {QStringLiteral("platform"), QStringLiteral("Binance")}};
    EXPECT_TRUE(AccountKeyUtils::matchesAccount(textId, AccountKeyUtils::resolve(kAccountWithId)));
    EXPECT_TRUE(AccountKeyUtils::matchesAccount(kAccountWithId, AccountKeyUtils::legacy(textId)));
}

} // namespace
