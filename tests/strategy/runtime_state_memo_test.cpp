#include "strategy/model/blueprint_runtime_state.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

struct Lookup {
    const BlueprintRuntimeStateTable<int> *table;
    const BlueprintRuntimeStateKey *key;
    std::optional<int> expected;
};

void expectLookups(const std::vector<Lookup> &lookups, const char *when)
{
    for (size_t i = 0; i < lookups.size(); ++i) {
        const int *found = lookups[i].table->find(*lookups[i].key);
        ASSERT_EQ(found != nullptr, lookups[i].expected.has_value()) << when << " lookup " << i;
        if (found)
            EXPECT_EQ(*found, *lookups[i].expected) << when << " lookup " << i;
    }
}

} // namespace

// What a key remembers of the table it was last looked up in (where it was,
// or that it was missing) holds only while that table's keys stay as they
// were: a key found missing is found once added (under a key made apart
// from it), a copy taken before a change keeps answering as it was, and a
// key looked up in turn in tables that changed apart finds each one's own.
TEST(BlueprintRuntimeStateMemo, RememberedPlacesFollowEveryAddAndRemoval)
{
    const BlueprintRuntimeStateKey a(QStringLiteral("backtest.initialCapital")), b(QStringLiteral("context.symbol")),
        c(QStringLiteral("backtest.close.BTCUSDT")), late(QStringLiteral("stats.equity"));
    BlueprintRuntimeStateTable<int> table;
    expectLookups({{&table, &a, {}}, {&table, &late, {}}}, "empty");
    // Seeded under texts made apart from the prepared keys, as a state read from JSON is.
    table.insertNew(BlueprintRuntimeStateKey(QStringLiteral("backtest.initialCapital")), 1);
    table.insertNew(BlueprintRuntimeStateKey(QStringLiteral("context.symbol")), 2);
    table.insertNew(BlueprintRuntimeStateKey(QStringLiteral("backtest.close.BTCUSDT")), 3);
    expectLookups({{&table, &a, 1}, {&table, &b, 2}, {&table, &c, 3}, {&table, &late, {}}}, "seeded");

    // The copy shares the entries; it takes one, so the last moves into its place.
    BlueprintRuntimeStateTable<int> copy = table;
    expectLookups({{&copy, &c, 3}, {&copy, &late, {}}}, "copied");
    ASSERT_EQ(copy.take(a), 1);
    expectLookups({{&copy, &c, 3}, {&table, &c, 3}, {&copy, &a, {}}, {&table, &a, 1}, {&copy, &c, 3}}, "taken");

    // A key missing from both is added to one of them only.
    table.insertNew(BlueprintRuntimeStateKey(QStringLiteral("stats.equity")), 4);
    expectLookups({{&table, &late, 4}, {&copy, &late, {}}, {&table, &late, 4}}, "added to one");
    copy.insertOrAssign(BlueprintRuntimeStateKey(QStringLiteral("stats.equity")), 40);
    expectLookups({{&copy, &late, 40}, {&table, &late, 4}, {&copy, &b, 2}, {&table, &b, 2}}, "added to both");

    // Written values are no change of place: found where they were, each table its own.
    *copy.findForWrite(b) = 20;
    expectLookups({{&table, &b, 2}, {&copy, &b, 20}}, "rewritten");

    // Removed and added back at another place.
    ASSERT_EQ(table.take(b), 2);
    expectLookups({{&table, &b, {}}, {&copy, &b, 20}}, "removed");
    table.insertNew(b, 5);
    expectLookups({{&table, &b, 5}, {&table, &a, 1}, {&table, &c, 3}, {&table, &late, 4}}, "added back");
}

// A state seeded from JSON and looked up by prepared keys bar after bar,
// with a key added and one removed between bars, reads as its JSON form.
TEST(BlueprintRuntimeStateMemo, PreparedKeysReadAStateAsItsJsonThroughChanges)
{
    const QStringList names{QStringLiteral("backtest.index"), QStringLiteral("backtest.initialCapital"),
                            QStringLiteral("position.BTCUSDT.qty"), QStringLiteral("stats.equity")};
    std::vector<BlueprintRuntimeStateKey> keys(names.begin(), names.end());
    BlueprintRuntimeState state = BlueprintRuntimeState::fromJson(
        QCborMap{{QStringLiteral("backtest.initialCapital"), 1000}, {QStringLiteral("backtest.index"), 0}});
    for (int bar = 0; bar < 12; ++bar) {
        state.insert(keys[0], bar);
        if (bar % 3 == 1)
            state.insert(QStringLiteral("position.BTCUSDT.qty"), bar * 0.5);
        if (bar % 3 == 2)
            state.remove(QStringLiteral("position.BTCUSDT.qty"));
        if (bar % 4 == 3)
            state.insert(QStringLiteral("stats.equity"), 1000.0 + bar);
        const QCborMap json = state.toJson();
        for (size_t i = 0; i < keys.size(); ++i) {
            const QCborValue expected = json.value(names[qsizetype(i)]);
            EXPECT_EQ(state.value(keys[i]), expected) << "bar " << bar << " key " << i;
            EXPECT_EQ(state.contains(keys[i]), !expected.isUndefined()) << "bar " << bar << " key " << i;
        }
    }
}
