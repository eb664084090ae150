#include "strategy/live/blueprint_runtime_futures_symbol_meta.h"
#include "strategy/live/blueprint_runtime_gateway_service.h"
#include "tests/core/orders/order_test_support.h"
#include "tests/exchanges/okx/okx_test_support.h"

#include <gtest/gtest.h>

namespace {

using namespace okx_test;
namespace SymbolMeta = BlueprintRuntimeFuturesSymbolMeta;

const QString kInstrumentsPath = QStringLiteral("/api/v5/public/instruments");

// A mount's OKX futures orders: the real order service with a recording OKX
// adapter, and OKX's public instrument list (the OKX service's futures symbol
// meta, tests/exchanges/okx/okx_futures_symbol_meta_test.cpp) on the
// harness's HTTP server.
class GatewaySymbolMetaOnOkx : public OkxHarness {
protected:
    void SetUp() override
    {
        OkxHarness::SetUp();
        auto &locator = ServiceLocator::instance();
        auto *accounts = static_cast<FakeAccountCache *>(
            &locator.put<AccountCache, FakeAccountCache>(std::make_unique<FakeAccountCache>()));
        accounts->accounts.set({{{"id", "7"},
                                 {"platform", "OKX"},
                                 {"name", "Main"},
                                 {"apiKey", kApiKey},
                                 {"apiSecret", kApiSecret},
                                 {"passphrase", kPassphrase}}});
        orders = &locator.put<OrderService>(std::make_unique<OrderService>());
        orders->registerAdapter(adapter, OrderMarketType::futures);
        config->autoTradingEnabled.set(true);
    }

    void answerInstruments(const QByteArray &body, int status = 200)
    {
        rest.route("GET", kInstrumentsPath, ScriptedHttpReply::json(body, status));
    }

    static QVariantMap catalogRow()
    {
        return {{"platform", "OKX"}, {"symbol", "BTC-USDT-SWAP"},
                {"mode", "USDT"},    {"base_asset", "BTC"},
                {"quote_asset", ""}, {"extra", QVariantMap{{"ctVal", "0.001"}, {"lotSz", "1"}, {"listing", "2019"}}}};
    }

    // One market buy of 0.5 BTCUSDT on the mount's OKX futures account.
    BlueprintRuntimeLiveOrderResult submit()
    {
        const BlueprintRuntimeGatewayContext context{.runtimeMode = QStringLiteral("live"),
                                                     .accountKey = QStringLiteral("id:7"),
                                                     .platform = QStringLiteral("OKX"),
                                                     .marketType = OrderMarketType::futures,
                                                     .contractMode = QStringLiteral("usdt"),
                                                     .leverage = 5.0,
                                                     .mountId = QStringLiteral("mount-okx-1")};
        BlueprintRuntimeLiveOrderSubmission order;
        order.intentId = QStringLiteral("intent-okx");
        order.action = QStringLiteral("place_market");
        order.quantityUnit = QStringLiteral("base");
        order.price = 65000.0;
        order.quantity = 0.5;
        order.side = QStringLiteral("BUY");
        order.symbol = QStringLiteral("BTCUSDT");
        return run(gateway.submitLiveOrder(context, order));
    }

    QVariantMap sentSymbolMeta() const
    {
        return adapter->submitted.isEmpty()
                   ? QVariantMap()
                   : adapter->submitted.last().extra().value(QStringLiteral("symbolMeta")).toMap();
    }

    OrderService *orders = nullptr;
    std::shared_ptr<FakeOrderAdapter> adapter = std::make_shared<FakeOrderAdapter>(QStringLiteral("OKX"));
    BlueprintRuntimeGatewayService gateway;
};

// The catalog is looked up with the context's contract mode, the symbol's,
// then none.
TEST(GatewaySymbolMeta, ModesOfSymbols)
{
    using Modes = QList<std::optional<QString>>;
    EXPECT_EQ(SymbolMeta::modeCandidates(QStringLiteral(" usdt-m "), QStringLiteral("BTCUSDT")),
              (Modes{QStringLiteral("USDT"), std::nullopt}));
    EXPECT_EQ(SymbolMeta::modeCandidates(QStringLiteral("coin"), QStringLiteral("BTCUSDC")),
              (Modes{QStringLiteral("COIN"), QStringLiteral("USDC"), std::nullopt}));
    EXPECT_EQ(SymbolMeta::modeCandidates(QString(), QStringLiteral("BTCUSD")),
              (Modes{QStringLiteral("COIN"), std::nullopt}));
    EXPECT_EQ(SymbolMeta::modeCandidates(QStringLiteral("cross"), QStringLiteral("BTCEUR")),
              (Modes{QStringLiteral("CROSS"), QStringLiteral("BTCEUR"), std::nullopt}));
}

// The order carries the catalog row with OKX's current contract values laid
// over it; without an answer from OKX it goes with the catalog row alone.
TEST_F(GatewaySymbolMetaOnOkx, OrdersCarryTheCatalogRowWithOkxsInstrumentOverIt)
{
    config->futuresSymbolCatalog.set({catalogRow()});
    answerInstruments(swapInstrumentsOfTheTests());
    DebugCapture debug;
    ASSERT_TRUE(submit().ok);
    const QVariantMap meta = sentSymbolMeta();
    EXPECT_EQ(meta.value(QStringLiteral("symbol")).toString(), QStringLiteral("BTC-USDT-SWAP"));
    EXPECT_EQ(meta.value(QStringLiteral("base_asset")).toString(), QStringLiteral("BTC"));
    EXPECT_EQ(meta.value(QStringLiteral("quote_asset")).toString(), QStringLiteral("USDT")); // blank in the catalog
    EXPECT_EQ(meta.value(QStringLiteral("type")).toString(), QStringLiteral("Futures"));
    const QVariantMap extra = meta.value(QStringLiteral("extra")).toMap();
    EXPECT_EQ(extra.value(QStringLiteral("ctVal")).toString(), QStringLiteral("0.01"));
    EXPECT_EQ(extra.value(QStringLiteral("lotSz")).toString(), QStringLiteral("0.01"));
    EXPECT_EQ(extra.value(QStringLiteral("listing")).toString(), QStringLiteral("2019"));
    EXPECT_TRUE(debug.contains(QStringLiteral("[BlueprintGateway][live-order][prepare] contextPlatform=OKX "
                                              "accountPlatform=OKX symbol=BTCUSDT qty=0.5 unit=base ctVal=0.01 "
                                              "ctValCcy=BTC lotSz=0.01 minSz=0.01 tickSz=0.1")))
        << debug.lines().join(u'\n').toStdString();

    answerInstruments(R"({"code":"50001","msg":"Service temporarily unavailable"})", 503);
    ASSERT_TRUE(submit().ok);
    EXPECT_EQ(sentSymbolMeta().value(QStringLiteral("extra")).toMap().value(QStringLiteral("ctVal")).toString(),
              QStringLiteral("0.001"));

    // Neither: the order goes without symbol rules of its own.
    config->futuresSymbolCatalog.set({});
    ASSERT_TRUE(submit().ok);
    EXPECT_FALSE(adapter->submitted.last().extra().contains(QStringLiteral("symbolMeta")));
    EXPECT_EQ(adapter->submitted.size(), 3);
    EXPECT_EQ(requestsTo(kInstrumentsPath).size(), 3);
}

} // namespace
