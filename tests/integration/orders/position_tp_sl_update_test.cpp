// A position's take-profit and stop-loss through the Bybit operations (a
// fake until the Bybit connector lands), and prices other paths have sent.
#include "exchanges/bybit/orders/bybit_position_tp_sl.h"
#include "tests/core/orders/order_test_support.h"
#include "tests/integration/orders/scripted_exchange_service.h"
#include "tests/support/task_runner.h"

#include <gtest/gtest.h>

namespace {

using testing_support::runTask;

class FakeBybitPositionTpSl final : public BybitPositionTpSlOperations {
public:
    struct Call {
        std::optional<QString> category;
        std::optional<QString> positionSide;
        QString serviceName;
        std::optional<double> stopLoss;
        QString symbol;
        std::optional<double> takeProfit;
    };

    QCoro::Task<QVariantMap> updateFuturesPositionTpSlByContext(QVariantMap, std::optional<QString> category,
                                                                std::optional<QString> positionSide,
                                                                TradePlatformService &service,
                                                                std::optional<double> stopLoss, QString symbol,
                                                                std::optional<double> takeProfit) override
    {
        calls.append({category, positionSide, service.displayName(), stopLoss, symbol, takeProfit});
        if (service.displayName() != QLatin1String("ByBit"))
            co_return QVariantMap{{"success", false}, {"message", QStringLiteral("Bybit 服务类型不匹配")}};
        co_return reply;
    }
    std::optional<QString> validateFuturesPositionTpSl(const QVariantMap &, std::optional<double>,
                                                       std::optional<double> takeProfit) const override
    {
        if (takeProfit && *takeProfit > 0 && *takeProfit < 100)
            return QStringLiteral("Bybit 多仓止盈价格方向无效。当前最新价：100，多仓止盈必须高于当前最新价。");
        return std::nullopt;
    }

    QVariantMap reply{{"success", true}};
    QList<Call> calls;
};

class PositionTpSlUpdateTest : public OrderServiceFixture {
protected:
    void SetUp() override
    {
        OrderServiceFixture::SetUp();
        for (const char *platform : {"ByBit", "OKX"}) {
            QVariantMap row = account(QString::number(cache->accounts.value().size() + 1), QLatin1String(platform));
            cache->accounts.mutate([&](QList<QVariantMap> &rows) { rows.append(row); });
            auto exchange = std::make_unique<ScriptedExchangeService>(QLatin1String(platform));
            // The refreshes after an accepted change fail, so the lists keep what the change showed.
            for (const char *fetch : {"positions", "openOrders", "history", "positionHistory"})
                exchange->answers.insert(QLatin1String(fetch), {{}, QStringLiteral("offline"), {}, {}});
            ServiceLocator::instance().put<TradePlatformService>(std::move(exchange), {.tag = QLatin1String(platform)});
        }
        bybit = &static_cast<FakeBybitPositionTpSl &>(
            ServiceLocator::instance().put<BybitPositionTpSlOperations>(std::make_unique<FakeBybitPositionTpSl>()));
        service->futuresPositions.set({position()});
    }

    static QVariantMap position()
    {
        return {{"accountKey", "id:1"}, {"symbol", "BTCUSDT"},   {"positionSide", "LONG"}, {"qty", 1.0},
                {"markPrice", 100.0},   {"stopLossPrice", 95.0}, {"takeProfitPrice", "0"}};
    }

    OrderResult update(const QString &key, std::optional<double> stopLoss, std::optional<double> takeProfit)
    {
        return runTask(service->updateFuturesPositionTpSlByAccountKey(key, position(), QStringLiteral("LONG"), stopLoss,
                                                                      QStringLiteral("BTCUSDT"), takeProfit,
                                                                      QStringLiteral("linear")));
    }

