#include "core/orders/service/order_policy.h"

#include <gtest/gtest.h>

// Each exchange's own reading of a spot order with a trigger price, through
// the policies the test start-up installs as the application does.
namespace {

struct TriggerLineCase {
    const char *name;
    const char *platform;
    SpotTriggerOrderFacts facts;
    bool atTrigger;
};

SpotTriggerOrderFacts facts(const char *type, const char *planType = "", bool isPlan = false, bool hasMode = false,
                            bool limitLike = false)
{
    SpotTriggerOrderFacts f;
    f.type = QString::fromLatin1(type);
    f.planType = QString::fromLatin1(planType);
    f.isPlan = isPlan;
    f.hasMode = hasMode;
    f.limitLike = limitLike;
    return f;
}

TEST(OrderPolicyRulesTest, EachExchangeSaysWhichSpotOrderLinesStandAtTheirTrigger)
{
    const TriggerLineCase cases[] = {
        {"binance stop-loss limit", "BINANCE", facts("STOP_LOSS_LIMIT", "", false, false, true), true},
        {"binance take-profit market", "Binance", facts("TAKE_PROFIT_MARKET"), true},
        {"binance limit", "BINANCE", facts("LIMIT"), false},
        {"bybit market", "BYBIT", facts("MARKET"), true},
        {"bybit limit", "BYBIT", facts("LIMIT", "", true), false},
        {"okx conditional market", "OKX", facts("MARKET", "conditional"), true},
        {"okx trailing", "OKX", facts("", "move_order_stop"), true},
        {"okx trigger limit", "OKX", facts("LIMIT", "trigger", false, false, true), false},
        {"okx trigger with a mode", "OKX", facts("MARKET", "trigger", false, true), false},
        {"okx no plan", "OKX", facts("MARKET"), false},
        {"htx plan market", "HTX", facts("MARKET", "", true), true},
        {"htx plan limit", "HTX", facts("LIMIT", "", true, false, true), false},
        {"htx plain", "HTX", facts("MARKET"), false},
        {"bitget plan market", "BITGET", facts("MARKET", "", true), true},
        {"bitget plan type limit", "BITGET", facts("LIMIT", "normal_plan", false, false, true), true},
        {"bitget plan of another type", "BITGET", facts("STOP", "", true), false},
        {"bitget plain market", "BITGET", facts("MARKET"), false},
        {"unknown exchange", "KRAKEN", facts("STOP_LOSS", "trigger", true), false},
    };
    for (const TriggerLineCase &c : cases) {
        EXPECT_EQ(OrderPolicies::of(QString::fromLatin1(c.platform))->drawsSpotOrderLineAtTrigger(c.facts), c.atTrigger)
            << c.name;
    }
}

} // namespace
