#include "tests/core/orders/order_test_support.h"
#include "tests/support/debug_capture.h"
#include "tests/support/task_runner.h"

#include <gtest/gtest.h>

#include <limits>

#include <cmath>

using testing_support::runTask;

namespace {

using Row = QVariantMap;

OrderRequest request(const QString &platform, OrderMarketType market,
                     const std::function<void(OrderRequest::Fields &)> &edit = {})
{
    OrderRequest::Fields fields;
    fields.platform = platform;
    fields.symbol = QStringLiteral("BTCUSDT");
    fields.marketType = market;
    fields.side = OrderSide::buy;
    fields.type = OrderTypeKind::market;
    fields.quantity = 0.5;
    if (edit)
        edit(fields);
    return OrderRequest(fields);
}

class OrderSubmitTest : public OrderServiceFixture {
protected:
    void SetUp() override
    {
        OrderServiceFixture::SetUp();
        cache->accounts.set({account(QStringLiteral("1"), QStringLiteral("Binance")),
                             account(QStringLiteral("2"), QStringLiteral("ByBit")),
                             account(QStringLiteral("3"), QStringLiteral("OKX")),
                             account(QStringLiteral("4"), QStringLiteral("Bitget"))});
        for (const char *platform : {"Binance", "ByBit", "OKX", "Bitget"}) {
            for (OrderMarketType market : {OrderMarketType::futures, OrderMarketType::spot}) {
                auto adapter = std::make_shared<FakeOrderAdapter>(QString::fromLatin1(platform));
                adapters[QStringLiteral("%1/%2").arg(QLatin1String(platform), enumName(market))] = adapter;
                service->registerAdapter(adapter, market);
            }
        }
    }

    FakeOrderAdapter &adapter(const char *platform, OrderMarketType market)
    {
        return *adapters.value(QStringLiteral("%1/%2").arg(QLatin1String(platform), enumName(market)));
    }

    OrderResult submit(const QString &accountKey, const OrderRequest &order)
    {
        return runTask(service->submitOrderByAccountKey(accountKey, order));
    }

