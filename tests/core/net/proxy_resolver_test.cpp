#include "core/net/proxy_resolver.h"
#include "tests/core/net/network_test_support.h"

#include <gtest/gtest.h>

using namespace network_test;
using namespace std::chrono_literals;

namespace {

TEST(ProxyRuleTextTest, HttpAndWebSocketRulesFollowTheScheme)
{
    struct Case {
        QString proxy;
        QString httpRule;
        QString wsRule;
    };
    const Case cases[] = {
        {"127.0.0.1:7890", "PROXY 127.0.0.1:7890; DIRECT", "PROXY 127.0.0.1:7890"},
        {"socks5://10.0.0.2", "SOCKS5 10.0.0.2:1080; DIRECT", "SOCKS5 10.0.0.2:1080"},
        {"socks4://10.0.0.2", "SOCKS5 10.0.0.2:1080; DIRECT", "PROXY 10.0.0.2:1080"},
        {"https://10.0.0.3:8443", "PROXY 10.0.0.3:8443; DIRECT", "PROXY 10.0.0.3:8443"},
        {"https://10.0.0.3", "PROXY 10.0.0.3:443; DIRECT", "PROXY 10.0.0.3:443"},
        {"http://proxy.lan", "PROXY proxy.lan:80; DIRECT", "PROXY proxy.lan:80"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.proxy.toStdString());
        EXPECT_EQ(ProxyResolver::buildFindProxyDirective(ProxyResolver::normalizeProxyUrl(c.proxy)), c.httpRule);
        EXPECT_EQ(ProxyResolver::toProxyString(c.proxy), c.wsRule);
    }
    EXPECT_EQ(ProxyResolver::buildFindProxyDirective(QString("  ")), std::nullopt);
    EXPECT_EQ(ProxyResolver::toProxyString(""), std::nullopt);
}

TEST(ProxyRuleTextTest, RuleTextsBecomeQtProxies)
{
    const QNetworkProxy http = ProxyResolver::toNetworkProxy(QString("PROXY 127.0.0.1:7890; DIRECT"));
    EXPECT_EQ(http.type(), QNetworkProxy::HttpProxy);
    EXPECT_EQ(http.hostName(), "127.0.0.1");
    EXPECT_EQ(http.port(), 7890);
    EXPECT_EQ(ProxyResolver::toNetworkProxy(QString("SOCKS5 10.0.0.2:1080")).type(), QNetworkProxy::Socks5Proxy);
    EXPECT_EQ(ProxyResolver::toNetworkProxy(QString("DIRECT")).type(), QNetworkProxy::NoProxy);
    EXPECT_EQ(ProxyResolver::toNetworkProxy(std::nullopt).type(), QNetworkProxy::DefaultProxy);
}

TEST(ProxyRuleTextTest, LocalProxiesAreRecognisedByHost)
{
    for (const char *local : {"127.0.0.1:7890", "http://localhost:8080", "LOCALHOST", "http://[::1]:1080"})
        EXPECT_TRUE(ProxyResolver::isLocalProxyUrl(local)) << local;
    for (const char *remote : {"10.0.0.2:7890", "http://proxy.lan", "", "::::"})
        EXPECT_FALSE(ProxyResolver::isLocalProxyUrl(remote)) << remote;
}

TEST(MacProxySettingsTest, ReadsValuesTrimmedAndUnquoted)
{
    const QString output = "<dictionary> {\n  HTTPSEnable : 1\n   HTTPSProxy :  '127.0.0.1'  \n  HTTPSPort : 7890\n}\n";
    EXPECT_EQ(ProxyResolver::readProxyValue(output, "HTTPSPort"), "7890");
    EXPECT_EQ(ProxyResolver::readProxyValue(output, "Missing"), "");
    EXPECT_EQ(ProxyResolver::normalizeProxyValue(ProxyResolver::readProxyValue(output, "HTTPSProxy")), "127.0.0.1");
    EXPECT_EQ(ProxyResolver::normalizeProxyValue(" '\"x\"' "), "x");
    EXPECT_EQ(ProxyResolver::parseMacProxyInfo(output), (SystemProxyInfo{"http://127.0.0.1:7890", false}));
}

TEST(MacProxySettingsTest, DecidesByAutoConfigThenHttpsThenHttp)
{
    struct Case {
        const char *output;
        std::optional<SystemProxyInfo> expected;
    };
    const Case cases[] = {
        {"ProxyAutoConfigEnable : 1\nProxyAutoConfigURLString : http://wpad/proxy.pac\nHTTPEnable : 1\nHTTPProxy : "
         "a\nHTTPPort : 1",
         SystemProxyInfo{std::nullopt, true}},
        {"ProxyAutoConfigEnable : 1\nProxyAutoConfigURLString : \nHTTPEnable : 1\nHTTPProxy : h\nHTTPPort : 8080",
         SystemProxyInfo{"http://h:8080", false}},
        {"HTTPSEnable : 1\nHTTPSProxy : s\nHTTPSPort : \nHTTPEnable : 1\nHTTPProxy : h\nHTTPPort : 3128",
         SystemProxyInfo{"http://h:3128", false}},
        {"HTTPSEnable : 0\nHTTPSProxy : s\nHTTPSPort : 1", std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ProxyResolver::parseMacProxyInfo(c.output), c.expected) << c.output;
}

class ProxyResolverTest : public ::testing::Test {
protected:
    FakeClockScope clockScope;
    std::shared_ptr<ProxyInputs> inputs = std::make_shared<ProxyInputs>();
    ProxyResolver resolver = resolverFor(inputs);
};

TEST_F(ProxyResolverTest, EnvironmentVariablesInOrderSkippingBlanks)
{
    inputs->environment = {{"HTTPS_PROXY", "  "},
                           {"https_proxy", ""},
                           {"HTTP_PROXY", "10.0.0.9:3128"},
                           {"http_proxy", "10.0.0.8:1"}};
    EXPECT_EQ(resolver.readEnvProxy(), "10.0.0.9:3128");
    inputs->environment["HTTPS_PROXY"] = " 10.0.0.1:8080 ";
    EXPECT_EQ(resolver.readEnvProxy(), "10.0.0.1:8080");
    EXPECT_EQ(resolver.resolveHttpSetting().cacheKey(), "proxy:http://10.0.0.1:8080");
}

TEST_F(ProxyResolverTest, ConfiguredProxyComesFirst)
{
    inputs->preferences.configuredProxy = " 127.0.0.1:7890 ";
    inputs->environment["HTTPS_PROXY"] = "10.0.0.1:8080";
    const ResolvedProxySetting setting = resolver.resolveHttpSetting();
    EXPECT_EQ(setting.url, "http://127.0.0.1:7890");
    EXPECT_TRUE(setting.configured);
    EXPECT_EQ(setting.cacheKey(), "proxy:http://127.0.0.1:7890");
    EXPECT_EQ(resolver.resolveWebSocketRule(), "PROXY 127.0.0.1:7890");
}

TEST_F(ProxyResolverTest, SystemProxyIsConsultedOnlyWhenSwitchedOn)
{
    inputs->system = {true, SystemProxyInfo{"http://10.1.1.1:3128", false}};
    EXPECT_EQ(resolver.resolveHttpSetting().cacheKey(), "direct");
    EXPECT_EQ(resolver.resolveWebSocketRule(), "DIRECT");
    EXPECT_EQ(inputs->systemReads, 0);

    inputs->preferences.useSystemProxy = true;
    EXPECT_EQ(resolver.resolveHttpSetting().cacheKey(), "proxy:http://10.1.1.1:3128");
    EXPECT_EQ(resolver.resolveWebSocketRule(), "PROXY 10.1.1.1:3128");
}

TEST_F(ProxyResolverTest, AutoConfigurationUsesTheSystemSetting)
{
    inputs->preferences.useSystemProxy = true;
    inputs->system = {true, SystemProxyInfo{std::nullopt, true}};
    EXPECT_EQ(resolver.resolveHttpSetting().cacheKey(), "system");
    EXPECT_EQ(resolver.resolveWebSocketRule(), std::nullopt);
}

TEST_F(ProxyResolverTest, SystemSettingsAreReadOncePerMinuteAlsoWhenTheReadFails)
{
    inputs->preferences.useSystemProxy = true;
    inputs->system = {false, std::nullopt};
    resolver.resolveHttpSetting();
    resolver.resolveWebSocketRule();
    EXPECT_EQ(inputs->systemReads, 1);

    clockScope.clock().advance(59s);
    resolver.resolveHttpSetting();
    EXPECT_EQ(inputs->systemReads, 1);
    clockScope.clock().advance(1s);
    resolver.resolveHttpSetting();
    EXPECT_EQ(inputs->systemReads, 2);
}

TEST_F(ProxyResolverTest, BypassSkipsLocalProxiesForTwentySeconds)
{
    inputs->preferences.configuredProxy = "127.0.0.1:7890";
    inputs->preferences.useSystemProxy = true;
    resolver.startBypass();

    EXPECT_EQ(resolver.resolveHttpSetting().cacheKey(), "direct");
    EXPECT_EQ(resolver.resolveWebSocketRule(), "DIRECT");
    // Traffic that carries credentials keeps the configured proxy.
    EXPECT_EQ(resolver.resolveHttpSetting(true).cacheKey(), "proxy:http://127.0.0.1:7890");
    EXPECT_EQ(resolver.resolveWebSocketRule(true), "PROXY 127.0.0.1:7890");

    inputs->preferences.configuredProxy = "10.0.0.2:7890"; // not local: still used
    EXPECT_EQ(resolver.resolveHttpSetting().cacheKey(), "proxy:http://10.0.0.2:7890");

    inputs->preferences.configuredProxy.clear();
    inputs->system = {true, SystemProxyInfo{"http://localhost:1087", false}};
    EXPECT_EQ(resolver.resolveHttpSetting().cacheKey(), "direct");

    clockScope.clock().advance(20s);
    EXPECT_FALSE(resolver.isBypassActive());
    EXPECT_EQ(resolver.resolveHttpSetting().cacheKey(), "proxy:http://localhost:1087");
}

TEST_F(ProxyResolverTest, StartingTheBypassReadsTheSystemSettingsAgain)
{
    inputs->preferences.useSystemProxy = true;
    resolver.resolveHttpSetting();
    resolver.startBypass();
    resolver.resolveHttpSetting();
    EXPECT_EQ(inputs->systemReads, 2);
}

} // namespace
