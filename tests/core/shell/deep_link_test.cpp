#include "core/shell/deep_link.h"

#include <gtest/gtest.h>

namespace {

struct LinkCase {
    const char *text;
    const char *expected; // nullptr: no id
    friend void PrintTo(const LinkCase &c, std::ostream *os) { *os << '"' << c.text << '"'; }
};

class DeepLinkResolution : public ::testing::TestWithParam<LinkCase> {};

TEST_P(DeepLinkResolution, ResolvesTheExtensionId)
{
    const LinkCase &c = GetParam();
    const auto id = DeepLink::resolveMarketExtensionIdFromText(QString::fromUtf8(c.text));
    if (c.expected) {
        ASSERT_TRUE(id.has_value()) << c.text;
        EXPECT_EQ(*id, QString::fromUtf8(c.expected)) << c.text;
    } else {
        EXPECT_FALSE(id.has_value()) << c.text << " gave " << id->toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, DeepLinkResolution,
    ::testing::Values(LinkCase{"--extension-id=abc", "abc"}, LinkCase{"--pid=%20x%20", "x"},
                      LinkCase{"--extend-id=   ", nullptr}, LinkCase{"--market-extension-id=m1", "m1"},
                      LinkCase{"--extend-id=ombrix://extension/9", "ombrix://extension/9"},
                      LinkCase{"ombrix://extension/42", "42"}, LinkCase{"ombrix://app/extensions/42", "42"},
                      LinkCase{"https://example.com/extend/42?foo=bar", "42"}, LinkCase{"ombrix://42", "42"},
                      LinkCase{"https://example.com/42", nullptr}, LinkCase{"ombrix://extension", "extension"},
                      LinkCase{"ombrix://x?id=7&extensionId=9", "9"}, LinkCase{"ombrix://x?extensionId=%20&id=5", "5"},
                      LinkCase{"https://example.com/a?pid=77", "77"}, LinkCase{"extension/42", "42"},
                      LinkCase{"ftp://example.com/extension/42", nullptr},
                      LinkCase{"open this ombrix://extension/42", "42"}, LinkCase{"--no-sandbox", nullptr},
                      LinkCase{"", nullptr}, LinkCase{"   ", nullptr},
                      LinkCase{"HTTPS://Example.com/EXTENSION/Ab", "Ab"}, LinkCase{"ombrix://extension/%2520a", "a"}));

TEST(DeepLink, MalformedEscapeInAnArgumentFailsToTheCaller)
{
    EXPECT_THROW(DeepLink::resolveMarketExtensionIdFromText(QStringLiteral("--pid=%zz")), DeepLinkDecodeError);
    EXPECT_THROW(DeepLink::resolveMarketExtensionIdFromText(QStringLiteral("ombrix://extension/%zz")),
                 DeepLinkDecodeError);
    EXPECT_THROW(DeepLink::resolveMarketExtensionIdFromText(QStringLiteral("--pid=%4")), DeepLinkDecodeError);
}

TEST(DeepLink, SchemesAreComparedWithoutCase)
{
    EXPECT_TRUE(DeepLink::isSupportedDeepLinkScheme(QUrl(QStringLiteral("OMBRIX://x"))));
    EXPECT_TRUE(DeepLink::isSupportedDeepLinkScheme(QUrl(QStringLiteral("relative/path"))));
    EXPECT_FALSE(DeepLink::isSupportedDeepLinkScheme(QUrl(QStringLiteral("file:///etc/passwd"))));
}

} // namespace