    QHash<QString, std::shared_ptr<FakeOrderAdapter>> adapters;
};

TEST_F(OrderSubmitTest, SuccessReachesTheAdapterWithTheAccount)
{
    const OrderResult result = submit(QStringLiteral("id:3"), request(QStringLiteral("OKX"), OrderMarketType::spot));
    EXPECT_TRUE(result.success);
    EXPECT_EQ(result.requestId, QStringLiteral("42"));
    FakeOrderAdapter &okx = adapter("OKX", OrderMarketType::spot);
    ASSERT_EQ(okx.submitted.size(), 1);
    EXPECT_EQ(okx.accounts[0].apiKey.reveal(), QStringLiteral("key-3"));
    EXPECT_EQ(okx.accounts[0].accountKey, QStringLiteral("id:3"));
}

TEST_F(OrderSubmitTest, UnknownAccount)
{
    const OrderResult result = submit(QStringLiteral("id:99"), request(QStringLiteral("OKX"), OrderMarketType::spot));
    EXPECT_FALSE(result.success);
    EXPECT_EQ(result.requestId, QStringLiteral("account-not-found"));
    EXPECT_EQ(result.message, QStringLiteral("Account not found: id:99"));
    EXPECT_EQ(result.platform, QStringLiteral("OKX"));
}

TEST_F(OrderSubmitTest, PlatformSpellingFollowsTheAccountButOtherExchangesAreRefused)
{
    DebugCapture debug;
    EXPECT_TRUE(submit(QStringLiteral("id:2"), request(QStringLiteral("bybit"), OrderMarketType::spot)).success);
    EXPECT_EQ(adapter("ByBit", OrderMarketType::spot).submitted.at(0).platform(), QStringLiteral("ByBit"));
    EXPECT_TRUE(debug.lines().filter(QStringLiteral("platform")).isEmpty());

    const OrderResult refused = submit(QStringLiteral("id:1"), request(QStringLiteral("OKX"), OrderMarketType::spot));
    EXPECT_FALSE(refused.success);
    EXPECT_EQ(refused.requestId, QStringLiteral("platform-mismatch"));
    EXPECT_EQ(refused.message, QStringLiteral("OKX service type mismatch: Binance"));
    EXPECT_TRUE(adapter("Binance", OrderMarketType::spot).submitted.isEmpty());
    EXPECT_TRUE(adapter("OKX", OrderMarketType::spot).submitted.isEmpty());
}

TEST_F(OrderSubmitTest, RequestWithoutPlatformTakesTheAccounts)
{
    EXPECT_TRUE(submit(QStringLiteral("id:3"), request(QString(), OrderMarketType::spot)).success);
    EXPECT_EQ(adapter("OKX", OrderMarketType::spot).submitted.at(0).platform(), QStringLiteral("OKX"));
}

TEST_F(OrderSubmitTest, FailuresOfCollaboratorsBecomeResults)
{
    service->setSymbolCatalogLookup(
        [](const QString &, const QString &, const std::optional<QString> &) -> std::optional<QVariantMap> {
            throw std::runtime_error("catalog unavailable");
        });
    const OrderResult result = submit(QStringLiteral("id:3"), request(QStringLiteral("OKX"), OrderMarketType::futures));
    EXPECT_FALSE(result.success);
    EXPECT_EQ(result.requestId, QStringLiteral("order-exception"));
    EXPECT_EQ(result.message, QStringLiteral("catalog unavailable"));
}

TEST_F(OrderSubmitTest, QuoteAmountsAreConvertedToBase)
{
    DebugCapture debug;
    const OrderResult market = submit(QStringLiteral("id:3"),
                                      request(QStringLiteral("OKX"), OrderMarketType::spot, [](auto &f) {
                                          f.quantityUnit = OrderQuantityUnit::quote;
                                          f.quantity = 100;
                                      }));
    EXPECT_EQ(market.requestId, QStringLiteral("quantity-normalize-failed"));
    EXPECT_EQ(market.message,
              QStringLiteral("Quantity normalization failed. Check the price and quantity unit settings"));
    EXPECT_TRUE(debug.contains(QStringLiteral("[OrderService] quote 数量换算失败：缺少 referencePrice/price")));

    const OrderResult limit = submit(QStringLiteral("id:3"),
                                     request(QStringLiteral("OKX"), OrderMarketType::spot, [](auto &f) {
                                         f.quantityUnit = OrderQuantityUnit::quote;
                                         f.quantity = 100;
                                         f.type = OrderTypeKind::limit;
                                         f.price = 20.0;
                                     }));
    EXPECT_TRUE(limit.success);
    const OrderRequest sent = adapter("OKX", OrderMarketType::spot).submitted.at(0);
    EXPECT_EQ(sent.quantity(), 5.0);
    EXPECT_EQ(sent.quantityUnit(), OrderQuantityUnit::base);
    EXPECT_EQ(sent.extra().value("normalizedFromQuote"), QVariant(true));
    EXPECT_EQ(sent.extra().value("normalizedReferencePrice").toDouble(), 20.0);
    EXPECT_EQ(sent.extra().value("normalizedOriginalQuantity").toDouble(), 100.0);

    for (double quantity : {0.0, -1.0, std::nan("")}) {
        const OrderResult invalid = submit(QStringLiteral("id:3"),
                                           request(QStringLiteral("OKX"), OrderMarketType::spot,
                                                   [quantity](auto &f) { f.quantity = quantity; }));
        EXPECT_EQ(invalid.requestId, QStringLiteral("quantity-normalize-failed")) << quantity;
    }
}

// Numbers that are not finite never reach an adapter, for spot and futures,
// also when converting a quote amount overflows.
TEST_F(OrderSubmitTest, NonFiniteNumbersFailBeforeTheAdapter)
{
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char *name;
        std::function<void(OrderRequest::Fields &)> edit;
        const char *code;
        const char *message;
    };
    const QList<Case> cases{
        {"infinite quantity", [inf](auto &f) { f.quantity = inf; }, "quantity-not-finite", "Order quantity is invalid"},
        {"quote amount overflowing",
         [](auto &f) {
             f.quantityUnit = OrderQuantityUnit::quote;
             f.quantity = 1e308;
             f.referencePrice = 1e-10;
         },
         "quantity-normalize-failed", nullptr},
        {"NaN limit price",
         [](auto &f) {
             f.type = OrderTypeKind::limit;
             f.price = std::nan("");
         },
         "price-not-finite", "Order price is invalid"},
        {"infinite trigger price", [inf](auto &f) { f.triggerPrice = -inf; }, "price-not-finite",
         "Order price is invalid"},
        {"infinite reference price", [inf](auto &f) { f.referencePrice = inf; }, "price-not-finite",
         "Order price is invalid"},
    };
    for (OrderMarketType market : {OrderMarketType::spot, OrderMarketType::futures}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.name) + (market == OrderMarketType::spot ? " spot" : " futures"));
            const OrderResult result = submit(QStringLiteral("id:1"),
                                              request(QStringLiteral("Binance"), market, c.edit));
            EXPECT_FALSE(result.success);
            EXPECT_EQ(result.requestId, QString::fromLatin1(c.code));
            if (c.message)
                EXPECT_EQ(result.message, QString::fromLatin1(c.message));
        }
        EXPECT_TRUE(adapter("Binance", market).submitted.isEmpty());
    }
}

