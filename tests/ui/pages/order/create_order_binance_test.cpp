#include "core/storage/config_service.h"
#include "core/storage/order_config_service.h"
#include "exchanges/binance/orders/binance_deferred_tp_sl.h"
#include "tests/core/orders/order_test_support.h"
#include "tests/exchanges/binance/binance_futures_test_support.h"
#include "tests/exchanges/binance/binance_spot_test_support.h"
#include "ui/pages/order/create_order_controller.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using namespace binance_test;

// The order window's controller placing Binance orders through the real
// order service and Binance adapters, against the harness's servers.
class CreateOrderBinanceTest : public BinanceSpotHarness {
protected:
    void SetUp() override
    {
        BinanceSpotHarness::SetUp();
        ASSERT_TRUE(dir.isValid());
        auto &locator = ServiceLocator::instance();
        config = &locator.put<ConfigService>(std::make_unique<ConfigService>(AppDataDirectory(dir.path(), dir.path())));
        locator.put<OrderConfigService>(std::make_unique<OrderConfigService>());
        auto *accounts = static_cast<FakeAccountCache *>(
            &locator.put<AccountCache, FakeAccountCache>(std::make_unique<FakeAccountCache>()));
        const QVariantMap account{{"id", "7"},
                                  {"platform", "Binance"},
                                  {"name", "Main"},
                                  {"apiKey", kApiKey},
                                  {"apiSecret", kApiSecret},
                                  {"balance", QVariantList{QVariantMap{{"asset", "USDT"}, {"amount", "10000"}}}}};
        accounts->current = account;
        accounts->accounts.set({account});
        config->spotSymbolCatalog.set({btcusdtSpotCatalogRow()});
        QVariantMap futuresRow = btcusdtCatalogRow();
        futuresRow.insert("mode", "USDT");
        config->futuresSymbolCatalog.set({futuresRow});
    }
    void TearDown() override
    {
        if (controller)
            controller->onClose();
        BinanceSpotHarness::TearDown();
    }

    CreateOrderController &open(const QString &type, double price)
    {
        controller = &ServiceLocator::instance()
                          .put<CreateOrderController>(std::make_unique<CreateOrderController>(),
                                                      PutOptions{false, CreateOrderController::serviceTag("1")});
        controller->setOrderData({{"type", type},
                                  {"symbol", "BTCUSDT"},
                                  {"prefix", "BTC"},
                                  {"suffix", "USDT"},
                                  {"mode", "USDT"},
                                  {"currentPrice", price}});
        controller->feedback.warning = [this](const QString &text) { warnings.append(text); };
        controller->feedback.error = [this](const QString &, const QString &text) { warnings.append(text); };
        controller->closeWindowCallback = [this] { ++closed; };
        return *controller;
    }
    QString listQuery(const QString &path) const
    {
        const QList<RecordedHttpRequest> posts = requestsTo("POST", path);
        EXPECT_EQ(posts.size(), 1);
        if (posts.isEmpty())
            return {};
        EXPECT_TRUE(hasValidSignature(posts.first()));
        return posts.first().rawQueryWithout(QStringLiteral("signature"));
    }

    QTemporaryDir dir;
    ConfigService *config = nullptr;
    CreateOrderController *controller = nullptr;
    QStringList warnings;
    int closed = 0;
};

TEST_F(CreateOrderBinanceTest, SpotLimitWithTakeProfitAndStopLossIsOneOtocoList)
{
    rest.route("POST", QStringLiteral("/api/v3/orderList/otoco"), ScriptedHttpReply::json(spotOtocoListOfTheTests()));
    auto &c = open("Spot", 100);
    c.setOrderType("LIMIT");
    c.setQuantityUnitMode("BTC");
    c.typePrice("100");
    c.typeQuantity("1");
    c.tpSlEnabled.set(true);
    c.setSpotProfitUnitMode("USDT");
    c.setSpotStopLossUnitMode("USDT");
    c.takeProfitText.set("110");
    c.stopLossText.set("95");
    run(c.submitSpotOrder(false));

    ASSERT_EQ(closed, 1) << warnings.join('\n').toStdString();
    EXPECT_TRUE(ws.frames().isEmpty());
    const QString group = QStringLiteral("lm_spot_tpsl_%1").arg(kNowMs);
    EXPECT_EQ(listQuery(QStringLiteral("/api/v3/orderList/otoco")),
              QStringLiteral(
                  "listClientOrderId=%1_list&newOrderRespType=RESULT&pendingAboveClientOrderId=%1_tp"
                  "&pendingAboveStopPrice=110&pendingAboveType=TAKE_PROFIT&pendingBelowClientOrderId=%1_sl"
                  "&pendingBelowStopPrice=95&pendingBelowType=STOP_LOSS&pendingQuantity=1&pendingSide=SELL"
                  "&recvWindow=60000&symbol=BTCUSDT&timestamp=%2&workingClientOrderId=%1_main&workingPrice=100"
                  "&workingQuantity=1&workingSide=BUY&workingTimeInForce=GTC&workingType=LIMIT")
                  .arg(group)
                  .arg(kServerTimeMs - 3000));
}

