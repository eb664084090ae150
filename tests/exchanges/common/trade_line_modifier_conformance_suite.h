#pragma once

// The trade-line modifier conformance suite: what every exchange's
// TradeLineModifier shares, written once. An exchange joins it in its own
// test file with a type naming its platform and modifier:
//
//   struct BinanceModifier {
//       using Modifier = BinanceTradeLineModifier;
//       static QString platform() { return QStringLiteral("Binance"); }
//   };
//   INSTANTIATE_TYPED_TEST_SUITE_P(Binance, TradeLineModifierConformanceTest, BinanceModifier);
//
// The test mains register every exchange's order parts, as the start-up does.

#include "core/orders/modify/trade_line_modifier.h"
#include "tests/support/task_runner.h"

#include <gtest/gtest.h>

#include <typeinfo>

template <class Venue>
class TradeLineModifierConformanceTest : public ::testing::Test {
protected:
    std::shared_ptr<TradeLineModifier> modifier = TradeLineModifiers::of(Venue::platform());

    static TradeLineLimitModifyContext limitDrag(const QString &platformUpper, bool futures)
    {
        TradeLineLimitModifyContext context;
        context.accountKey = QStringLiteral("id:1");
        context.platform = platformUpper;
        context.platformUpper = platformUpper;
        context.isFutures = futures;
        context.symbol = QStringLiteral("BTCUSDT");
        context.row = {{QStringLiteral("symbol"), QStringLiteral("BTCUSDT")},
                       {QStringLiteral("orderId"), 7},
                       {QStringLiteral("type"), QStringLiteral("LIMIT")},
                       {QStringLiteral("price"), 100.0}};
        context.newPrice = 101.0;
        context.quantity = 1.0;
        return context;
    }
};

TYPED_TEST_SUITE_P(TradeLineModifierConformanceTest);

// The exchange's registration installs its modifier under its platform name,
// found in any letter case and with blanks around it.
TYPED_TEST_P(TradeLineModifierConformanceTest, InstalledUnderItsPlatformName)
{
    ASSERT_NE(this->modifier, nullptr);
    EXPECT_EQ(typeid(*this->modifier), typeid(typename TypeParam::Modifier));
    EXPECT_EQ(TradeLineModifiers::of(QStringLiteral(" ") + TypeParam::platform().toLower()), this->modifier);
}

// Every exchange moves the take-profit/stop-loss of a futures open order and of a position.
TYPED_TEST_P(TradeLineModifierConformanceTest, MovesFuturesTakeProfitAndStopLoss)
{
    const QVariantMap row{{QStringLiteral("symbol"), QStringLiteral("BTCUSDT")}, {QStringLiteral("orderId"), 7}};
    EXPECT_TRUE(this->modifier->movesTpSl(TradeLineTarget::futuresOpenOrder, row));
    EXPECT_TRUE(this->modifier->movesTpSl(TradeLineTarget::futuresPosition, row));
}

// A target the exchange does not move is refused with that target's code and
// a message, before anything is sent.
TYPED_TEST_P(TradeLineModifierConformanceTest, RefusesWhatItDoesNotMoveWithTheTargetsCode)
{
    const QVariantMap row{{QStringLiteral("symbol"), QStringLiteral("BTCUSDT")}, {QStringLiteral("price"), 100.0}};
    for (const TradeLineTarget target :
         {TradeLineTarget::futuresOpenOrder, TradeLineTarget::futuresPosition, TradeLineTarget::spotOpenOrder}) {
        if (this->modifier->movesTpSl(target, row))
            continue;
        const OrderResult refusal = this->modifier->tpSlRefusal(target, row, TypeParam::platform());
        EXPECT_FALSE(refusal.success);
        EXPECT_EQ(refusal.code(), TradeLineModifyRules::unsupported(target, TypeParam::platform()).code());
        EXPECT_FALSE(refusal.message.value_or(QString()).isEmpty());
        EXPECT_EQ(refusal.platform, TypeParam::platform());
    }
}

// A limit drag of another exchange's account is never taken in place.
TYPED_TEST_P(TradeLineModifierConformanceTest, LeavesAnotherExchangesLimitDragAlone)
{
    for (const bool futures : {true, false}) {
        const TradeLineFastPathResult result = testing_support::runTask(
            this->modifier->tryFastModify(this->limitDrag(QStringLiteral("KRAKEN"), futures)));
        EXPECT_FALSE(result.handled) << (futures ? "futures" : "spot");
        EXPECT_FALSE(result.result.has_value());
    }
}

REGISTER_TYPED_TEST_SUITE_P(TradeLineModifierConformanceTest, InstalledUnderItsPlatformName,
                            MovesFuturesTakeProfitAndStopLoss, RefusesWhatItDoesNotMoveWithTheTargetsCode,
                            LeavesAnotherExchangesLimitDragAlone);