TEST_F(OrderSubmitTest, CoinMarginedBybitKeepsItsQuoteAmount)
{
    EXPECT_TRUE(submit(QStringLiteral("id:2"), request(QStringLiteral("ByBit"), OrderMarketType::futures,
                                                       [](auto &f) {
                                                           f.quantityUnit = OrderQuantityUnit::quote;
                                                           f.quantity = 100;
                                                           f.mode = QStringLiteral("coin-m");
                                                       }))
                    .success);
    const OrderRequest sent = adapter("ByBit", OrderMarketType::futures).submitted.at(0);
    EXPECT_EQ(sent.quantityUnit(), OrderQuantityUnit::quote);
    EXPECT_EQ(sent.quantity(), 100.0);
    EXPECT_EQ(sent.extra().value("skipQuoteQuantityNormalization"), QVariant(true));
}

TEST_F(OrderSubmitTest, MissingAdapters)
{
    // A platform without any adapter (the default table fills every listed exchange in time).
    cache->accounts.set({account(QStringLiteral("5"), QStringLiteral("Kraken"))});
    const OrderResult futures = submit(QStringLiteral("id:5"),
                                       request(QStringLiteral("Kraken"), OrderMarketType::futures));
    EXPECT_EQ(futures.requestId, QStringLiteral("adapter-missing"));
    EXPECT_EQ(futures.message, QStringLiteral("Kraken futures adapter is unavailable"));
    const OrderResult spot = submit(QStringLiteral("id:5"), request(QStringLiteral("Kraken"), OrderMarketType::spot));
    EXPECT_EQ(spot.message, QStringLiteral("Kraken spot adapter is unavailable"));
}

TEST_F(OrderSubmitTest, AdapterQuantityErrorsReadAsPrecisionProblemsForFutures)
{
    for (OrderMarketType market : {OrderMarketType::futures, OrderMarketType::spot}) {
        adapter("OKX", market).reply = [](const OrderRequest &) {
            return OrderResult::fail(QStringLiteral("Parameter sz error"), QStringLiteral("OKX"),
                                     QStringLiteral("51000"), QVariantMap{{"code", "51000"}});
        };
    }
    const OrderResult futures = submit(QStringLiteral("id:3"),
                                       request(QStringLiteral("OKX"), OrderMarketType::futures));
    EXPECT_EQ(futures.requestId, QStringLiteral("51000"));
    EXPECT_EQ(futures.message, QStringLiteral("Quantity precision is invalid, please adjust the order quantity"));
    EXPECT_EQ(futures.raw->value("code").toString(), QStringLiteral("51000"));
    const OrderResult spot = submit(QStringLiteral("id:3"), request(QStringLiteral("OKX"), OrderMarketType::spot));
    EXPECT_EQ(spot.message, QStringLiteral("Parameter sz error"));
}

TEST_F(OrderSubmitTest, AdapterExceptionsBecomeResults)
{
    DebugCapture debug;
    adapter("OKX", OrderMarketType::futures).throwMessage = QStringLiteral("order quantity precision too high");
    const OrderResult quantity = submit(QStringLiteral("id:3"),
                                        request(QStringLiteral("OKX"), OrderMarketType::futures));
    EXPECT_EQ(quantity.requestId, QStringLiteral("futures-quantity-invalid"));
    EXPECT_EQ(quantity.message, QStringLiteral("Quantity precision is invalid, please adjust the order quantity"));

    adapter("OKX", OrderMarketType::spot).throwMessage = QStringLiteral("socket closed");
    const OrderResult other = submit(QStringLiteral("id:3"), request(QStringLiteral("OKX"), OrderMarketType::spot));
    EXPECT_EQ(other.requestId, QStringLiteral("order-exception"));
    EXPECT_EQ(other.message, QStringLiteral("socket closed"));
    EXPECT_EQ(other.platform, QStringLiteral("OKX"));
    EXPECT_TRUE(debug.contains(QStringLiteral("[OrderService] 下单异常: socket closed")));
}

