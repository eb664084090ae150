#include "strategy/runtime/blueprint_runtime_risk_rules.h"

#include "tests/strategy/runtime_test_support.h"

#include <QCborArray>

namespace Risk = BlueprintRuntimeRiskRules;

namespace {

constexpr qint64 kMinute = 60000;
constexpr qint64 kNow = 28'333'333 * kMinute;

QCborMap descriptor(const char *schemaId, const QCborMap &params = {}, const char *nodeId = "r1",
                    const QCborMap &inputs = {})
{
    return {{QStringLiteral("__riskDescriptor"), true},
            {QStringLiteral("riskNodeId"), QLatin1String(nodeId)},
            {QStringLiteral("riskSchemaId"), QLatin1String(schemaId)},
            {QStringLiteral("params"), params},
            {QStringLiteral("inputs"), inputs}};
}

QCborMap orderIntent(double qty, const char *orderType = "place_market")
{
    return {{QStringLiteral("orderType"), QLatin1String(orderType)},
            {QStringLiteral("qty"), qty},
            {QStringLiteral("extra"), QCborMap{{QStringLiteral("k"), 1}}}};
}

QCborMap chain(const QCborArray &descriptors, const QCborMap &intent, BlueprintRuntimeState &state, qint64 nowMs = kNow)
{
    useEnglishTexts();
    return Risk::applyAttachedRiskRules({{QStringLiteral("riskInputs"), descriptors}}, intent, nowMs, state);
}

bool passes(const QCborMap &result)
{
    return result.value(QStringLiteral("intent")).isMap();
}

QString messageOf(const QCborMap &result)
{
    return result.value(QStringLiteral("message")).toString();
}

} // namespace

TEST(BlueprintRuntimeRiskRules, RateRuleCountsPerNodeAndMinute)
{
    BlueprintRuntimeState state;
    const QCborArray rate{descriptor("risk.max_order_rate", {{QStringLiteral("maxPerMinute"), 3}})};
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(passes(chain(rate, orderIntent(1), state)));
    const QCborMap fourth = chain(rate, orderIntent(1), state);
    EXPECT_FALSE(passes(fourth));
    EXPECT_EQ(messageOf(fourth), QStringLiteral("Risk rejected: exceeded max orders per minute"));
    EXPECT_EQ(state.value(QStringLiteral("risk.rate.r1.28333333")).toInteger(), 4);
    EXPECT_TRUE(passes(chain(rate, orderIntent(1), state, kNow + kMinute)));

    // Two rate nodes count apart; a kill switch in front leaves the counter alone.
    const QCborArray other{descriptor("risk.max_order_rate", {{QStringLiteral("maxPerMinute"), 0}}, "r2")};
    EXPECT_TRUE(passes(chain(other, orderIntent(1), state)));
    EXPECT_FALSE(passes(chain(other, orderIntent(1), state)));
    const QCborArray killFirst{descriptor("risk.kill_switch", {{QStringLiteral("enabled"), QStringLiteral("true")}}),
                               descriptor("risk.max_order_rate", {}, "r3")};
    const QCborMap killed = chain(killFirst, orderIntent(1), state);
    EXPECT_EQ(messageOf(killed), QStringLiteral("Risk rejected: Kill Switch is enabled"));
    EXPECT_FALSE(state.contains(QStringLiteral("risk.rate.r3.28333333")));

    const QCborArray many{descriptor("risk.max_order_rate", {{QStringLiteral("maxPerMinute"), 500}}, "r4")};
    for (int i = 0; i < 100; ++i)
        ASSERT_TRUE(passes(chain(many, orderIntent(1), state)));
    EXPECT_FALSE(passes(chain(many, orderIntent(1), state)));
}