    FakeBybitPositionTpSl *bybit = nullptr;
};

TEST_F(PositionTpSlUpdateTest, ANewTakeProfitKeepsTheStopLossAndShowsAtOnce)
{
    // What the position showed the moment the change was accepted (later
    // refreshes re-derive it from the exchange).
    QList<double> shownTakeProfits;
    const Subscription watching = service->futuresPositions.listen(
        [&](const QList<QVariantMap> &rows) { shownTakeProfits << rows.value(0).value("takeProfitPrice").toDouble(); });
    const OrderResult result = update(QStringLiteral("id:1"), std::nullopt, 120.0);
    ASSERT_TRUE(result.success) << result.message.value_or(QString()).toStdString();
    EXPECT_EQ(result.requestId, QStringLiteral("bybit-position-trading-stop"));
    ASSERT_EQ(bybit->calls.size(), 1);
    EXPECT_EQ(bybit->calls[0].stopLoss, std::optional<double>(95.0)); // one request carries both sides
    EXPECT_EQ(bybit->calls[0].takeProfit, std::optional<double>(120.0));
    EXPECT_EQ(bybit->calls[0].category, std::optional<QString>(QStringLiteral("linear")));
    ASSERT_FALSE(shownTakeProfits.isEmpty());
    EXPECT_EQ(shownTakeProfits.first(), 120.0);

    bybit->reply = {{"success", true}, {"requestId", "abc"}};
    const OrderResult removed = update(QStringLiteral("id:1"), 0.0, std::nullopt);
    EXPECT_EQ(removed.requestId, QStringLiteral("abc"));
    EXPECT_EQ(bybit->calls[1].stopLoss, std::optional<double>(0.0)); // sent: the side is removed
}

TEST_F(PositionTpSlUpdateTest, FailuresAreResultsNeverExceptions)
{
    const OrderResult wrongSide = update(QStringLiteral("id:1"), std::nullopt, 90.0);
    EXPECT_EQ(wrongSide.code(), QStringLiteral("tpsl-direction-invalid"));
    EXPECT_TRUE(bybit->calls.isEmpty());

    EXPECT_EQ(update(QStringLiteral("id:1"), std::nullopt, std::nullopt).code(), QStringLiteral("tpsl-empty"));
    EXPECT_EQ(update(QStringLiteral("id:9"), 1.0, std::nullopt).code(), QStringLiteral("account-not-found"));

    bybit->reply = {{"success", false}, {"message", "retCode 10001"}};
    const OrderResult refused = update(QStringLiteral("id:1"), std::nullopt, 120.0);
    EXPECT_EQ(refused.code(), QStringLiteral("tpsl-update-failed"));
    EXPECT_EQ(refused.message, QStringLiteral("retCode 10001"));
    EXPECT_EQ(service->futuresPositions.value().value(0).value("takeProfitPrice").toDouble(), 0.0); // nothing patched

    const OrderResult okx = update(QStringLiteral("id:2"), std::nullopt, 120.0);
    EXPECT_EQ(okx.code(), QStringLiteral("tpsl-update-failed"));
    EXPECT_EQ(okx.message, QStringLiteral("Bybit 服务类型不匹配"));

    // Without the Bybit operations the change is refused in the UI's language, nothing sent.
    ServiceLocator::instance().remove<BybitPositionTpSlOperations>();
    bybit = nullptr;
    const OrderResult unserved = update(QStringLiteral("id:1"), std::nullopt, 120.0);
    EXPECT_EQ(unserved.code(), QStringLiteral("tpsl-update-failed"));
    EXPECT_EQ(unserved.message, QStringLiteral("ByBit service type mismatch"));

    // An exchange the router does not serve fails the same way.
    QVariantMap odd = account(QStringLiteral("3"), QStringLiteral("Kraken"));
    cache->accounts.mutate([&](QList<QVariantMap> &rows) { rows.append(odd); });
    const OrderResult kraken = update(QStringLiteral("id:3"), std::nullopt, 120.0);
    EXPECT_EQ(kraken.code(), QStringLiteral("tpsl-update-failed"));
    EXPECT_EQ(kraken.message, QStringLiteral("Unsupported platform: Kraken"));
}

TEST_F(PositionTpSlUpdateTest, PricesSentByOtherPathsShowOnThePosition)
{
    service->registerPendingFuturesPositionTpSlProtection(QStringLiteral("id:1"), position(), -1.0, 130.0);
    const QVariantMap shown = service->futuresPositions.value().value(0);
    EXPECT_EQ(shown.value("takeProfitPrice").toDouble(), 130.0);
    EXPECT_EQ(shown.value("stopLossPrice").toDouble(), 0.0);
}

} // namespace