TEST_F(CreateOrderBinanceTest, SpotLimitWithOnlyATakeProfitIsAnOtoList)
{
    rest.route("POST", QStringLiteral("/api/v3/orderList/oto"), ScriptedHttpReply::json(spotOtocoListOfTheTests()));
    auto &c = open("Spot", 100);
    c.setOrderType("LIMIT");
    c.setQuantityUnitMode("BTC");
    c.typePrice("100");
    c.typeQuantity("0.5");
    c.tpSlEnabled.set(true);
    c.setSpotProfitUnitMode("PERCENT");
    c.takeProfitText.set("10"); // 10 % above the order's own price
    run(c.submitSpotOrder(false));

    ASSERT_EQ(closed, 1) << warnings.join('\n').toStdString();
    const QString group = QStringLiteral("lm_spot_tpsl_%1").arg(kNowMs);
    EXPECT_EQ(listQuery(QStringLiteral("/api/v3/orderList/oto")),
              QStringLiteral(
                  "listClientOrderId=%1_list&newOrderRespType=RESULT&pendingClientOrderId=%1_tp"
                  "&pendingQuantity=0.5&pendingSide=SELL&pendingStopPrice=110&pendingType=TAKE_PROFIT"
                  "&recvWindow=60000&symbol=BTCUSDT&timestamp=%2&workingClientOrderId=%1_main&workingPrice=100"
                  "&workingQuantity=0.5&workingSide=BUY&workingTimeInForce=GTC&workingType=LIMIT")
                  .arg(group)
                  .arg(kServerTimeMs - 3000));
}

TEST_F(CreateOrderBinanceTest, SpotBelowTheMinimumNotionalNeverLeaves)
{
    QVariantMap row = btcusdtSpotCatalogRow();
    QVariantMap extra = row.value("extra").toMap();
    extra.insert("NOTIONAL", QVariantMap{{"minNotional", "25.00000000"}});
    row.insert("extra", extra);
    config->spotSymbolCatalog.set({row});
    auto &c = open("Spot", 20000);
    c.setOrderType("LIMIT");
    c.setQuantityUnitMode("BTC");
    c.typePrice("20000");
    c.typeQuantity("0.001");
    run(c.submitSpotOrder(false));
    EXPECT_EQ(warnings, QStringList{"Notional is less than the minimum order amount 25 USDT"});
    EXPECT_TRUE(ws.frames().isEmpty());
    EXPECT_TRUE(rest.requests().isEmpty() || requestsTo("POST", QStringLiteral("/api/v3/order")).isEmpty());
    EXPECT_EQ(closed, 0);
}