TEST_F(OrderSubmitTest, FuturesQuantityCheck)
{
    FuturesQuantityCheckInput seen;
    service->setFuturesQuantityValidator([&seen](const FuturesQuantityCheckInput &input) {
        seen = input;
        FuturesQuantityValidationResult result;
        result.errorKind = FuturesQuantityValidationErrorKind::quantityBelowMinBase;
        result.minBaseQuantity = 0.001;
        return result;
    });
    const QVariantMap meta{{"quote_asset", "usdt"}, {"base", "btc"}};
    const auto withMeta = [&meta](OrderRequest::Fields &f) {
        f.extra = {{"symbolMeta", meta}, {"source", "quickTrade"}};
        f.price = 27000.0;
    };
    const OrderResult refused = submit(QStringLiteral("id:3"),
                                       request(QStringLiteral("OKX"), OrderMarketType::futures, withMeta));
    EXPECT_EQ(refused.requestId, QStringLiteral("futures-quantity-validation"));
    EXPECT_EQ(refused.message, QStringLiteral("Quantity is less than the minimum order amount 0.001 BTC"));
    EXPECT_EQ(refused.raw->value("validationKind").toString(), QStringLiteral("quantityBelowMinBase"));
    EXPECT_EQ(refused.raw->value("referencePrice").toDouble(), 27000.0);
    EXPECT_EQ(refused.raw->value("source").toString(), QStringLiteral("quickTrade"));
    EXPECT_EQ(refused.raw->value("quantityUnit").toString(), QStringLiteral("base"));
    EXPECT_EQ(seen.baseAsset, QStringLiteral("BTC"));
    EXPECT_EQ(seen.quoteAsset, QStringLiteral("USDT"));
    EXPECT_EQ(seen.referencePrice, 27000.0);

    const OrderResult reduceOnly = submit(QStringLiteral("id:3"),
                                          request(QStringLiteral("OKX"), OrderMarketType::futures, [&](auto &f) {
                                              withMeta(f);
                                              f.reduceOnly = true;
                                          }));
    EXPECT_TRUE(reduceOnly.success);
    const OrderResult skipped = submit(QStringLiteral("id:3"),
                                       request(QStringLiteral("OKX"), OrderMarketType::futures, [&](auto &f) {
                                           withMeta(f);
                                           f.extra.insert("skipFuturesQuantityValidation", true);
                                       }));
    EXPECT_TRUE(skipped.success);
    const OrderResult textFlag = submit(QStringLiteral("id:3"),
                                        request(QStringLiteral("OKX"), OrderMarketType::futures, [&](auto &f) {
                                            withMeta(f);
                                            f.extra.insert("skipFuturesQuantityValidation", "true");
                                        }));
    EXPECT_EQ(textFlag.requestId, QStringLiteral("futures-quantity-validation"));
    // No symbol rules, no check.
    EXPECT_TRUE(submit(QStringLiteral("id:3"), request(QStringLiteral("OKX"), OrderMarketType::futures)).success);
}