TEST(BlueprintRuntimeRiskRules, QuantityPositionAndCooldownChecks)
{
    struct Case {
        const char *name;
        QCborMap descriptor;
        QCborMap intent;
        QCborMap state;
        bool pass;
    };
    const QCborMap liveCloseAll{{QStringLiteral("orderType"), QStringLiteral(" Close_Position ")},
                                {QStringLiteral("qty"), 0},
                                {QStringLiteral("extra"),
                                 QCborMap{{QStringLiteral("orderType"), QStringLiteral("market")}}}};
    const QCborMap live{{QStringLiteral("context.runtimeMode"), QStringLiteral("live")}};
    const QCborMap minQty = descriptor("risk.order_validation", {{QStringLiteral("minQty"), 0.001}});
    const QCborMap maxPosition = descriptor("risk.max_position_size", {{QStringLiteral("maxPositionQty"), 1}});
    const QCborMap cooldown = descriptor("risk.cooldown_after_loss", {{QStringLiteral("cooldownSec"), 300}});
    const Case cases[] = {
        {"below min", minQty, orderIntent(0.0005), {}, false},
        {"exactly min", minQty, orderIntent(0.001), {}, true},
        {"live close-all of zero", minQty, liveCloseAll, live, true},
        {"paper close-all of zero", minQty, liveCloseAll, {}, false},
        {"above max position", maxPosition, orderIntent(1.5), {}, false},
        {"at max position", maxPosition, orderIntent(1), {}, true},
        {"299 s after a loss", cooldown, orderIntent(1), {{QStringLiteral("risk.lastLossMs"), kNow - 299000}}, false},
        {"300 s after a loss", cooldown, orderIntent(1), {{QStringLiteral("risk.lastLossMs"), kNow - 300000}}, true},
        {"no loss", cooldown, orderIntent(1), {{QStringLiteral("risk.lastLossMs"), 0}}, true},
        {"unknown rule", descriptor("risk.unknown"), orderIntent(0), {}, true},
        {"not a descriptor",
         QCborMap{{QStringLiteral("riskSchemaId"), QStringLiteral("risk.kill_switch")}},
         orderIntent(1),
         {},
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        BlueprintRuntimeState state = BlueprintRuntimeState::fromJson(c.state);
        const QCborMap result = chain({c.descriptor}, c.intent, state);
        EXPECT_EQ(passes(result), c.pass);
        if (c.pass)
            EXPECT_EQ(result.value(QStringLiteral("intent")).toMap(), c.intent);
    }
}

TEST(BlueprintRuntimeRiskRules, AnnotatingRulesAndTheChainMessage)
{
    BlueprintRuntimeState state;
    const QCborMap atr = descriptor("strategy.atr_stop_block",
                                    {{QStringLiteral("stopAtr"), 2}, {QStringLiteral("trailAtr"), 1}}, "a1",
                                    {{QStringLiteral("atr"), 50}});
    const QCborMap result = chain({atr}, orderIntent(1), state);
    const QCborMap intent = result.value(QStringLiteral("intent")).toMap();
    EXPECT_EQ(messageOf(result), QStringLiteral("Attached ATR risk parameters"));
    EXPECT_EQ(intent.value(QStringLiteral("stopLossOffset")).toDouble(), 100.0);
    EXPECT_EQ(intent.value(QStringLiteral("trailPoints")).toDouble(), 50.0);
    EXPECT_EQ(intent.value(QStringLiteral("trailOffset")).toDouble(), 50.0);
    const QCborMap extra = intent.value(QStringLiteral("extra")).toMap();
    EXPECT_EQ(extra.value(QStringLiteral("k")).toInteger(), 1);
    EXPECT_EQ(extra.value(QStringLiteral("atr")).toDouble(), 50.0);
    EXPECT_EQ(extra.value(QStringLiteral("trailOffsetAtr")).toDouble(), 1.0);

    const QCborMap noAtr = chain({descriptor("strategy.atr_stop_block", {}, "a2", {{QStringLiteral("atr"), 0}})},
                                 orderIntent(1), state);
    EXPECT_EQ(noAtr.value(QStringLiteral("intent")).toMap(), orderIntent(1));
    EXPECT_EQ(messageOf(noAtr), QStringLiteral("ATR is invalid, ATR risk rule ignored"));

    const QCborMap both = chain({descriptor("risk.stop_take_rule", {{QStringLiteral("stopLossPct"), 3}}),
                                 descriptor("risk.kill_switch")},
                                orderIntent(1), state);
    EXPECT_EQ(messageOf(both), QStringLiteral("Risk passed"));
    EXPECT_EQ(both.value(QStringLiteral("intent")).toMap().value(QStringLiteral("stopLossPct")).toDouble(), 3.0);
    EXPECT_EQ(both.value(QStringLiteral("intent")).toMap().value(QStringLiteral("takeProfitPct")).toDouble(), 2.0);
    EXPECT_EQ(messageOf(chain({}, orderIntent(1), state)), QStringLiteral("Risk passed"));
}

// A rule's message follows the language when it changes between two orders.
TEST(BlueprintRuntimeRiskRules, MessagesFollowTheLanguage)
{
    BlueprintRuntimeState state;
    const QCborArray rules{descriptor("risk.max_position_size", {{QStringLiteral("maxPositionQty"), 5.0}}),
                           descriptor("risk.kill_switch", {{QStringLiteral("enabled"), true}}, "r2")};
    const QCborArray passing{descriptor("risk.max_position_size", {{QStringLiteral("maxPositionQty"), 5.0}})};
    const auto messages = [&] {
        const auto apply = [&state](const QCborArray &descriptors) {
            return messageOf(Risk::applyAttachedRiskRules({{QStringLiteral("riskInputs"), descriptors}}, orderIntent(1),
                                                          kNow, state));
        };
        return QStringList{apply(rules), apply(passing), apply({})};
    };
    useEnglishTexts();
    const QStringList english = messages();
    EXPECT_EQ(english, (QStringList{QStringLiteral("Risk rejected: Kill Switch is enabled"),
                                    i18n(QStringLiteral("blueprint_runtime_risk_passed")),
                                    i18n(QStringLiteral("blueprint_runtime_risk_passed"))}));
    Translation::setCurrentLocale(QStringLiteral("zh_CN"));
    const QStringList expected{i18n(QStringLiteral("blueprint_runtime_risk_reject_kill_switch_enabled")),
                               i18n(QStringLiteral("blueprint_runtime_risk_passed")),
                               i18n(QStringLiteral("blueprint_runtime_risk_passed"))};
    const QStringList chinese = messages();
    useEnglishTexts();
    EXPECT_NE(expected, english);
    EXPECT_EQ(chinese, expected);
    EXPECT_EQ(messages(), english);
}

// The rules of a "riskInputs" value handed out again are the ones read from
// it before; a value written since (even the same variable), another value, a
// lone descriptor and no rules at all are each read as they stand.
TEST(BlueprintRuntimeRiskRules, RulesHandedOutAgainAndRulesChangedSince)
{
    BlueprintRuntimeState state;
    const QCborMap strict = descriptor("risk.order_validation", {{QStringLiteral("minQty"), 2.0}});
    const QCborMap loose = descriptor("risk.order_validation", {{QStringLiteral("minQty"), 0.5}});
    QCborArray rules{strict};
    EXPECT_FALSE(passes(chain(rules, orderIntent(1), state)));
    EXPECT_FALSE(passes(chain(rules, orderIntent(1), state)));
    rules[0] = loose;
    EXPECT_TRUE(passes(chain(rules, orderIntent(1), state)));
    const QCborArray again{strict};
    EXPECT_FALSE(passes(chain(again, orderIntent(1), state)));
    const auto alone = [&state](const QCborValue &riskInputs) {
        return Risk::applyAttachedRiskRules({{QStringLiteral("riskInputs"), riskInputs}}, orderIntent(1), kNow, state);
    };
    EXPECT_TRUE(passes(alone(loose)));
    EXPECT_FALSE(passes(alone(strict)));
    EXPECT_TRUE(passes(chain({}, orderIntent(1), state)));
    EXPECT_FALSE(passes(chain(again, orderIntent(1), state)));
}
