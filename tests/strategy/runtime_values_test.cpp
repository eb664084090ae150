#include "strategy/backtest/blueprint_backtest_running_stats.h"
#include "strategy/model/blueprint_runtime_market_snapshot.h"
#include "strategy/model/blueprint_runtime_state_derived.h"
#include "strategy/model/blueprint_runtime_state_revision.h"
#include "strategy/runtime/blueprint_runtime_backtest_series.h"
#include "strategy/runtime/blueprint_runtime_same_bits.h"
#include "strategy/runtime/blueprint_runtime_timeframe.h"
#include "strategy/runtime/blueprint_runtime_values.h"
#include "tests/strategy/blueprint_test_support.h"

#include <QCborArray>

#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <thread>
#include <utility>

using namespace BlueprintRuntimeValues;

namespace {

const double nan = std::numeric_limits<double>::quiet_NaN();
const double inf = std::numeric_limits<double>::infinity();

TEST(BlueprintRuntimeValues, ToIntReadsLooselyAndFailsCleanlyOnNonFiniteNumbers)
{
    const std::pair<QCborValue, qint64> cases[] = {
        {QStringLiteral("  42 "), 42},
        {QStringLiteral("4.2"), -1},
        {3.9, 3},
        {-3.9, -3},
        {true, 1},
        {QCborArray{1, 2}, -1},
        {QStringLiteral("0x1F"), 31},
        {QStringLiteral("-12"), -12},
        {nan, -1},
        {inf, -1},
        {-inf, -1},
        {1e30, -1},
        {-9.2233720368547758e18, std::numeric_limits<qint64>::min()},
        {QStringLiteral("99999999999999999999"), -1},
        {QCborValue(QCborValue::Null), -1},
    };
    for (const auto &[value, expected] : cases)
        EXPECT_EQ(toInt(value, -1), expected) << value.toDiagnosticNotation().toStdString();
}

TEST(BlueprintRuntimeValues, ToDoubleReadsSeriesAndMaps)
{
    const double fallback = -1.0;
    const std::pair<QCborValue, double> cases[] = {
        {QCborArray{1, 2, 3}, 3.0},
        {QCborArray{}, fallback},
        {QCborArray{1, 2, QStringLiteral("x")}, fallback},
        {QCborMap{{QStringLiteral("value"), QStringLiteral("4")}}, 4.0},
        {QCborMap{{QStringLiteral("value"), QCborValue(QCborValue::Null)},
                  {QStringLiteral("series"), QCborArray{1, 2}}},
         fallback},
        {QCborMap{{QStringLiteral("series"), QCborArray{1, 2}}}, 2.0},
        {QCborMap{{QStringLiteral("close"), QCborArray{5, 6}}}, 6.0},
        {QCborMap{{QStringLiteral("items"), QCborArray{}}}, fallback},
        {QStringLiteral(" 2.5e1 "), 25.0},
        {QStringLiteral("Infinity"), inf},
        {QStringLiteral("abc"), fallback},
        {false, 0.0},
    };
    for (const auto &[value, expected] : cases)
        EXPECT_EQ(toDouble(value, fallback), expected) << value.toDiagnosticNotation().toStdString();
    EXPECT_TRUE(std::isnan(toDouble(QStringLiteral("NaN"))));
}

TEST(BlueprintRuntimeValues, IndexedValuesBoolsAndSymbols)
{
    const QCborArray closes{1.0, 2.0, 3.0};
    EXPECT_EQ(resolveIndexedNumericValue(closes, 10, 0), 3.0);
    EXPECT_EQ(resolveIndexedNumericValue(closes, -4, 0), 1.0);
    EXPECT_EQ(resolveIndexedNumericValue(QCborMap{{QStringLiteral("value"), 7}, {QStringLiteral("series"), closes}}, 0,
                                         0),
              7.0);
    EXPECT_EQ(resolveIndexedNumericValue(QCborArray{1, QCborValue(QCborValue::Null)}, 1, -1), -1.0);

    EXPECT_TRUE(toBool(QStringLiteral(" TRUE ")));
    EXPECT_TRUE(toBool(QStringLiteral("yes"), true));
    EXPECT_FALSE(toBool(QStringLiteral("yes")));
    EXPECT_FALSE(toBool(0.0, true));
    EXPECT_TRUE(toBool(nan));

    EXPECT_EQ(normalizeSymbol(QCborValue(QCborValue::Null)), QString());
    EXPECT_EQ(normalizeSymbol(QStringLiteral("eth-usdt-swap")), QStringLiteral("ETHUSDT"));
    EXPECT_EQ(normalizeSymbol(QStringLiteral(" eth-usdt ")), QStringLiteral("ETHUSDT"));
    EXPECT_EQ(normalizeSymbol(QStringLiteral("abcswap")), QStringLiteral("ABC"));
    EXPECT_EQ(normalizeSymbol(QStringLiteral("SWAP")), QString());
    EXPECT_EQ(normalizeSymbol(QStringLiteral("btc/usdt")), QStringLiteral("BTC/USDT"));
    // Symbols in runtime form already stay as they are, a "SWAP" end aside.
    EXPECT_EQ(normalizeSymbol(QStringLiteral("1000PEPEUSDT")), QStringLiteral("1000PEPEUSDT"));
    EXPECT_EQ(normalizeSymbol(QStringLiteral("BTCUSDTSWAP")), QStringLiteral("BTCUSDT"));
    EXPECT_EQ(normalizeSymbol(QStringLiteral("BTCUSDT ")), QStringLiteral("BTCUSDT"));
    // Values one after another, repeated and changing: each gets its own answer.
    const std::pair<QCborValue, const char *> values[] = {{QStringLiteral("eth-usdt"), "ETHUSDT"},
                                                          {QStringLiteral("eth-usdt"), "ETHUSDT"},
                                                          {QStringLiteral("ETHUSDT"), "ETHUSDT"},
                                                          {QStringLiteral("sol-usdt-swap"), "SOLUSDT"},
                                                          {QCborValue(1000), "1000"},
                                                          {QStringLiteral("1000"), "1000"},
                                                          {QCborValue(), ""},
                                                          {QStringLiteral(""), ""},
                                                          {QStringLiteral("eth-usdt"), "ETHUSDT"}};
    for (const auto &[value, expected] : values)
        EXPECT_EQ(normalizeSymbol(value), QLatin1String(expected)) << expected;
}

TEST(BlueprintRuntimeValues, StateSeriesConvertOnceAndWriteBack)
{
    BlueprintRuntimeState state;
    state.insert(QStringLiteral("s"),
                 QCborArray{1, QStringLiteral("2"), QStringLiteral("x"), QCborValue(QCborValue::Null)});
    EXPECT_EQ(stateSeries(state, QStringLiteral("s")), (QList<double>{1.0, 2.0}));
    EXPECT_EQ(state.value(QStringLiteral("s")), QCborValue(QCborArray{1.0, 2.0}));
    EXPECT_TRUE(stateSeries(state, QStringLiteral("absent")).isEmpty());
    EXPECT_FALSE(state.contains(QStringLiteral("absent")));

    state.insert(QStringLiteral("t"), QCborArray{QStringLiteral("1700"), -5, 3.7, nan});
    EXPECT_EQ(stateIntSeries(state, QStringLiteral("t")), (QList<qint64>{1700, 3}));
    EXPECT_EQ(state.value(QStringLiteral("t")), QCborValue(QCborArray{1700, 3}));
}

TEST(BlueprintRuntimeValues, AKeptSeriesFollowsEveryChangeOfItsValue)
{
    BlueprintRuntimeState state;
    const QString key = QStringLiteral("s");
    state.insert(key, QCborArray{1.0, 2.0});
    EXPECT_EQ(stateSeries(state, key), (QList<double>{1.0, 2.0}));
    // A copy carries the kept list; changing the copy's value leaves the original's.
    BlueprintRuntimeState copy = state;
    copy.insert(key, QCborArray{5.0});
    EXPECT_EQ(stateSeries(copy, key), QList<double>{5.0});
    EXPECT_EQ(stateSeries(state, key), (QList<double>{1.0, 2.0}));
    // A caller changing its list does not change what the next reader gets.
    QList<double> mine = stateSeries(state, key);
    mine.append(3.0);
    EXPECT_EQ(stateSeries(state, key), (QList<double>{1.0, 2.0}));
    // Removed, taken or replaced by another kind: read afresh.
    state.remove(key);
    EXPECT_TRUE(stateSeries(state, key).isEmpty());
    state.insert(key, QCborArray{7, QStringLiteral("8")});
    EXPECT_EQ(stateSeries(state, key), (QList<double>{7.0, 8.0}));
    state.take(key);
    state.insert(key, QStringLiteral("not a list"));
    EXPECT_TRUE(stateSeries(state, key).isEmpty());
    state.insert(QStringLiteral("t"), QCborArray{1, 2});
    EXPECT_EQ(stateIntSeries(state, QStringLiteral("t")), (QList<qint64>{1, 2}));
    state.insert(QStringLiteral("t"), QCborArray{4});
    EXPECT_EQ(stateIntSeries(state, QStringLiteral("t")), QList<qint64>{4});
    // Nothing is kept for a key the state does not hold.
    BlueprintRuntimeStateDerived::keep(state, QStringLiteral("ghost"), QStringLiteral("kind"),
                                       std::make_shared<const int>(1));
    EXPECT_EQ(BlueprintRuntimeStateDerived::find<int>(state, QStringLiteral("ghost"), QStringLiteral("kind")), nullptr);
}

TEST(BlueprintRuntimeValues, KeptObjectsOfSeveralKindsStayApartAcrossCopies)
{
    using BlueprintRuntimeStateDerived::find;
    using BlueprintRuntimeStateDerived::keep;
    const QString key = QStringLiteral("v");
    const QStringList kinds{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")};
    const auto kept = [&](const BlueprintRuntimeState &state) {
        QList<int> numbers;
        for (const QString &kind : kinds) {
            const std::shared_ptr<const int> object = find<int>(state, key, kind);
            numbers.append(object ? *object : 0);
        }
        return numbers;
    };
    BlueprintRuntimeState state;
    state.insert(key, 1);
    BlueprintRuntimeState copy;
    // Each step keeps one kind in the state or its copy (made at the step marked copy, then written apart).
    const struct {
        bool inCopy;
        int kind;
        int number;
        bool copyFirst;
        QList<int> state;
        QList<int> copy;
    } steps[] = {
        {false, 0, 1, false, {1, 0, 0}, {}},        {false, 1, 2, false, {1, 2, 0}, {}},
        {false, 2, 3, false, {1, 2, 3}, {}},        {false, 1, 4, false, {1, 4, 3}, {}},
        {false, 0, 5, false, {5, 4, 3}, {}},        {true, 1, 6, true, {5, 4, 3}, {5, 6, 3}},
        {false, 2, 7, false, {5, 4, 7}, {5, 6, 3}}, {true, 0, 8, false, {5, 4, 7}, {8, 6, 3}},
    };
    for (const auto &step : steps) {
        if (step.copyFirst)
            copy = state;
        keep(step.inCopy ? copy : state, key, kinds.at(step.kind), std::make_shared<const int>(step.number));
        EXPECT_EQ(kept(state), step.state) << step.number;
        if (!step.copy.isEmpty())
            EXPECT_EQ(kept(copy), step.copy) << step.number;
    }
    // Writing the value drops every kind kept beside it, in that state alone.
    state.insert(key, 2);
    EXPECT_EQ(kept(state), (QList<int>{0, 0, 0}));
    EXPECT_EQ(kept(copy), (QList<int>{8, 6, 3}));
}

TEST(BlueprintRuntimeValues, RevisionsMarkEveryWriteAcrossCopies)
{
    BlueprintRuntimeState state;
    const QString key = QStringLiteral("k");
    EXPECT_EQ(runtimeStateRevision(state, key), 0);
    state.insert(key, 1);
    const qint64 first = runtimeStateRevision(state, key);
    EXPECT_NE(first, 0);
    // A copy shares the stamps until one of them writes.
    BlueprintRuntimeState copy = state;
    EXPECT_EQ(runtimeStateRevision(copy, key), first);
    copy.insert(key, 1);
    EXPECT_NE(runtimeStateRevision(copy, key), first);
    EXPECT_EQ(runtimeStateRevision(state, key), first);
    // Removing or taking a key is a write too, and so is putting it back.
    state.remove(key);
    const qint64 removed = runtimeStateRevision(state, key);
    EXPECT_NE(removed, 0);
    EXPECT_NE(removed, first);
    state.insert(key, 2);
    const qint64 back = runtimeStateRevision(state, key);
    EXPECT_NE(back, removed);
    EXPECT_EQ(state.take(key), QCborValue(2));
    EXPECT_NE(runtimeStateRevision(state, key), back);
    EXPECT_EQ(runtimeStateRevision(state, QStringLiteral("other")), 0);
    EXPECT_TRUE(state.keys().isEmpty());
    EXPECT_EQ(copy.keys(), QStringList{key});
}

// The state's table of entries against a plain map, over a fixed mix of
// adds, rewrites and removals of keys that share index slots (many more
// keys than the smallest index has slots): every key finds its own entry,
// or none, after every step, also in a copy taken midway, which keeps its
// entries as they were when copied.
TEST(BlueprintRuntimeValues, StateTableFindsEveryEntryThroughAddsAndRemovals)
{
    std::vector<BlueprintRuntimeStateKey> keys;
    for (int i = 0; i < 300; ++i)
        keys.emplace_back(QStringLiteral("key.%1").arg(i));
    BlueprintRuntimeStateTable<int> table;
    std::map<int, int> model;
    std::mt19937 random(7);
    const auto check = [&keys](const BlueprintRuntimeStateTable<int> &checked, const std::map<int, int> &expected,
                               int step) {
        for (int i = 0; i < int(keys.size()); ++i) {
            const int *found = checked.find(keys[size_t(i)]);
            const auto it = expected.find(i);
            ASSERT_EQ(found != nullptr, it != expected.end()) << "key " << i << " step " << step;
            if (found)
                ASSERT_EQ(*found, it->second) << "key " << i << " step " << step;
        }
    };
    std::optional<BlueprintRuntimeStateTable<int>> copy;
    std::map<int, int> copied;
    for (int step = 0; step < 3000; ++step) {
        // Mostly adds early on, mostly removals late, so the table grows and empties.
        const int key = int(random() % keys.size());
        const bool remove = int(random() % 3000) < step;
        // A key made apart from the held one: found by its text.
        const BlueprintRuntimeStateKey made(QStringLiteral("key.%1").arg(key));
        if (remove) {
            const std::optional<int> taken = table.take(made);
            const auto it = model.find(key);
            ASSERT_EQ(taken.has_value(), it != model.end()) << step;
            if (taken) {
                EXPECT_EQ(*taken, it->second) << step;
                model.erase(it);
            }
        } else {
            table.insertOrAssign(made, step);
            model[key] = step;
        }
        check(table, model, step);
        if (step == 1500) {
            copy = table;
            copied = model;
        }
    }
    check(table, model, -1);
    ASSERT_TRUE(copy);
    check(*copy, copied, -2);
}

// A key remembers where a table last found it: the same key object looked up
// in turn in tables that hold it at other places, or not at all, and after
// a removal moved another entry into its place, finds each table's own
// entry (or none), never the one at the remembered place.
TEST(BlueprintRuntimeValues, StateKeyFindsEachTablesOwnEntry)
{
    const BlueprintRuntimeStateKey a(QStringLiteral("a")), b(QStringLiteral("b")), c(QStringLiteral("c"));
    BlueprintRuntimeStateTable<int> first, second, without;
    first.insertNew(a, 1);
    first.insertNew(b, 2);
    second.insertNew(b, 20);
    second.insertNew(a, 10);
    without.insertNew(b, 200);
    struct Case {
        const BlueprintRuntimeStateTable<int> *table;
        const BlueprintRuntimeStateKey *key;
        std::optional<int> expected;
    };
    const auto check = [](const std::vector<Case> &cases, const char *when) {
        for (size_t i = 0; i < cases.size(); ++i) {
            const int *found = cases[i].table->find(*cases[i].key);
            ASSERT_EQ(found != nullptr, cases[i].expected.has_value()) << when << " case " << i;
            if (found)
                EXPECT_EQ(*found, *cases[i].expected) << when << " case " << i;
        }
    };
    check({{&first, &a, 1},
           {&second, &a, 10},
           {&without, &a, {}},
           {&first, &b, 2},
           {&without, &b, 200},
           {&second, &b, 20},
           {&first, &c, {}}},
          "apart");
    // A copy shares the places until it writes; then each keeps its own.
    BlueprintRuntimeStateTable<int> copy = first;
    check({{&copy, &b, 2}, {&first, &b, 2}}, "copied");
    ASSERT_TRUE(copy.take(a));
    copy.insertNew(c, 3);
    *copy.findForWrite(b) = 4;
    check({{&copy, &b, 4}, {&first, &b, 2}, {&copy, &a, {}}, {&first, &a, 1}, {&copy, &c, 3}, {&first, &c, {}}},
          "after a removal");
}

// What readers keep between bars is checked by these stamps: a value's stamp
// is that of its last write (0 while absent) and the caches' stamp moves with
// every cache set or removed; copies share both, a state read back from JSON
// shares neither.
TEST(BlueprintRuntimeValues, ValueAndCacheStampsMoveWithWritesOnly)
{
    BlueprintRuntimeState state;
    const BlueprintRuntimeStateKey key(QStringLiteral("k"));
    EXPECT_EQ(state.valueRevision(key), 0);
    state.insert(key, 1);
    const qint64 written = state.valueRevision(key);
    EXPECT_NE(written, 0);
    EXPECT_EQ(state.valueRevision(key), runtimeStateRevision(state, key));
    state.setDerived(key, std::make_shared<int>(1));
    EXPECT_EQ(state.valueRevision(key), written);
    BlueprintRuntimeState copy = state;
    EXPECT_EQ(copy.valueRevision(key), written);
    copy.insert(key, 1);
    EXPECT_NE(copy.valueRevision(key), written);
    EXPECT_EQ(state.valueRevision(key), written);
    const BlueprintRuntimeState reread = BlueprintRuntimeState::fromJson(state.toJson());
    EXPECT_NE(reread.valueRevision(key), written);
    state.remove(key);
    EXPECT_EQ(state.valueRevision(key), 0);

    const BlueprintRuntimeStateKey cacheKey(QStringLiteral("runtime.cache"));
    const qint64 none = state.cachesRevision();
    state.setCache(cacheKey, std::make_shared<int>(1));
    const qint64 set = state.cachesRevision();
    EXPECT_NE(set, none);
    BlueprintRuntimeState cached = state;
    EXPECT_EQ(cached.cachesRevision(), set);
    cached.setCache(cacheKey, std::make_shared<int>(2));
    EXPECT_NE(cached.cachesRevision(), set);
    EXPECT_EQ(state.cachesRevision(), set);
    EXPECT_NE(BlueprintRuntimeState::fromJson(state.toJson()).cachesRevision(), set);
    state.removeCache(QStringLiteral("runtime.absent"));
    EXPECT_EQ(state.cachesRevision(), set);
    state.removeCache(cacheKey);
    EXPECT_NE(state.cachesRevision(), set);
    EXPECT_FALSE(state.hasCache(cacheKey));
}

TEST(BlueprintRuntimeValues, KeysRevisionMarksEveryAddedOrRemovedKey)
{
    BlueprintRuntimeState state;
    const QString key = QStringLiteral("k");
    state.insert(key, 1);
    const qint64 added = state.keysRevision();
    // Writing a key the state holds leaves its keys as they are.
    state.insert(key, 2);
    EXPECT_EQ(state.keysRevision(), added);
    BlueprintRuntimeState copy = state;
    copy.insert(QStringLiteral("other"), 1);
    state.insert(QStringLiteral("another"), 1);
    // Stamps are never shared, not even by copies that added a key each.
    EXPECT_NE(copy.keysRevision(), added);
    EXPECT_NE(state.keysRevision(), added);
    EXPECT_NE(state.keysRevision(), copy.keysRevision());
    const qint64 beforeRemove = state.keysRevision();
    state.remove(QStringLiteral("absent"));
    EXPECT_EQ(state.keysRevision(), beforeRemove);
    state.remove(key);
    EXPECT_NE(state.keysRevision(), beforeRemove);
    const qint64 beforeTake = state.keysRevision();
    state.take(QStringLiteral("another"));
    EXPECT_NE(state.keysRevision(), beforeTake);
}

TEST(BlueprintRuntimeValues, PreparedAndTextKeysNameOneEntryInOrderAndAcrossCopies)
{
    using Key = BlueprintRuntimeStateKey;
    // Texts made apart from the prepared keys, so both the shared and the
    // compared path of a lookup are taken.
    const Key a(QString::fromLatin1("a"));
    const Key b(QString::fromLatin1("b"));
    const Key c(QString::fromLatin1("c"));
    const auto text = [](const Key &key) { return QString(key.text().constData(), key.text().size()); };
    const auto undefined = QCborValue(QCborValue::Undefined);
    struct Step {
        const char *name;
        std::function<QCborValue(BlueprintRuntimeState &)> apply;
        QCborValue returned;
        QCborMap after;
    };
    const Step steps[] = {
        {"insert prepared",
         [&](auto &s) {
             s.insert(a, 1);
             return undefined;
         },
         undefined,
         {{"a", 1}}},
        {"insert text",
         [&](auto &s) {
             s.insert(text(b), 2);
             return undefined;
         },
         undefined,
         {{"a", 1}, {"b", 2}}},
        {"insert prepared",
         [&](auto &s) {
             s.insert(c, 3);
             return undefined;
         },
         undefined,
         {{"a", 1}, {"b", 2}, {"c", 3}}},
        {"replace by text keeps the place",
         [&](auto &s) {
             s.insert(text(a), 10);
             return undefined;
         },
         undefined,
         {{"a", 10}, {"b", 2}, {"c", 3}}},
        {"exchange prepared", [&](auto &s) { return s.exchange(b, 20); }, 2, {{"a", 10}, {"b", 20}, {"c", 3}}},
        {"remove by text from the front",
         [&](auto &s) {
             s.remove(text(a));
             return undefined;
         },
         undefined,
         {{"b", 20}, {"c", 3}}},
        {"re-added goes to the end",
         [&](auto &s) { return s.exchange(a, 11); },
         undefined,
         {{"b", 20}, {"c", 3}, {"a", 11}}},
        {"take by text from the middle", [&](auto &s) { return s.take(text(c)); }, 3, {{"b", 20}, {"a", 11}}},
        {"exchange prepared re-adds",
         [&](auto &s) { return s.exchange(c, 4); },
         undefined,
         {{"b", 20}, {"a", 11}, {"c", 4}}},
        {"take prepared", [&](auto &s) { return s.take(b); }, 20, {{"a", 11}, {"c", 4}}},
        {"remove absent prepared",
         [&](auto &s) {
             s.remove(b);
             return undefined;
         },
         undefined,
         {{"a", 11}, {"c", 4}}},
        {"take absent text", [&](auto &s) { return s.take(text(b)); }, undefined, {{"a", 11}, {"c", 4}}},
    };
    BlueprintRuntimeState state;
    QList<std::pair<BlueprintRuntimeState, QCborMap>> copies;
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        copies.append({state, state.toJson()});
        EXPECT_EQ(step.apply(state), step.returned);
        EXPECT_EQ(state.toJson(), step.after);
        QStringList order;
        for (auto it = step.after.cbegin(); it != step.after.cend(); ++it)
            order.append(it.key().toString());
        EXPECT_EQ(state.keys(), order);
        for (const Key &key : {a, b, c}) {
            EXPECT_EQ(state.value(key), step.after.value(key.text()));
            EXPECT_EQ(state.value(text(key)), step.after.value(key.text()));
            EXPECT_EQ(state.contains(key), step.after.contains(key.text()));
            EXPECT_EQ(state.contains(text(key)), step.after.contains(key.text()));
        }
        // Copies made before any step never see a later write.
        for (const auto &[copy, json] : copies) {
            EXPECT_EQ(copy.toJson(), json);
            EXPECT_EQ(copy, BlueprintRuntimeState::fromJson(json));
        }
        const BlueprintRuntimeState after = state;
        EXPECT_EQ(after, state);
    }

    // One prepared key used by two states: each keeps its own entry.
    BlueprintRuntimeState first;
    BlueprintRuntimeState second;
    first.insert(a, 1);
    second.insert(text(b), 5);
    second.insert(a, 2);
    first.remove(a);
    EXPECT_FALSE(first.contains(a));
    EXPECT_EQ(second.value(a), QCborValue(2));
    EXPECT_EQ(second.keys(), (QStringList{QStringLiteral("b"), QStringLiteral("a")}));
    first.insert(text(a), 3);
    EXPECT_EQ(first.exchange(a, 4), QCborValue(3));
    EXPECT_EQ(second.value(text(a)), QCborValue(2));
}

TEST(BlueprintRuntimeValues, SameBitsTellsNumbersApartByTheirBits)
{
    struct Case {
        const char *name;
        QCborValue a, b;
        bool same;
    } const cases[] = {
        {"equal doubles", 1.5, 1.5, true},
        {"zero and negative zero", 0.0, -0.0, false},
        {"a NaN equals itself", nan, nan, true},
        {"integer and double", 1, 1.0, false},
        {"booleans", true, true, true},
        {"true and false", true, false, false},
        {"texts", QStringLiteral("a"), QStringLiteral("a"), true},
        {"lists element by element", QCborArray{1.0, -0.0}, QCborArray{1.0, 0.0}, false},
        {"equal maps", QCborMap{{QStringLiteral("x"), 2.0}}, QCborMap{{QStringLiteral("x"), 2.0}}, true},
        {"maps in another order", QCborMap{{QStringLiteral("x"), 1}, {QStringLiteral("y"), 2}},
         QCborMap{{QStringLiteral("y"), 2}, {QStringLiteral("x"), 1}}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sameBits(c.a, c.b), c.same);
        EXPECT_EQ(sameBits(c.b, c.a), c.same);
    }
}

TEST(BlueprintRuntimeValues, SyntheticPricesAreDeterministic)
{
    const qint64 t = 1'700'000'000'000;
    const QString symbol = QStringLiteral("BTCUSDT");
    EXPECT_EQ(mockSeries(20, t, symbol), mockSeries(20, t + 999, symbol));
    EXPECT_EQ(mockSeries(20, t, symbol), mockSeries(20, t + 360'000, symbol));
    EXPECT_NE(mockSeries(20, t, symbol), mockSeries(20, t + 1000, symbol));
    const QList<double> points = mockSeries(8, t, symbol);
    const BlueprintRuntimeMockBar bar = mockBar(t, symbol);
    for (double point : points) {
        EXPECT_GT(bar.high, point);
        EXPECT_LT(bar.low, point);
    }
    EXPECT_EQ(bar.open, points.front());
    EXPECT_EQ(bar.close, points.back());
    EXPECT_DOUBLE_EQ(mockPrice(t, QString()), 9000 + 9000 * 0.002 * std::sin(((t / 1000) % 360) / 8.0) - 0.175);
    // The price is the one point of a series of one, to the bit.
    for (const QString &name : {symbol, QStringLiteral("ETHUSDT"), QString()}) {
        for (const qint64 time : {t, t + 61'000, qint64(-5'000)})
            EXPECT_TRUE(sameBits(mockPrice(time, name), mockSeries(1, time, name).front())) << time;
    }
}

TEST(BlueprintRuntimeValues, ReferencePricesAndLiveModeWithoutData)
{
    const qint64 t = 1'700'000'000'000;
    BlueprintRuntimeState state;
    state.insert(QStringLiteral("backtest.series.BTCUSDT"), QCborArray{10.0, 11.0, 12.0});
    state.insert(QStringLiteral("backtest.index"), 99);
    const QString btc = QStringLiteral("BTCUSDT");
    EXPECT_EQ(resolveBacktestOrMockPrice(t, QStringLiteral("backtest"), state, btc), 12.0);
    // Symbols asked in turn each read their own series, also after one is replaced.
    const QString eth = QStringLiteral("ETHUSDT");
    state.insert(QStringLiteral("backtest.series.ETHUSDT"), QCborArray{20.0, 21.0});
    EXPECT_EQ(resolveBacktestOrMockPrice(t, QStringLiteral("backtest"), state, eth), 21.0);
    state.insert(QStringLiteral("backtest.series.BTCUSDT"), QCborArray{13.0});
    EXPECT_EQ(resolveBacktestOrMockPrice(t, QStringLiteral("backtest"), state, btc), 13.0);
    EXPECT_EQ(resolveBacktestOrMockPrice(t, QStringLiteral("backtest"), state, eth), 21.0);
    state.insert(QStringLiteral("backtest.series.BTCUSDT"), QCborArray{10.0, 11.0, 12.0});
    state.remove(QStringLiteral("backtest.index"));
    EXPECT_EQ(resolveBacktestOrMockPrice(t, QStringLiteral("backtest"), state, btc), 12.0);
    // States asked in turn each read their own series: one read back from
    // JSON with other closes, a copy that wrote its own, the first again.
    BlueprintRuntimeState reread = BlueprintRuntimeState::fromJson(state.toJson());
    reread.insert(QStringLiteral("backtest.series.BTCUSDT"), QCborArray{30.0, 31.0});
    BlueprintRuntimeState copy = state;
    copy.insert(QStringLiteral("backtest.series.BTCUSDT"), QCborArray{40.0});
    for (const auto &[asked, expected] : {std::pair{&reread, 31.0}, std::pair{&state, 12.0}, std::pair{&copy, 40.0},
                                          std::pair{&reread, 31.0}, std::pair{&state, 12.0}})
        EXPECT_EQ(resolveBacktestOrMockPrice(t, QStringLiteral("backtest"), *asked, btc), expected) << expected;
    // Without a series the backtest takes the synthetic price.
    copy.remove(QStringLiteral("backtest.series.BTCUSDT"));
    EXPECT_EQ(resolveBacktestOrMockPrice(t, QStringLiteral("backtest"), copy, btc), mockPrice(t, btc));
    EXPECT_EQ(resolveBacktestOrMockPrice(t, QStringLiteral("backtest"), state, btc), 12.0);
    EXPECT_EQ(resolveBacktestOrMockPrice(t, QStringLiteral("paper"), state, btc), mockPrice(t, btc));
    // Live orders are never sized on invented prices.
    EXPECT_EQ(resolveBacktestOrMockPrice(t, QStringLiteral("live"), state, btc), std::nullopt);

    BlueprintRuntimeMarketSnapshot snapshot;
    snapshot.lastPrices.insert(btc, 0.0);
    snapshot.lastPrices.insert(QStringLiteral("ETHUSDT"), 2000.0);
    EXPECT_EQ(resolveMarketPrice(snapshot, btc, 5.0), 5.0);
    EXPECT_EQ(resolveMarketPrice(snapshot, QStringLiteral("eth-usdt"), 5.0), 2000.0);
    EXPECT_EQ(resolveMarketPrice(snapshot, btc, std::nullopt), std::nullopt);
}

TEST(BlueprintRuntimeTimeframe, NormalisesAndKeepsMonthsApartFromMinutes)
{
    using namespace BlueprintRuntimeTimeframe;
    const std::pair<const char *, const char *> normalised[] = {
        {" 15 m ", "15m"}, {"1H", "1h"}, {"4M", "4M"}, {"2x", "1m"}, {"0m", "0m"}, {"", "1m"}, {"m", "1m"},
    };
    for (const auto &[text, expected] : normalised)
        EXPECT_EQ(normalizeEventTimeframe(QString::fromLatin1(text)), QString::fromLatin1(expected)) << text;
    EXPECT_EQ(intervalToMilliseconds(QStringLiteral("1M")), 2'592'000'000);
    EXPECT_EQ(intervalToMilliseconds(QStringLiteral("1m")), 60'000);
    EXPECT_EQ(intervalToMilliseconds(QStringLiteral("abc")), 60'000);
    EXPECT_EQ(intervalToMilliseconds(QString()), 60'000);
    EXPECT_EQ(intervalToMilliseconds(QStringLiteral("0m")), 0);
    EXPECT_EQ(intervalToMilliseconds(QStringLiteral("99999999999999999w")), std::numeric_limits<qint64>::max());

    EXPECT_EQ(resolveOhlcvTimeframe(QStringLiteral("4h"), QStringLiteral("runtime")), QStringLiteral("4h"));
    EXPECT_EQ(resolveOhlcvTimeframe(QStringLiteral("4h"), QStringLiteral("CONTEXT")), QStringLiteral("4h"));
    EXPECT_EQ(resolveOhlcvTimeframe(QStringLiteral("4h"), QStringLiteral(" 15m ")), QStringLiteral("15m"));
    EXPECT_EQ(resolveOhlcvTimeframe(QStringLiteral("4h"), QStringLiteral(" 15M ")), QStringLiteral("15M"));
    EXPECT_EQ(resolveOhlcvTimeframe(QStringLiteral("4h"), QCborValue(QCborValue::Null)), QStringLiteral("4h"));

    EXPECT_EQ(BlueprintRuntimeMarketSnapshot::ohlcvKey(QStringLiteral("1H"), 200, QStringLiteral("ethusdt")),
              QStringLiteral("ETHUSDT|1h|200"));
    EXPECT_EQ(BlueprintRuntimeMarketSnapshot::ohlcvKey(QStringLiteral("1M"), 50, QStringLiteral("BTCUSDT")),
              QStringLiteral("BTCUSDT|1M|50"));
    EXPECT_NE(BlueprintRuntimeMarketSnapshot::ohlcvKey(QStringLiteral("1M"), 50, QStringLiteral("BTCUSDT")),
              BlueprintRuntimeMarketSnapshot::ohlcvKey(QStringLiteral("1m"), 50, QStringLiteral("BTCUSDT")));
}

} // namespace

// Each text gives a value equal to one made from it afresh, whatever came
// before it (repeats, other texts, more texts than the memo holds), and a
// map made with kept values encodes as one made with fresh ones.
TEST(BlueprintRuntimeValues, KeptTextValuesAreTheTextsTheyWereAskedFor)
{
    QStringList texts{QStringLiteral("BUY"), QStringLiteral("SELL"), QStringLiteral("BUY"), QString(),
                      QStringLiteral(""),    QStringLiteral("多"),   QStringLiteral("buy")};
    for (int i = 0; i < 80; ++i)
        texts.append(QStringLiteral("node_%1").arg(i % 70));
    texts.append({QStringLiteral("SELL"), QStringLiteral("node_3")});
    for (const QString &text : texts) {
        SCOPED_TRACE(text.toStdString());
        const QCborValue kept = BlueprintRuntimeValues::keptTextValue(text);
        EXPECT_TRUE(kept.isString());
        EXPECT_EQ(kept.toString(), text);
        const QCborMap withKept{{QStringLiteral("side"), kept}};
        const QCborMap withFresh{{QStringLiteral("side"), text}};
        EXPECT_EQ(withKept.toCborValue().toCbor(), withFresh.toCborValue().toCbor());
    }
}

// Number lists as the readers give them: elements that read as no number
// are left out of a double list (a NaN double stays); an integer list keeps every element while
// all are numbers (a NaN as -1, negatives as they are) and only those at or
// above 0 once any is not.
TEST(BlueprintRuntimeValues, NumberListsKeepWhatReadsAsANumber)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char *name;
        QCborArray list;
        QList<double> doubles;
        QList<qint64> integers;
    };
    const Case cases[] = {
        {"empty", {}, {}, {}},
        {"doubles", {1.5, -2.0, 3.0}, {1.5, -2.0, 3.0}, {1, -2, 3}},
        {"integers", {7, -8, 9}, {7.0, -8.0, 9.0}, {7, -8, 9}},
        {"numbers with a NaN", {4, nan, -1.5}, {4.0, nan, -1.5}, {4, -1, -1}},
        {"a text among numbers", {-5, QStringLiteral(" 6 "), 2.9, nan}, {-5.0, 6.0, 2.9, nan}, {6, 2}},
        {"no numbers", {QStringLiteral("x"), true, QCborValue()}, {1.0}, {1}},
    };
    // Equal to the bit, so a NaN equals itself.
    const auto bits = [](const QList<double> &list) { return toCborArray(list).toCborValue().toCbor(); };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(bits(readDoubleList(c.list)), bits(c.doubles));
        EXPECT_EQ(readIntList(c.list), c.integers);
        BlueprintRuntimeState state;
        state.insert(QStringLiteral("d"), c.list);
        state.insert(QStringLiteral("i"), c.list);
        EXPECT_EQ(bits(stateSeries(state, QStringLiteral("d"))), bits(c.doubles));
        EXPECT_EQ(stateIntSeries(state, QStringLiteral("i")), c.integers);
    }
}

TEST(BlueprintRuntimeValues, KeyPlaceHintInsertGivesTheMapOfAnInsert)
{
    // One hint over maps whose shape changes from call to call: the key at the
    // hinted place, moved before or after it, absent, the map shorter or
    // longer with another key at the hinted place, the key made as a text.
    struct Case {
        const char *name;
        QCborMap map;
        QCborValue value;
    };
    const std::vector<Case> cases = {
        {"absent, appended", cborMapOf({{"a", 1}, {"b", 2}}), 10.5},
        {"absent again, hint past the end", cborMapOf({{"c", 3}, {"d", 4}}), 11.5},
        {"at the hinted place", cborMapOf({{"a", 1}, {"b", 2}, {"price", 0.0}}), 12.5},
        {"another key at the hinted place", cborMapOf({{"a", 1}, {"b", 2}, {"other", 5}, {"price", 6}}), 13.5},
        {"moved before the hint", cborMapOf({{"price", 7}, {"a", 1}, {"b", 2}, {"c", 3}}), QStringLiteral("text")},
        {"absent, hint inside a longer map", cborMapOf({{"a", 1}, {"b", 2}, {"c", 3}, {"d", 4}, {"e", 5}}), -1},
        {"a text key at the place",
         [] {
             QCborMap map;
             map.insert(QStringLiteral("a"), 1);
             map.insert(QStringLiteral("b"), 2);
             map.insert(QStringLiteral("c"), 3);
             map.insert(QStringLiteral("d"), 4);
             map.insert(QStringLiteral("e"), 5);
             map.insert(QStringLiteral("price"), QCborValue());
             return map;
         }(),
         14.5},
        {"empty", QCborMap(), 15.5},
    };
    const KeyPlaceHint hint(QLatin1StringView("price"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QCborMap expected = c.map;
        expected.insert(QLatin1StringView("price"), c.value);
        QCborMap held = c.map;
        const QCborMap before = c.map;
        QCborMap written = held;
        const QCborMap::Iterator at = hint.insert(written, c.value);
        EXPECT_EQ(written.toCborValue().toCbor(), expected.toCborValue().toCbor());
        EXPECT_EQ(at.key(), QCborValue(QStringLiteral("price")));
        EXPECT_EQ(at.value().toCbor(), c.value.toCbor());
        // A copy taken before keeps its values.
        EXPECT_EQ(held.toCborValue().toCbor(), before.toCborValue().toCbor());
    }
}

TEST(BlueprintRuntimeValues, KeyedMapsHoldTheirValuesInKeyOrderAndLeaveSharedMapsAlone)
{
    // Fewer values than keys, as many, more: the map is the one inserting key
    // by key makes, keys left over stay null and values beyond the keys go.
    const QCborMap keys = keysWithNulls({"anchor", "value", "text"});
    const QCborMap keysBefore = keys;
    struct Case {
        const char *name;
        std::vector<QCborValue> values;
        QCborMap expected;
    };
    const std::vector<Case> cases = {
        {"none", {}, cborMapOf({{"anchor", QCborValue()}, {"value", QCborValue()}, {"text", QCborValue()}})},
        {"fewer",
         {QStringLiteral("a"), 1.5},
         cborMapOf({{"anchor", QStringLiteral("a")}, {"value", 1.5}, {"text", QCborValue()}})},
        {"as many",
         {cborMapOf({{"time", 7}}), -2, QStringLiteral("t")},
         cborMapOf({{"anchor", cborMapOf({{"time", 7}})}, {"value", -2}, {"text", QStringLiteral("t")}})},
        {"more", {1, 2, 3, 4}, cborMapOf({{"anchor", 1}, {"value", 2}, {"text", 3}})},
    };
    const auto written = [](const QCborMap &target, const std::vector<QCborValue> &values) {
        switch (values.size()) {
        case 0:
            return keyedMap(target, {});
        case 2:
            return keyedMap(target, {values[0], values[1]});
        case 3:
            return keyedMap(target, {values[0], values[1], values[2]});
        default:
            return keyedMap(target, {values[0], values[1], values[2], values[3]});
        }
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(written(keys, c.values).toCborValue().toCbor(), c.expected.toCborValue().toCbor());
    }
    // Into a kept map: in place while it is its own, and a copy handed out keeps its values.
    QCborMap kept;
    kept = keyedMapInto(kept, keys, {1, 2, 3});
    const QCborMap handedOut = kept;
    kept = keyedMapInto(kept, keys, {4, 5});
    EXPECT_EQ(handedOut.toCborValue().toCbor(),
              cborMapOf({{"anchor", 1}, {"value", 2}, {"text", 3}}).toCborValue().toCbor());
    EXPECT_EQ(kept.toCborValue().toCbor(),
              cborMapOf({{"anchor", 4}, {"value", 5}, {"text", 3}}).toCborValue().toCbor());
    EXPECT_EQ(keys.toCborValue().toCbor(), keysBefore.toCborValue().toCbor());
    EXPECT_EQ(
        keys.toCborValue().toCbor(),
        cborMapOf({{"anchor", QCborValue()}, {"value", QCborValue()}, {"text", QCborValue()}}).toCborValue().toCbor());
}

namespace {

// The list's elements in a container of its own: equal, not shared.
QCborArray unsharedCopy(const QCborArray &list)
{
    return QCborValue::fromCbor(list.toCborValue().toCbor()).toArray();
}

QByteArray bitsOf(const QList<double> &list)
{
    return toCborArray(list).toCborValue().toCbor();
}

} // namespace

// Two keys holding one list read it once, and what each gives is what two
// reads of two equal lists give; a list of the same length but other
// numbers, under a third key or in another state, is read on its own.
TEST(BlueprintRuntimeValues, KeysHoldingOneListShareOneRead)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char *name;
        QCborArray list;
        QCborArray other; // the same length
        bool shared;      // exact lists are shared; converted ones are written back per key
    };
    const Case cases[] = {
        {"doubles", {1.5, 2.5, 3.5}, {1.5, 2.5, 4.5}, true},
        {"doubles with a NaN", {1.0, nan, 3.0}, {1.0, 2.0, 3.0}, true},
        {"integers among doubles", {1.0, 2, 3.0}, {1.0, 2, 4.0}, false},
        {"a text", {1.0, QStringLiteral("x"), 3.0}, {1.0, QStringLiteral("y"), 4.0}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        BlueprintRuntimeState apart;
        apart.insert(QStringLiteral("a"), unsharedCopy(c.list));
        apart.insert(QStringLiteral("b"), unsharedCopy(c.list));
        apart.insert(QStringLiteral("c"), unsharedCopy(c.other));
        BlueprintRuntimeState together;
        together.insert(QStringLiteral("a"), c.list);
        together.insert(QStringLiteral("b"), c.list);
        together.insert(QStringLiteral("c"), c.other);
        BlueprintRuntimeState later;
        later.insert(QStringLiteral("a"), c.other);
        const QList<double> a = stateSeries(together, QStringLiteral("a"));
        const QList<double> b = stateSeries(together, QStringLiteral("b"));
        for (const char *key : {"a", "b", "c"}) {
            const QString name = QLatin1String(key);
            EXPECT_EQ(bitsOf(stateSeries(together, name)), bitsOf(stateSeries(apart, name))) << key;
            EXPECT_EQ(together.value(name).toCbor(), apart.value(name).toCbor()) << key;
        }
        EXPECT_EQ(bitsOf(stateSeries(later, QStringLiteral("a"))), bitsOf(stateSeries(apart, QStringLiteral("c"))));
        EXPECT_EQ(a.constData() == b.constData(), c.shared);
        EXPECT_NE(stateSeries(together, QStringLiteral("c")).constData(), a.constData());
    }
    // The integer reads too; the list changed by its holder is its own.
    QCborArray times{60'000, 120'000, 180'000};
    BlueprintRuntimeState state;
    state.insert(QStringLiteral("t"), times);
    state.insert(QStringLiteral("u"), times);
    EXPECT_EQ(stateIntSeries(state, QStringLiteral("t")).constData(),
              stateIntSeries(state, QStringLiteral("u")).constData());
    times[1] = 150'000;
    state.insert(QStringLiteral("u"), times);
    EXPECT_EQ(stateIntSeries(state, QStringLiteral("u")), (QList<qint64>{60'000, 150'000, 180'000}));
    EXPECT_EQ(stateIntSeries(state, QStringLiteral("t")), (QList<qint64>{60'000, 120'000, 180'000}));
}

// A run's lists replaced between bars (a new list, the old one changed by
// its holder, another run's list of the same length) are read afresh by
// every reader: the candle bundle, the backtest price, the running
// statistics' price and the timeline.
TEST(BlueprintRuntimeValues, ReplayListsChangedBetweenBarsAreReadAfresh)
{
    const QString eth = QStringLiteral("ETHUSDT");
    const auto seeded = [](const QCborArray &closes, const QCborArray &times) {
        BlueprintRuntimeState state;
        state.insert(QStringLiteral("backtest.interval"), QStringLiteral("1m"));
        state.insert(QStringLiteral("backtest.close.ETHUSDT"), closes);
        state.insert(QStringLiteral("backtest.series.ETHUSDT"), closes);
        state.insert(QStringLiteral("backtest.time.ETHUSDT"), times);
        state.insert(QStringLiteral("backtest.index"), 1);
        return state;
    };
    QCborArray closes{10.0, 11.0, 12.0};
    const QCborArray times{0, 60'000, 120'000};
    BlueprintRuntimeState first = seeded(closes, times);
    const auto prices = [&eth](BlueprintRuntimeState &state) {
        return QList<double>{resolveBacktestOrMockPrice(0, QStringLiteral("backtest"), state, eth).value_or(-1),
                             BlueprintBacktestRunningStats::resolveBacktestCurrentPrice(state, eth),
                             BlueprintRuntimeBacktestSeries::resolveOhlcvBundle(state, eth, std::nullopt).close.at(1)};
    };
    EXPECT_EQ(prices(first), (QList<double>{11.0, 11.0, 11.0}));
    // Another run of the same length, while the first still holds its lists.
    closes[1] = 21.0;
    BlueprintRuntimeState second = seeded(closes, QCborArray{0, 60'000, 180'000});
    EXPECT_EQ(prices(second), (QList<double>{21.0, 21.0, 21.0}));
    EXPECT_EQ(BlueprintRuntimeBacktestSeries::resolveParsedTimeline(second, eth), (QList<qint64>{0, 60'000, 180'000}));
    EXPECT_EQ(prices(first), (QList<double>{11.0, 11.0, 11.0}));
    // The closes replaced mid-run: the price readers follow.
    closes[1] = 31.0;
    first.insert(QStringLiteral("backtest.close.ETHUSDT"), closes);
    first.insert(QStringLiteral("backtest.series.ETHUSDT"), closes);
    EXPECT_EQ(resolveBacktestOrMockPrice(0, QStringLiteral("backtest"), first, eth), 31.0);
    EXPECT_EQ(BlueprintBacktestRunningStats::resolveBacktestCurrentPrice(first, eth), 31.0);
}

// The readers that leave out what the other keeps share its read only when
// the two agree: the running statistics' closes leave out a non-finite
// close (the bar index then counts finite closes), the timeline a negative
// time, while stateSeries and stateIntSeries keep them.
TEST(BlueprintRuntimeValues, ReadersThatLeaveElementsOutKeepTheirOwnLists)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const QString eth = QStringLiteral("ETHUSDT");
    const QCborArray closes{1.0, nan, 3.0, 4.0};
    const QCborArray times{0, -60'000, 120'000, 180'000};
    BlueprintRuntimeState state;
    state.insert(QStringLiteral("backtest.close.ETHUSDT"), closes);
    state.insert(QStringLiteral("backtest.series.ETHUSDT"), closes);
    state.insert(QStringLiteral("backtest.time.ETHUSDT"), times);
    state.insert(QStringLiteral("backtest.index"), 2);
    // Read first by the readers that keep every element.
    EXPECT_EQ(bitsOf(stateSeries(state, QStringLiteral("backtest.series.ETHUSDT"))),
              bitsOf(QList<double>{1.0, nan, 3.0, 4.0}));
    EXPECT_EQ(stateIntSeries(state, QStringLiteral("backtest.time.ETHUSDT")),
              (QList<qint64>{0, -60'000, 120'000, 180'000}));
    EXPECT_EQ(resolveBacktestOrMockPrice(0, QStringLiteral("backtest"), state, eth), 3.0);
    EXPECT_EQ(BlueprintBacktestRunningStats::resolveBacktestCurrentPrice(state, eth), 4.0);
    EXPECT_EQ(BlueprintRuntimeBacktestSeries::resolveParsedTimeline(state, eth), (QList<qint64>{0, 120'000, 180'000}));
    // Lists the readers agree on are one read: the closes and the bar times.
    BlueprintRuntimeState plain;
    const QCborArray finite{1.0, 2.0, 3.0};
    const QCborArray ordered{0, 60'000, 120'000};
    plain.insert(QStringLiteral("backtest.close.ETHUSDT"), finite);
    plain.insert(QStringLiteral("backtest.time.ETHUSDT"), ordered);
    plain.insert(QStringLiteral("backtest.index"), 2);
    EXPECT_EQ(BlueprintBacktestRunningStats::resolveBacktestCurrentPrice(plain, eth), 3.0);
    EXPECT_EQ(BlueprintRuntimeBacktestSeries::resolveParsedTimeline(plain, eth).constData(),
              stateIntSeries(plain, QStringLiteral("backtest.time.ETHUSDT")).constData());
    EXPECT_EQ(BlueprintRuntimeBacktestSeries::resolveOhlcvBundle(plain, eth, std::nullopt).close.constData(),
              stateSeries(plain, QStringLiteral("backtest.close.ETHUSDT")).constData());
}

// A seed holding its series as numbers hands them to a replay of its lists
// on another thread (the state made again from the seed's JSON, as the
// replay makes it): the same numbers, not read again, and what the readers
// that leave elements out give is still their own.
TEST(BlueprintRuntimeValues, ASeedsNumbersServeTheReplayOfItsLists)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const QList<double> closes{1.0, nan, 3.0, 4.0};
    const QList<qint64> times{0, 60'000, 120'000, 180'000};
    auto seed = std::make_unique<BlueprintRuntimeState>();
    const QCborArray list = insertSeries(*seed, QStringLiteral("backtest.close.ETHUSDT"), closes);
    seed->insert(QStringLiteral("backtest.series.ETHUSDT"), list);
    insertIntSeries(*seed, QStringLiteral("backtest.time.ETHUSDT"), times);
    seed->insert(QStringLiteral("backtest.index"), 2);
    EXPECT_EQ(seed->value(QStringLiteral("backtest.close.ETHUSDT")).toCbor(),
              QCborValue(QCborArray{1.0, nan, 3.0, 4.0}).toCbor());
    EXPECT_EQ(seed->value(QStringLiteral("backtest.time.ETHUSDT")).toCbor(),
              QCborValue(QCborArray{0, 60'000, 120'000, 180'000}).toCbor());
    const QCborMap json = seed->toJson();
    const auto replayed = [&json] {
        struct Read {
            QList<double> series;
            QList<qint64> times, timeline;
            double price = 0.0;
        } read;
        std::thread([&] {
            BlueprintRuntimeState state = BlueprintRuntimeState::fromJson(json);
            read.series = stateSeries(state, QStringLiteral("backtest.series.ETHUSDT"));
            read.times = stateIntSeries(state, QStringLiteral("backtest.time.ETHUSDT"));
            read.timeline = BlueprintRuntimeBacktestSeries::resolveParsedTimeline(state, QStringLiteral("ETHUSDT"));
            read.price = BlueprintBacktestRunningStats::resolveBacktestCurrentPrice(state, QStringLiteral("ETHUSDT"));
        }).join();
        return read;
    };
    const auto first = replayed();
    EXPECT_EQ(first.series.constData(), closes.constData());
    EXPECT_EQ(first.times.constData(), times.constData());
    EXPECT_EQ(first.timeline.constData(), times.constData());
    EXPECT_EQ(bitsOf(first.series), bitsOf(closes));
    EXPECT_EQ(first.price, 4.0); // the third finite close
    // The seed gone, nobody holds the reads: the lists are read afresh.
    seed.reset();
    const auto second = replayed();
    EXPECT_NE(second.series.constData(), closes.constData());
    EXPECT_EQ(bitsOf(second.series), bitsOf(closes));
    EXPECT_EQ(second.times, times);
    EXPECT_EQ(second.timeline, times);
    EXPECT_EQ(second.price, 4.0);
}

// A seed whose series' lists are left unmade, handed over as it is (the run
// driver's seed to its replay on another thread): the replay reads the very
// numbers kept beside them, and a reader of a list itself gets the list
// insertSeries would have put there, under every key it went in.
TEST(BlueprintRuntimeValues, AnUnmadeSeriesServesItsNumbersAndReadsAsItsList)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const QList<double> closes{1.0, nan, 3.0, 4.0};
    const QList<qint64> times{0, 60'000, 120'000, 180'000};
    BlueprintRuntimeState seed;
    insertUnmadeSeries(seed, {QStringLiteral("backtest.close.ETHUSDT"), QStringLiteral("backtest.series.ETHUSDT")},
                       closes);
    insertUnmadeIntSeries(seed, QStringLiteral("backtest.time.ETHUSDT"), times);
    seed.insert(QStringLiteral("backtest.index"), 2);
    struct Read {
        QList<double> series;
        QList<qint64> times;
        double price = 0.0;
    } read;
    std::thread([&read, handed = seed]() mutable {
        read.series = stateSeries(handed, QStringLiteral("backtest.series.ETHUSDT"));
        read.times = stateIntSeries(handed, QStringLiteral("backtest.time.ETHUSDT"));
        read.price = BlueprintBacktestRunningStats::resolveBacktestCurrentPrice(handed, QStringLiteral("ETHUSDT"));
    }).join();
    EXPECT_EQ(read.series.constData(), closes.constData());
    EXPECT_EQ(read.times.constData(), times.constData());
    EXPECT_EQ(read.price, 4.0); // the third finite close
    ASSERT_TRUE(keptNumbers(seed, QStringLiteral("backtest.close.ETHUSDT")));
    EXPECT_EQ(keptNumbers(seed, QStringLiteral("backtest.close.ETHUSDT"))->values.constData(), closes.constData());
    for (const char *key : {"backtest.close.ETHUSDT", "backtest.series.ETHUSDT"})
        EXPECT_EQ(seed.value(QLatin1String(key)).toCbor(), QCborValue(QCborArray{1.0, nan, 3.0, 4.0}).toCbor()) << key;
    EXPECT_EQ(seed.value(QStringLiteral("backtest.time.ETHUSDT")).toCbor(),
              QCborValue(QCborArray{0, 60'000, 120'000, 180'000}).toCbor());
}

// A series is plain (numbers all finite, integers none negative) only when
// every value is, the last of a long list as much as the first, whether it
// goes in with its list made or unmade.
TEST(BlueprintRuntimeValues, ASeriesIsPlainOnlyWhenEveryValueIs)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const QList<double> longFinite(1001, 2.5);
    const auto withAt = [](QList<double> values, qsizetype at, double value) {
        values[at] = value;
        return values;
    };
    const struct {
        QList<double> values;
        bool plain;
    } numbers[] = {{{}, true},
                   {{1.0, 2.0, 3.0}, true},
                   {{-0.0, -5.0, 1e308}, true},
                   {{1.0, nan, 3.0}, false},
                   {{inf}, false},
                   {{-inf, 1.0}, false},
                   {longFinite, true},
                   {withAt(longFinite, 0, nan), false},
                   {withAt(longFinite, 1000, nan), false},
                   {withAt(longFinite, 997, -inf), false}};
    for (qsizetype i = 0; i < qsizetype(std::size(numbers)); ++i) {
        BlueprintRuntimeState state;
        insertUnmadeSeries(state, {QStringLiteral("unmade")}, numbers[i].values);
        insertSeries(state, QStringLiteral("made"), numbers[i].values);
        for (const char *key : {"unmade", "made"}) {
            const auto read = keptNumbers(state, QString::fromLatin1(key));
            ASSERT_TRUE(read) << i << ' ' << key;
            EXPECT_EQ(read->plain, numbers[i].plain) << i << ' ' << key;
        }
    }
    QList<qint64> longCounts(1001, 7);
    const struct {
        QList<qint64> values;
        bool plain;
    } integers[] = {{{0, 7, 60'000}, true},
                    {{5, -1}, false},
                    {{std::numeric_limits<qint64>::min()}, false},
                    {longCounts, true},
                    {[&] {
                         QList<qint64> values = longCounts;
                         values.back() = -1;
                         return values;
                     }(),
                     false}};
    for (qsizetype i = 0; i < qsizetype(std::size(integers)); ++i) {
        BlueprintRuntimeState state;
        insertUnmadeIntSeries(state, QStringLiteral("unmade"), integers[i].values);
        insertIntSeries(state, QStringLiteral("made"), integers[i].values);
        for (const char *key : {"unmade", "made"}) {
            const auto read = storedIntegers(state, QString::fromLatin1(key));
            ASSERT_TRUE(read) << i << ' ' << key;
            EXPECT_EQ(read->plain, integers[i].plain) << i << ' ' << key;
        }
    }
}