TEST_F(OrderSubmitTest, ValidationMessages)
{
    struct Case {
        FuturesQuantityValidationResult result;
        const char *message;
    };
    using Kind = FuturesQuantityValidationErrorKind;
    const Case cases[] = {
        {{Kind::quantityPrecisionInvalid, {}, {}, {}, {}, {}},
         "Quantity precision is invalid, please adjust the order quantity"},
        {{Kind::contractSizeUnavailable, {}, {}, {}, {}, {}},
         "Failed to fetch contract face value, unable to calculate contract volume"},
        {{Kind::cannotFormValidContracts, {}, {}, {}, {}, {}},
         "Order quantity is too small to form a valid contract volume"},
        {{Kind::lessThanOneContractApprox, {}, 0.25, {}, {}, {}},
         "Order quantity is too small: approximately 0.25 contracts, less than 1 contract"},
        {{Kind::okxMinContract, {}, {}, 1.0, 0.01, {}},
         "Quantity is too small, OKX minimum order is 1 contracts (about 0.01 BTC)"},
        {{Kind::okxMinContract, {}, {}, 1.0, 0.01, "ETH"},
         "Quantity is too small, OKX minimum order is 1 contracts (about 0.01 ETH)"},
        {{std::nullopt, {}, {}, {}, {}, {}}, "Order quantity is invalid"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(OrderService::futuresQuantityValidationMessage(c.result, QStringLiteral("BTC")),
                  QString::fromUtf8(c.message));
}

TEST_F(OrderSubmitTest, SymbolRulesFromTheCatalogByModeCandidates)
{
    QList<std::optional<QString>> asked;
    service->setSymbolCatalogLookup(
        [&asked](const QString &platform, const QString &symbol, const std::optional<QString> &mode) {
            EXPECT_EQ(platform, QStringLiteral("OKX"));
            EXPECT_EQ(symbol, QStringLiteral("BTC-USDT-SWAP"));
            asked.append(mode);
            return mode == std::nullopt ? std::optional<QVariantMap>(QVariantMap{{"min_qty", 1}}) : std::nullopt;
        });
    const OrderResult result = submit(QStringLiteral("id:3"),
                                      request(QStringLiteral(" OKX "), OrderMarketType::futures, [](auto &f) {
                                          f.symbol = QStringLiteral("BTC-USDT-SWAP");
                                          f.mode = QStringLiteral(" swap ");
                                          f.extra = {{"productType", "SWAP"}, {"marginCoin", " usdt "}};
                                      }));
    EXPECT_TRUE(result.success);
    EXPECT_EQ(asked, (QList<std::optional<QString>>{QStringLiteral("swap"), QStringLiteral("SWAP"),
                                                    QStringLiteral("usdt"), QStringLiteral("USDT"), std::nullopt}));
    EXPECT_EQ(
        adapter("OKX", OrderMarketType::futures).submitted.at(0).extra().value("symbolMeta").toMap().value("min_qty"),
        1);

    asked.clear();
    submit(QStringLiteral("id:3"), request(QStringLiteral("OKX"), OrderMarketType::futures, [](auto &f) {
               f.extra = {{"symbolMeta", QVariantMap{{"given", true}}}};
           }));
    EXPECT_TRUE(asked.isEmpty());
}

TEST_F(OrderSubmitTest, StreamedExchangesSkipTheImmediateRefresh)
{
    DebugCapture debug;
    submit(QStringLiteral("id:1"), request(QStringLiteral("Binance"), OrderMarketType::futures));
    EXPECT_TRUE(debug.contains(QStringLiteral("[OrderService][submit][skip-immediate-refresh] platform=BINANCE "
                                              "marketType=futures symbol=BTCUSDT type=market")));
    const qsizetype lines = debug.lines().size();
    submit(QStringLiteral("id:3"), request(QStringLiteral("OKX"), OrderMarketType::futures));
    submit(QStringLiteral("id:1"), request(QStringLiteral("Binance"), OrderMarketType::spot));
    EXPECT_EQ(debug.lines().mid(lines).filter(QStringLiteral("skip-immediate-refresh")).size(), 0);
    submit(QStringLiteral("id:4"), request(QStringLiteral("Bitget"), OrderMarketType::spot));
    EXPECT_EQ(debug.lines().mid(lines).filter(QStringLiteral("skip-immediate-refresh")).size(), 1);
}

TEST_F(OrderSubmitTest, ClosingAPosition)
{
    OrderService::FuturesPositionClose close;
    close.accountKey = QStringLiteral("id:3");
    close.closeAll = true;
    close.positionSide = QStringLiteral("LONG");
    close.quantityInContracts = true;
    close.quantity = 3;
    close.side = QStringLiteral("buy");
    close.symbol = QStringLiteral("BTC-USDT-SWAP");
    close.clientOrderId = QStringLiteral("close-1");
    close.extra = {{"source", "positions"}};
    EXPECT_TRUE(runTask(service->closeFuturesPositionByAccountKey(close)).success);
    const OrderRequest sent = adapter("OKX", OrderMarketType::futures).submitted.at(0);
    EXPECT_EQ(sent.side(), OrderSide::sell);
    EXPECT_TRUE(sent.isReduceOnly());
    EXPECT_EQ(sent.type(), OrderTypeKind::market);
    EXPECT_EQ(sent.clientOrderId(), QStringLiteral("close-1"));
    EXPECT_EQ(sent.extra().value("closeAll"), QVariant(true));
    EXPECT_EQ(sent.extra().value("positionSide").toString(), QStringLiteral("LONG"));
    EXPECT_EQ(sent.extra().value("okxQuantityInContract"), QVariant(true));
    EXPECT_FALSE(sent.extra().contains("htxQuantityInContract"));
    EXPECT_EQ(sent.extra().value("source").toString(), QStringLiteral("positions"));

    close.accountKey = QStringLiteral("id:4");
    close.side = QStringLiteral("SELL");
    EXPECT_TRUE(runTask(service->closeFuturesPositionByAccountKey(close)).success);
    EXPECT_EQ(adapter("Bitget", OrderMarketType::futures).submitted.at(0).side(), OrderSide::buy);
    EXPECT_EQ(adapter("Bitget", OrderMarketType::futures).submitted.at(0).extra().value("bitgetUseClosePositionsApi"),
              QVariant(true));
    EXPECT_EQ(service->recentMarks().positionCloseMarks().size(), 1);

    close.accountKey = QStringLiteral("id:404");
    const OrderResult missing = runTask(service->closeFuturesPositionByAccountKey(close));
    EXPECT_EQ(missing.requestId, QStringLiteral("account-not-found"));
    EXPECT_EQ(missing.platform, QString());
}

TEST_F(OrderSubmitTest, OpeningOrderClearsTheCloseMark)
{
    service->markRecentFuturesPositionClose(QStringLiteral("id:4"), QStringLiteral("LONG"), QString(),
                                            QStringLiteral("BTCUSDT"));
    submit(QStringLiteral("id:4"), request(QStringLiteral("Bitget"), OrderMarketType::futures));
    EXPECT_TRUE(service->recentMarks().positionCloseMarks().isEmpty());
}

TEST_F(OrderSubmitTest, AdapterRegistryFallbacks)
{
    auto gateSpot = std::make_shared<FakeOrderAdapter>(QStringLiteral("Gate"));
    service->registerAdapter(gateSpot, OrderMarketType::spot);
    EXPECT_EQ(service->adapterOf(QStringLiteral("gate "), OrderMarketType::spot), gateSpot);
    EXPECT_EQ(service->adapterOf(QStringLiteral("Gate"), OrderMarketType::futures), gateSpot); // the first registered
    EXPECT_EQ(service->adapterOf(QStringLiteral("Kraken"), OrderMarketType::spot), nullptr);

    auto replacement = std::make_shared<FakeOrderAdapter>(QStringLiteral("Binance"));
    service->registerAdapter(replacement, OrderMarketType::spot);
    EXPECT_EQ(service->adapterOf(QStringLiteral("BINANCE"), OrderMarketType::spot), replacement);
}

TEST_F(OrderSubmitTest, WarmupAndPreloadGoThroughTheAdapter)
{
    OrderAccount okx;
    okx.platform = QStringLiteral("OKX");
    EXPECT_EQ(runTask(service->warmupOrderWs(okx, OrderMarketType::futures)), QStringLiteral("order_ws_OKX_futures"));
    OrderAccount unknown;
    unknown.platform = QStringLiteral("Kraken");
    EXPECT_EQ(runTask(service->warmupOrderWs(unknown, OrderMarketType::futures)), std::nullopt);
    runTask(service->preloadOrderContext(unknown, std::nullopt, OrderMarketType::spot, QStringLiteral("BTCUSDT")));
}

TEST(OrderServiceDefaultsTest, TenAdaptersInRegistrationOrder)
{
    QStringList order;
    for (const OrderService::DefaultAdapter &entry : OrderService::defaultAdapters())
        order << entry.platform + QLatin1Char('/') + enumName(entry.market);
    EXPECT_EQ(order, (QStringList{"Binance/futures", "Binance/spot", "ByBit/futures", "ByBit/spot", "OKX/futures",
                                  "OKX/spot", "HTX/futures", "HTX/spot", "Bitget/futures", "Bitget/spot"}));
}

} // namespace
