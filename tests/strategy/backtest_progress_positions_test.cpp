#include "strategy/backtest/blueprint_backtest_replay_compaction.h"

#include <gtest/gtest.h>

namespace {

// The "position." entries a progress message should carry, read off the state's JSON form.
QCborMap positionEntriesOf(const BlueprintRuntimeState &state)
{
    QCborMap entries;
    const QCborMap json = state.toJson();
    for (auto it = json.cbegin(); it != json.cend(); ++it) {
        if (it.key().toString().startsWith(QLatin1String("position.")))
            entries.insert(it.key(), it.value());
    }
    return entries;
}

QCborMap positionEntriesIn(const QCborMap &delta)
{
    QCborMap entries;
    for (auto it = delta.cbegin(); it != delta.cend(); ++it) {
        if (it.key().toString().startsWith(QLatin1String("position.")))
            entries.insert(it.key(), it.value());
    }
    return entries;
}

} // namespace

// Messages built bar after bar carry every "position." entry the state holds
// then, with its value then: keys added, rewritten and removed between
// messages, a copy of the state and a state made apart with the same keys.
TEST(BacktestProgressPositions, EveryMessageCarriesThePositionsHeldThen)
{
    using BlueprintBacktestReplayCompaction::buildReplayProgressRuntimeState;
    BlueprintRuntimeState state = BlueprintRuntimeState::fromJson(
        QCborMap{{QStringLiteral("backtest.index"), 0}, {QStringLiteral("position.BTCUSDT.qty"), 0.0}});
    const auto expectCarried = [](const BlueprintRuntimeState &checked, const char *when) {
        const QCborMap delta = buildReplayProgressRuntimeState(checked, std::nullopt);
        EXPECT_EQ(positionEntriesIn(delta), positionEntriesOf(checked)) << when;
        EXPECT_EQ(delta.value(QStringLiteral("stats.equity")), checked.contains(QStringLiteral("stats.equity"))
                                                                   ? checked.value(QStringLiteral("stats.equity"))
                                                                   : QCborValue(QCborValue::Null))
            << when;
    };
    expectCarried(state, "seeded");
    state.insert(QStringLiteral("position.BTCUSDT.qty"), 1.5);
    expectCarried(state, "rewritten");
    state.insert(QStringLiteral("position.BTCUSDT.avgPrice"), 100.0);
    state.insert(QStringLiteral("stats.equity"), 1000.0);
    expectCarried(state, "added");
    const BlueprintRuntimeState copy = state;
    state.remove(QStringLiteral("position.BTCUSDT.qty"));
    expectCarried(state, "removed");
    expectCarried(copy, "the copy");
    state.insert(QStringLiteral("position.ETHUSDT.qty"), -2.0);
    expectCarried(state, "another symbol");
    const BlueprintRuntimeState apart = BlueprintRuntimeState::fromJson(state.toJson());
    expectCarried(apart, "made apart");
    state.insert(QStringLiteral("position.ETHUSDT.qty"), 0.0);
    expectCarried(state, "closed");
}
