#pragma once

#include "common/services/order/order_platform_adapter.h"
#include "common/services/order/order_result.h"

#include <gtest/gtest.h>

// The behaviour every exchange's order adapter shares, written once and run
// for each exchange. An exchange joins with a fixture (a ::testing::Test that
// drives the harness) offering:
//
//   std::shared_ptr<OrderPlatformAdapter> conformanceAdapter();
//   OrderAccount conformanceAccount() const;
//   OrderRequest conformanceOrder(const QString &clientOrderId) const;
//   TradePlatformService &conformanceService();
//   QVariantMap conformanceOpenOrderRow() const;     // a row its cancel accepts
//   void scriptPlacement(PlacementAnswer answer);     // how the exchange answers orders
//   void scriptLookup(bool found);                    // the lookup by client id after silence
//   void scriptCancel(bool accept);
//   int placementsSent() const;                       // orders that reached the exchange, any transport
//   int cancelsSent() const;
//   void dropConnections();                           // returns once the adapter saw the drop
//   template <class T> T runToEnd(QCoro::Task<T> task); // moves the clock over reply waits
//
// and instantiates the suite:
//   INSTANTIATE_TYPED_TEST_SUITE_P(BinanceFutures, AdapterConformance, ::testing::Types<BinanceFuturesConformance>);
enum class PlacementAnswer { accept, reject, silent };

template <class ExchangeFixture>
class AdapterConformance : public ExchangeFixture {
protected:
    OrderResult submit(const QString &clientOrderId)
    {
        return this->runToEnd(this->conformanceAdapter()->submitOrder(this->conformanceAccount(),
                                                                      this->conformanceOrder(clientOrderId)));
    }
};

TYPED_TEST_SUITE_P(AdapterConformance);

TYPED_TEST_P(AdapterConformance, AnAcceptedOrderIsASuccessSentOnce)
{
    this->scriptPlacement(PlacementAnswer::accept);
    const OrderResult result = this->submit(QStringLiteral("conf-accept-1"));
    EXPECT_TRUE(result.success) << result.message.value_or(QString()).toStdString();
    EXPECT_FALSE(result.followsUnknownOutcome());
    EXPECT_EQ(result.platform, this->conformanceAdapter()->platform());
    EXPECT_EQ(this->placementsSent(), 1);
}

TYPED_TEST_P(AdapterConformance, ARejectedOrderIsAFailureWithAMessageNotAnUnknownOutcome)
{
    this->scriptPlacement(PlacementAnswer::reject);
    const OrderResult result = this->submit(QStringLiteral("conf-reject-1"));
    EXPECT_FALSE(result.success);
    EXPECT_FALSE(result.isOutcomeUnknown());
    EXPECT_FALSE(result.message.value_or(QString()).trimmed().isEmpty());
    EXPECT_EQ(this->placementsSent(), 1);
}

TYPED_TEST_P(AdapterConformance, AnUnansweredOrderFoundByItsClientIdIsReconciledNotResent)
{
    this->scriptPlacement(PlacementAnswer::silent);
    this->scriptLookup(true);
    const OrderResult result = this->submit(QStringLiteral("conf-silent-1"));
    EXPECT_TRUE(result.success);
    EXPECT_TRUE(result.followsUnknownOutcome());
    EXPECT_EQ(this->placementsSent(), 1);
}

TYPED_TEST_P(AdapterConformance, ALostOrderStaysUnknownAndIsNeverResent)
{
    this->scriptPlacement(PlacementAnswer::silent);
    this->scriptLookup(false);
    const OrderResult result = this->submit(QStringLiteral("conf-lost-1"));
    EXPECT_FALSE(result.success);
    EXPECT_TRUE(result.isOutcomeUnknown());
    EXPECT_EQ(result.raw.value_or(QVariantMap()).value(QStringLiteral("clientOrderId")).toString(),
              QStringLiteral("conf-lost-1"));
    EXPECT_EQ(this->placementsSent(), 1);
}

TYPED_TEST_P(AdapterConformance, AnAcceptedCancelReportsSuccess)
{
    this->scriptCancel(true);
    const QVariantMap result = this->runToEnd(this->conformanceAdapter()->cancelOrderByContext(
        this->conformanceAccount(), this->conformanceOpenOrderRow(), this->conformanceService()));
    EXPECT_TRUE(result.value(QStringLiteral("success")).toBool());
    EXPECT_GE(this->cancelsSent(), 1);
}

TYPED_TEST_P(AdapterConformance, ARejectedCancelKeepsTheOrder)
{
    this->scriptCancel(false);
    const QVariantMap result = this->runToEnd(this->conformanceAdapter()->cancelOrderByContext(
        this->conformanceAccount(), this->conformanceOpenOrderRow(), this->conformanceService()));
    EXPECT_FALSE(result.value(QStringLiteral("success")).toBool());
    EXPECT_FALSE(result.value(QStringLiteral("message")).toString().trimmed().isEmpty());
}

TYPED_TEST_P(AdapterConformance, OrdersFlowAgainAfterTheConnectionDrops)
{
    this->scriptPlacement(PlacementAnswer::accept);
    ASSERT_TRUE(this->submit(QStringLiteral("conf-before-drop")).success);
    this->dropConnections();
    const OrderResult after = this->submit(QStringLiteral("conf-after-drop"));
    EXPECT_TRUE(after.success) << after.message.value_or(QString()).toStdString();
    EXPECT_EQ(this->placementsSent(), 2);
}

REGISTER_TYPED_TEST_SUITE_P(AdapterConformance, AnAcceptedOrderIsASuccessSentOnce,
                            ARejectedOrderIsAFailureWithAMessageNotAnUnknownOutcome,
                            AnUnansweredOrderFoundByItsClientIdIsReconciledNotResent,
                            ALostOrderStaysUnknownAndIsNeverResent, AnAcceptedCancelReportsSuccess,
                            ARejectedCancelKeepsTheOrder, OrdersFlowAgainAfterTheConnectionDrops);
