#include "core/net/vendor_endpoints.h"

#include <gtest/gtest.h>

namespace {

class VendorEndpointsTest : public ::testing::Test {
protected:
    void TearDown() override { VendorEndpoints::setApiBaseUrl(QString()); }
};

TEST_F(VendorEndpointsTest, CallsGoToTheHttpsApiByDefault)
{
    EXPECT_EQ(VendorEndpoints::apiBaseUrl(), QStringLiteral("https://api.ombrix.app/api"));
    EXPECT_EQ(VendorEndpoints::exchangeInfoUrl(), QStringLiteral("https://api.ombrix.app/api/exchangeInfo"));
    EXPECT_EQ(VendorEndpoints::updaterUrl(), QStringLiteral("https://api.ombrix.app/api/updater"));
    EXPECT_EQ(VendorEndpoints::feedbackUrl(), QStringLiteral("https://api.ombrix.app/api/user/feedback"));
}

TEST_F(VendorEndpointsTest, BaseAddressCanPointAtALocalServer)
{
    ASSERT_TRUE(VendorEndpoints::setApiBaseUrl(QStringLiteral("http://127.0.0.1:18090/api/")));
    EXPECT_EQ(VendorEndpoints::exchangeInfoUrl(), QStringLiteral("http://127.0.0.1:18090/api/exchangeInfo"));
    EXPECT_EQ(VendorEndpoints::feedbackUrl(), QStringLiteral("http://127.0.0.1:18090/api/user/feedback"));
    ASSERT_TRUE(VendorEndpoints::setApiBaseUrl(QStringLiteral("https://vendor.example.com/api")));
    EXPECT_EQ(VendorEndpoints::updaterUrl(), QStringLiteral("https://vendor.example.com/api/updater"));
    ASSERT_TRUE(VendorEndpoints::setApiBaseUrl(QString()));
    EXPECT_EQ(VendorEndpoints::apiBaseUrl(), VendorEndpoints::defaultApiBaseUrl);
}

// The feedback call carries the session token: no clear text off this machine.
TEST_F(VendorEndpointsTest, RefusesUnsafeBaseAddresses)
{
    const char *refused[] = {
        "http://api.ombrix.app/api", "ws://127.0.0.1/api",        "ftp://127.0.0.1/api",
        "127.0.0.1:8080/api",        "https://127.0.0.1/api?x=1", "https://user:pw@api.ombrix.app/api",
    };
    for (const char *url : refused) {
        EXPECT_FALSE(VendorEndpoints::setApiBaseUrl(QLatin1String(url))) << url;
        EXPECT_EQ(VendorEndpoints::apiBaseUrl(), VendorEndpoints::defaultApiBaseUrl) << url;
    }
}

} // namespace
