#pragma once

#include "tests/exchanges/htx/htx_test_support.h"

#include <algorithm>

// What the HTX fixtures of the adapter conformance suite share: the harness
// servers standing in for HTX, the HTX and configuration services, and
// counting what reached the venue. Signed routes answer HTX's
// "login-required" error to a request signed with anything but the suite's
// account secret.
namespace htx_test {

class HtxConformanceBase : public ExchangeConformanceFixture {
public:
    HtxConformanceBase()
    {
        EXPECT_TRUE(startLoopback(HtxService::platformName()));
        useConfig();
        config->futuresSymbolCatalog.set({{{"platform", "HTX"},
                                           {"symbol", "BTCUSDT"},
                                           {"mode", "USDT"},
                                           {"extra", QVariantMap{{"contract_size", 0.001}, {"price_tick", 0.1}}}}});
        config->spotSymbolCatalog.set(
            {{{"platform", "HTX"},
              {"symbol", "BTCUSDT"},
              {"extra", QVariantMap{{"amount-precision", 4}, {"price-precision", 2}, {"value-precision", 8}}}}});
        m_htx = registerService<HtxService>();
    }

    QString platform() const override { return HtxService::platformName(); }
    TradePlatformService &service() override { return *m_htx; }

    // Breaks the REST connections and the trade sockets, and waits until the
    // client side has seen the sockets go.
    void dropConnections() override
    {
        rest.dropConnections();
        const QStringList open = WebSocketService::to().keys();
        ws.dropAll();
        EXPECT_TRUE(testing_support::waitUntil([&] {
            return std::none_of(open.cbegin(), open.cend(),
                                [](const QString &key) { return WebSocketService::to().isConnected(key); });
        }));
    }

    // The suite's account signs with "secret-1".
    static bool signedBySuiteAccount(const RecordedHttpRequest &request)
    {
        return FakeExchangeSignature::verify(QByteArrayLiteral("secret-1"), signedTextOf(request).toUtf8(),
                                             percentDecoded(request.rawQueryValue(QStringLiteral("Signature")))
                                                 .toLatin1());
    }

    // A signed route answering with whatever `reply` gives at the time.
    void routeSignedTo(const QByteArray &method, const QString &path, std::function<ScriptedHttpReply()> reply)
    {
        rest.handle(method, path, [reply = std::move(reply)](const RecordedHttpRequest &request) {
            if (!signedBySuiteAccount(request))
                return ScriptedHttpReply::json(payload(QStringLiteral("rest_error_login_required.json")));
            return reply();
        });
    }

protected:
    HtxService *m_htx = nullptr;
};

} // namespace htx_test