TEST_F(CreateOrderBinanceTest, FuturesLimitIsSignedOnTheSocketAndItsTpSlWaitForTheFill)
{
    answer(QStringLiteral("order.place"), QStringLiteral("ws_order_place.json"));
    auto &c = open("Futures", 25000);
    c.setOrderType("LIMIT");
    c.setQuantityUnitMode("BTC");
    c.typePrice("24000");
    c.typeQuantity("0.01");
    c.tpSlEnabled.set(true);
    c.takeProfitText.set("26000");
    c.stopLossText.set("23000");
    run(c.submitFuturesOrder(false));

    ASSERT_EQ(closed, 1) << warnings.join('\n').toStdString();
    ASSERT_EQ(ws.frames().size(), 1); // the TP/SL legs wait for the entry to fill
    EXPECT_EQ(method(ws.frames()[0]), QStringLiteral("order.place"));
    const QJsonObject params = paramsOf(0);
    EXPECT_EQ(signedTextOf(params),
              QStringLiteral("apiKey=%1&newClientOrderId=lm_otsl_%2_main&price=24000&quantity=0.01&recvWindow=60000"
                             "&side=BUY&symbol=BTCUSDT&timeInForce=GTC&timestamp=%3&type=LIMIT")
                  .arg(kApiKey)
                  .arg(kNowMs)
                  .arg(kServerTimeMs - 3000));
    EXPECT_TRUE(hasValidSignature(params));
    // The group waits for the entry under the ids Binance gave it.
    const auto pending = BinanceDeferredTpSl::of(*orders).groups(QStringLiteral("id:7"));
    ASSERT_EQ(pending.size(), 1);
}

QCoro::Task<bool> answerWith(bool confirmed)
{
    co_return confirmed;
}

// An amount typed in USDT becomes a BTC quantity floored to the step (0.001
// for limit orders, 0.01 for market orders in this catalog row). The window
// shows that quantity before sending; when the floor cut the typed amount it
// says so beside the field and asks before sending, and the exchange receives
// exactly the quantity that was shown.
TEST_F(CreateOrderBinanceTest, FuturesQuantityIsShownAsSentAndARoundedAmountIsConfirmedFirst)
{
    struct Case {
        const char *type;
        const char *unit;
        const char *quantity;
        bool confirm;
        const char *shown;
        bool rounded;
        const char *sentQuantity; // "" when nothing goes out
    };
    const Case cases[] = {
        {"LIMIT", "USDT", "300", true, "0.002 BTC \u2248 202.06 USDT", true, "0.002"},
        {"LIMIT", "USDT", "300", false, "0.002 BTC \u2248 202.06 USDT", true, ""},
        {"LIMIT", "BTC", "0.002", true, "0.002 BTC \u2248 202.06 USDT", false, "0.002"},
        {"MARKET", "USDT", "3000", true, "0.02 BTC \u2248 2020.62 USDT", true, "0.02"},
    };
    answer(QStringLiteral("order.place"), QStringLiteral("ws_order_place.json"));
    for (const Case &row : cases) {
        SCOPED_TRACE(std::string(row.type) + " " + row.quantity + " " + row.unit + (row.confirm ? " yes" : " no"));
        const qsizetype framesBefore = ws.frames().size();
        closed = 0;
        warnings.clear();
        auto &c = open("Futures", 101030.9);
        QStringList asked;
        c.feedback.confirm = [&asked, &row](const QString &title, const QString &text) {
            asked.append(title + " | " + text);
            return answerWith(row.confirm);
        };
        c.setOrderType(row.type);
        c.setQuantityUnitMode(row.unit);
        if (QLatin1String(row.type) == QLatin1String("LIMIT"))
            c.typePrice("101030.9");
        c.typeQuantity(row.quantity);

        EXPECT_EQ(c.sentAmountText(), QString::fromUtf8(row.shown));
        EXPECT_EQ(!c.roundingNote().isEmpty(), row.rounded) << c.roundingNote().toStdString();
        run(c.submitFuturesOrder(false));
        EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString();
        if (row.rounded) {
            ASSERT_EQ(asked.size(), 1);
            EXPECT_TRUE(asked.first().contains(QString::fromUtf8(row.shown))) << asked.first().toStdString();
            EXPECT_TRUE(asked.first().contains(QStringLiteral("You typed %1 USDT").arg(row.quantity)));
        } else {
            EXPECT_TRUE(asked.isEmpty());
        }
        if (*row.sentQuantity) {
            ASSERT_EQ(ws.frames().size(), framesBefore + 1);
            const QString sent = signedTextOf(paramsOf(int(framesBefore)));
            EXPECT_TRUE(sent.contains(QStringLiteral("&quantity=%1&").arg(row.sentQuantity))) << sent.toStdString();
            EXPECT_EQ(closed, 1);
        } else {
            EXPECT_EQ(ws.frames().size(), framesBefore);
            EXPECT_EQ(closed, 0);
        }
        ServiceLocator::instance().remove<CreateOrderController>(CreateOrderController::serviceTag("1"));
        controller = nullptr;
    }
}

} // namespace
