#include "strategy/runtime/blueprint_runtime_risk_rules.h"

#include "strategy/runtime/blueprint_runtime_kept_text.h"
#include "strategy/runtime/blueprint_runtime_matching.h"
#include "strategy/runtime/blueprint_runtime_same_bits.h"
#include "strategy/runtime/blueprint_runtime_values.h"

#include <QCborArray>

#include <algorithm>
#include <vector>

namespace BlueprintRuntimeRiskRules {

using namespace BlueprintRuntimeValues;

namespace {

// A result made from a map of its keys, so no key is made or searched for
// again; the few message texts are kept as values, not made per intent.
QCborMap resultOf(const QCborValue &intent, const QString &message)
{
    static const QCborMap keys = keysWithNulls({"intent", "message"});
    // Most intents pass with the same message: it is compared, not hashed.
    thread_local BlueprintRuntimeKeptTextSlot messageText;
    return keyedMap(keys, {intent, messageText.of(message)});
}

// What one rule made of an intent: the surviving intent (null when it
// rejects) and its message; a chain reads it without a map made per rule.
struct Outcome {
    QCborValue intent;
    QString message;
};

// A rule's message texts are looked up once per key (see keptText).
Outcome ruleResult(const QCborMap &intent, const char *key)
{
    return {intent, keptText(key)};
}

Outcome rejected(const char *key)
{
    return {QCborValue(QCborValue::Null), keptText(key)};
}

Outcome passed(const QCborMap &intent)
{
    return ruleResult(intent, "blueprint_runtime_risk_passed");
}

double param(const QCborMap &params, const char *key, double fallback)
{
    return toDouble(params.value(QLatin1String(key)), fallback);
}

Outcome applyAtrStop(const QCborMap &riskInputs, const QCborMap &intent, const QCborMap &params)
{
    const double atr = toDouble(riskInputs.value(QStringLiteral("atr")), 0.0);
    if (!(atr > 0.0))
        return ruleResult(intent, "blueprint_runtime_risk_atr_invalid_ignored");
    const double stopAtr = param(params, "stopAtr", 2.0);
    const double trailAtr = param(params, "trailAtr", 1.0);
    const double trailOffsetAtr = param(params, "trailOffsetAtr", trailAtr);
    QCborMap next = intent;
    next.insert(QStringLiteral("stopLossOffset"), atr * stopAtr);
    next.insert(QStringLiteral("trailPoints"), trailAtr * atr);
    next.insert(QStringLiteral("trailOffset"), atr * trailOffsetAtr);
    QCborMap extra = next.value(QStringLiteral("extra")).toMap();
    extra.insert(QStringLiteral("atr"), atr);
    extra.insert(QStringLiteral("stopAtr"), stopAtr);
    extra.insert(QStringLiteral("trailAtr"), trailAtr);
    extra.insert(QStringLiteral("trailOffsetAtr"), trailOffsetAtr);
    next.insert(QStringLiteral("extra"), extra);
    return ruleResult(next, "blueprint_runtime_risk_attach_atr_params");
}

Outcome applyRule(const QCborMap &riskInputs, const QCborMap &intent, qint64 nowMs, const QCborMap &params,
                  const QString &riskNodeId, BlueprintRuntimeState &state, const QString &riskSchemaId);

} // namespace

QList<QCborMap> extractRiskDescriptors(const QCborValue &value)
{
    const QCborArray elements = value.isArray() ? value.toArray() : QCborArray{value};
    QList<QCborMap> descriptors;
    for (const QCborValue &element : elements) {
        if (element.isMap() && toBool(element.toMap().value(QStringLiteral("__riskDescriptor")), false))
            descriptors.append(element.toMap());
    }
    return descriptors;
}

namespace {

// A descriptor's parts as a rule reads them.
struct AttachedRule {
    QCborMap inputs;
    QCborMap params;
    QString riskNodeId;
    QString riskSchemaId;
};

// Whether two values hold the same descriptors: one map, or lists of as
// many maps each of which is the other's. A copy shares its source's
// container until either is written to, so the same container means the same
// contents, told without comparing them. The risk nodes' descriptors are
// handed out again from bar to bar, while the list of them is made per order.
bool sameDescriptors(const QCborValue &a, const QCborValue &b)
{
    if (a.type() != b.type())
        return false;
    if (a.isMap())
        return sharesData(a.toMap(), b.toMap());
    if (!a.isArray())
        return false;
    const QCborArray left = a.toArray(), right = b.toArray();
    if (left.size() != right.size())
        return false;
    for (qsizetype i = 0; i < left.size(); ++i) {
        const QCborValue l = left.at(i), r = right.at(i);
        if (l.isMap() ? !r.isMap() || !sharesData(l.toMap(), r.toMap()) : !sameCborValue(l, r))
            return false;
    }
    return true;
}

// The rules of a "riskInputs" value, read apart once per set of
// descriptors: a risk node hands out the same descriptor while its inputs
// stay, so a later intent's descriptors share the containers of ones read
// before and their rules are the ones read then. A run's order nodes name a
// few risk nodes (an entry's and a close's in turn): the last four sets are
// kept. Keys looked up by their Latin-1 text: no text is compared as UTF-16.
const std::vector<AttachedRule> &attachedRulesOf(const QCborValue &riskInputs)
{
    struct Read {
        // Held so its container is neither freed and reused nor written in place.
        QCborValue value;
        std::vector<AttachedRule> rules;
    };
    // A value that is neither a map nor a list holds no descriptor.
    static const std::vector<AttachedRule> none;
    if (!riskInputs.isContainer())
        return none;
    thread_local std::vector<Read> reads;
    for (const Read &read : reads) {
        if (sameDescriptors(riskInputs, read.value))
            return read.rules;
    }
    Read read{riskInputs, {}};
    for (const QCborMap &descriptor : extractRiskDescriptors(riskInputs))
        read.rules.push_back({descriptor.value(QLatin1StringView("inputs")).toMap(),
                              descriptor.value(QLatin1StringView("params")).toMap(),
                              textOr(descriptor.value(QLatin1StringView("riskNodeId"))),
                              textOr(descriptor.value(QLatin1StringView("riskSchemaId")))});
    if (reads.size() >= 4)
        reads.erase(reads.begin());
    reads.push_back(std::move(read));
    return reads.back().rules;
}

} // namespace

QCborMap applyAttachedRiskRules(const QCborMap &inputs, const QCborMap &intent, qint64 nowMs,
                                BlueprintRuntimeState &state)
{
    QCborMap current = intent;
    QString message = keptText("blueprint_runtime_risk_passed");
    for (const AttachedRule &rule : attachedRulesOf(inputs.value(QLatin1StringView("riskInputs")))) {
        Outcome outcome = applyRule(rule.inputs, current, nowMs, rule.params, rule.riskNodeId, state,
                                    rule.riskSchemaId);
        message = std::move(outcome.message);
        if (!outcome.intent.isMap())
            return resultOf(QCborValue(QCborValue::Null), message);
        current = outcome.intent.toMap();
    }
    return resultOf(current, message);
}

QCborMap applyRiskRuleWithConfig(const QCborMap &riskInputs, const QCborMap &intent, qint64 nowMs,
                                 const QCborMap &params, const QString &riskNodeId, BlueprintRuntimeState &state,
                                 const QString &riskSchemaId)
{
    const Outcome outcome = applyRule(riskInputs, intent, nowMs, params, riskNodeId, state, riskSchemaId);
    return resultOf(outcome.intent, outcome.message);
}

namespace {

Outcome applyRule(const QCborMap &riskInputs, const QCborMap &intent, qint64 nowMs, const QCborMap &params,
                  const QString &riskNodeId, BlueprintRuntimeState &state, const QString &riskSchemaId)
{
    const double qty = toDouble(intent.value(QLatin1StringView("qty")), 0.0);
    if (riskSchemaId == u"risk.max_order_rate") {
        const qint64 maxPerMinute = std::clamp<qint64>(toInt(params.value(QStringLiteral("maxPerMinute")), 3), 1, 100);
        const QString prefix = QStringLiteral("risk.rate.%1.").arg(riskNodeId);
        const QString key = prefix + QString::number(nowMs / 60000);
        // Counts of minutes gone by are dropped, so the state does not grow with the run.
        if (!state.contains(key)) {
            QStringList stale;
            for (const QString &existing : state.keys())
                if (existing.startsWith(prefix))
                    stale.append(existing);
            for (const QString &existing : stale)
                state.remove(existing);
        }
        const qint64 count = toInt(state.value(key), 0) + 1;
        state.insert(key, count);
        return count > maxPerMinute ? rejected("blueprint_runtime_risk_reject_order_rate_exceeded") : passed(intent);
    }
    if (riskSchemaId == u"risk.kill_switch") {
        return toBool(params.value(QStringLiteral("enabled")), false)
                   ? rejected("blueprint_runtime_risk_reject_kill_switch_enabled")
                   : passed(intent);
    }
    if (riskSchemaId == u"risk.order_validation") {
        if (qty <= 0.0 && shouldBypassMinQtyForLiveCloseAll(intent, state))
            return passed(intent);
        return qty < param(params, "minQty", 0.001) ? rejected("blueprint_runtime_risk_reject_qty_below_min")
                                                    : passed(intent);
    }
    if (riskSchemaId == u"risk.max_position_size") {
        return qty > param(params, "maxPositionQty", 1.0) ? rejected("blueprint_runtime_risk_reject_position_limit")
                                                          : passed(intent);
    }
    if (riskSchemaId == u"risk.cooldown_after_loss") {
        const qint64 cooldownSec = std::clamp<qint64>(toInt(params.value(QStringLiteral("cooldownSec")), 300), 1,
                                                      86400);
        const qint64 lastLossMs = toInt(state.value(QStringLiteral("risk.lastLossMs")), 0);
        return lastLossMs < 1 || nowMs - lastLossMs >= cooldownSec * 1000
                   ? passed(intent)
                   : rejected("blueprint_runtime_risk_reject_loss_cooldown");
    }
    if (riskSchemaId == u"risk.stop_take_rule") {
        QCborMap next = intent;
        next.insert(QStringLiteral("stopLossPct"), param(params, "stopLossPct", 1.0));
        next.insert(QStringLiteral("takeProfitPct"), param(params, "takeProfitPct", 2.0));
        return ruleResult(next, "blueprint_runtime_risk_attach_tpsl_rule");
    }
    if (riskSchemaId == u"strategy.atr_stop_block")
        return applyAtrStop(riskInputs, intent, params);
    return passed(intent);
}

} // namespace

bool shouldBypassMinQtyForLiveCloseAll(const QCborMap &intent, const BlueprintRuntimeState &state)
{
    const QCborMap extra = intent.value(QStringLiteral("extra")).toMap();
    return textOr(state.value(QStringLiteral("context.runtimeMode"))).trimmed().toLower() == u"live"
           && textOr(intent.value(QStringLiteral("orderType"))).trimmed().toLower() == u"close_position"
           && textOr(extra.value(QStringLiteral("qtyMode")), QStringLiteral("all")).trimmed().toLower() == u"all"
           && BlueprintRuntimeMatching::normalizeCloseOrderType(extra.value(QStringLiteral("orderType"))) == u"market";
}

} // namespace BlueprintRuntimeRiskRules
