#include "strategy/live/blueprint_runtime_live_position.h"
#include "strategy/model/blueprint_json.h"
#include "strategy/model/blueprint_runtime_state_names.h"
#include "strategy/model/blueprint_runtime_state_revision.h"
#include "strategy/runtime/blueprint_runtime_events.h"
#include "strategy/runtime/blueprint_runtime_persistent_store.h"
#include "strategy/runtime/blueprint_runtime_same_bits.h"
#include "strategy/runtime/blueprint_runtime_values.h"
#include "tests/strategy/blueprint_test_support.h"

#include <QCborArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

using namespace Qt::StringLiterals;

using namespace BlueprintRuntimeLivePosition;

namespace {

TEST(BlueprintRuntimeState, CopiesNeverShareChangesAndCachesStayOutOfJson)
{
    BlueprintRuntimeState caller;
    caller.insert(QStringLiteral("b"), QCborArray{1, 2});
    caller.insert(QStringLiteral("a"), 1.0);
    BlueprintRuntimeState tick = caller;
    QCborArray list = tick.value(QStringLiteral("b")).toArray();
    list.append(3);
    tick.insert(QStringLiteral("b"), list);
    tick.insert(QStringLiteral("a"), 2);
    EXPECT_EQ(caller.value(QStringLiteral("b")), QCborValue(QCborArray{1, 2}));
    EXPECT_EQ(caller.value(QStringLiteral("a")), QCborValue(1.0));
    EXPECT_EQ(tick.keys(), (QStringList{QStringLiteral("b"), QStringLiteral("a")}));

    tick.setCache(QStringLiteral("runtime.backtest.timeline.BTCUSDT"), std::make_shared<int>(7));
    EXPECT_EQ(*tick.cache<int>(QStringLiteral("runtime.backtest.timeline.BTCUSDT")), 7);
    EXPECT_EQ(BlueprintJson::encode(tick.toJson()), R"({"b":[1,2,3],"a":2})");
    EXPECT_EQ(tick.take(QStringLiteral("b")), QCborValue(QCborArray{1, 2, 3}));
    EXPECT_EQ(tick.keys(), (QStringList{QStringLiteral("a")}));

    // An exchange gives the value it replaces, keeps the key's place and
    // changes no copy; a new key comes last and gives undefined.
    BlueprintRuntimeState copy = tick;
    tick.insert(QStringLiteral("c"), 5);
    EXPECT_EQ(tick.exchange(QStringLiteral("a"), 3.5), QCborValue(2));
    EXPECT_TRUE(tick.exchange(QStringLiteral("d"), true).isUndefined());
    EXPECT_EQ(tick.keys(), (QStringList{QStringLiteral("a"), QStringLiteral("c"), QStringLiteral("d")}));
    EXPECT_EQ(BlueprintJson::encode(tick.toJson()), R"({"a":3.5,"c":5,"d":true})");
    EXPECT_EQ(copy.value(QStringLiteral("a")), QCborValue(2));
}

// A value made on first read (counting how often it is made).
class CountedValue final : public BlueprintRuntimeLazyValue {
public:
    CountedValue(QCborValue value, int &made) : m_value(std::move(value)), m_made(made) {}

protected:
    QCborValue make() const override
    {
        ++m_made;
        return m_value;
    }

private:
    const QCborValue m_value;
    int &m_made;
};

// A lazy value reads as the value itself everywhere (value, JSON, equality,
// exchange, take, copies), is made at most once whoever reads it, and not at
// all when it is replaced unread.
TEST(BlueprintRuntimeState, LazyValuesReadAsTheirValueAndAreMadeOnce)
{
    const QCborValue list(QCborArray{1.5, 2});
    BlueprintRuntimeState eager;
    eager.insert(QStringLiteral("a"), 1);
    eager.insert(QStringLiteral("w"), list);
    eager.insert(QStringLiteral("z"), true);

    int made = 0;
    BlueprintRuntimeState lazy;
    lazy.insert(QStringLiteral("a"), 1);
    lazy.insertLazy(QStringLiteral("w"), std::make_shared<CountedValue>(QCborValue(7), made));
    lazy.insert(QStringLiteral("z"), true);
    // Replaced unread: never made; the key keeps its place.
    lazy.insertLazy(QStringLiteral("w"), std::make_shared<CountedValue>(list, made));
    EXPECT_EQ(made, 0);
    const BlueprintRuntimeState copy = lazy;
    EXPECT_EQ(lazy.keys(), eager.keys());
    EXPECT_EQ(lazy.value(QStringLiteral("w")), list);
    EXPECT_EQ(copy.value(QStringLiteral("w")), list); // the copy shares what was made
    EXPECT_EQ(BlueprintJson::encode(copy.toJson()), BlueprintJson::encode(eager.toJson()));
    EXPECT_EQ(lazy, eager);
    EXPECT_EQ(eager, copy);
    EXPECT_EQ(made, 1);

    // A plain write replaces it in its place; exchange and take give it.
    BlueprintRuntimeState written = copy;
    written.insert(QStringLiteral("w"), 3);
    EXPECT_EQ(written.keys(), eager.keys());
    EXPECT_EQ(written.value(QStringLiteral("w")), QCborValue(3));
    EXPECT_EQ(copy.value(QStringLiteral("w")), list);
    for (const bool exchange : {false, true}) {
        int count = 0;
        BlueprintRuntimeState state;
        state.insertLazy(QStringLiteral("w"), std::make_shared<CountedValue>(list, count));
        EXPECT_EQ(exchange ? state.exchange(QStringLiteral("w"), 4) : state.take(QStringLiteral("w")), list);
        EXPECT_EQ(state.contains(QStringLiteral("w")), exchange);
        EXPECT_EQ(count, 1);
    }
    // Different lazy values differ.
    int other = 0;
    BlueprintRuntimeState different = eager;
    different.insertLazy(QStringLiteral("w"), std::make_shared<CountedValue>(QCborValue(QCborArray{1.5, 3}), other));
    EXPECT_FALSE(different == eager);
}

// A read-then-write in one lookup sees the value the state holds now,
// whatever happened to the state before (keys added and removed, the table
// grown, copies, moves, a JSON round trip, a lazy value), writes it like
// insert (same place, or appended) and writes nothing when told so.
TEST(BlueprintRuntimeState, UpdateReadsTheHeldValueAndWritesLikeInsert)
{
    const BlueprintRuntimeStateKey key(QStringLiteral("k"));
    const auto base = [] {
        BlueprintRuntimeState state;
        state.insert(QStringLiteral("a"), 1);
        state.insert(QStringLiteral("k"), 2.5);
        state.insert(QStringLiteral("z"), true);
        return state;
    };
    int made = 0;
    using State = BlueprintRuntimeState;
    struct Case {
        const char *name;
        // What happens to the state before the update.
        std::function<void(State &)> change;
        QCborValue held;
    };
    const std::vector<Case> cases{
        {"written again", [](State &s) { s.insert(u"k"_s, 4.0); }, 4.0},
        {"removed", [](State &s) { s.remove(u"k"_s); }, QCborValue()},
        {"removed and written",
         [](State &s) {
             s.remove(u"k"_s);
             s.insert(u"k"_s, 5);
         },
         5},
        {"taken", [](State &s) { s.take(u"k"_s); }, QCborValue()},
        {"grown",
         [](State &s) {
             for (int i = 0; i < 500; ++i)
                 s.insert(QStringLiteral("g%1").arg(i), i);
             s.insert(u"k"_s, 6.0);
         },
         6.0},
        {"copied",
         [](State &s) {
             const State copy = s;
             s = copy;
         },
         2.5},
        {"moved",
         [](State &s) {
             State moved = std::move(s);
             s = std::move(moved);
         },
         2.5},
        {"through JSON", [](State &s) { s = State::fromJson(s.toJson()); }, 2.5},
        {"lazy", [&made](State &s) { s.insertLazy(u"k"_s, std::make_shared<CountedValue>(QCborValue(7.5), made)); },
         7.5},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A state shared with a copy, and one held alone.
        for (const bool shared : {false, true}) {
            for (const bool write : {false, true}) {
                BlueprintRuntimeState state = base();
                c.change(state);
                const QStringList keys = state.keys();
                const QCborMap json = state.toJson();
                std::optional<BlueprintRuntimeState> copy;
                if (shared)
                    copy = state;
                QCborValue seen(QCborValue::Invalid);
                state.update(key, [&](const QCborValue &held) -> std::optional<QCborValue> {
                    seen = held;
                    return write ? std::optional(QCborValue(9.0)) : std::nullopt;
                });
                EXPECT_EQ(seen, c.held);
                if (copy)
                    EXPECT_EQ(copy->toJson(), json);
                if (!write) {
                    EXPECT_EQ(state.toJson(), json);
                    EXPECT_EQ(state.keys(), keys);
                    continue;
                }
                EXPECT_EQ(state.value(key), QCborValue(9.0));
                EXPECT_EQ(state.keys(), keys.contains(u"k"_s) ? keys : keys + QStringList{u"k"_s});
                EXPECT_EQ(BlueprintRuntimeState::fromJson(state.toJson()), state);
            }
        }
    }
}

// A write stamps the key and drops what was read out of the value; no write touches neither.
TEST(BlueprintRuntimeState, UpdateStampsOnlyWhatItWrites)
{
    BlueprintRuntimeState state;
    state.insert(QStringLiteral("k"), 1.0);
    state.setDerived(QStringLiteral("k"), std::make_shared<int>(3));
    const qint64 stamp = runtimeStateRevision(state, QStringLiteral("k"));
    const BlueprintRuntimeStateKey key(QStringLiteral("k"));
    state.update(key, [](const QCborValue &) { return std::optional<QCborValue>(); });
    EXPECT_EQ(runtimeStateRevision(state, QStringLiteral("k")), stamp);
    EXPECT_NE(state.derived<int>(key), nullptr);
    state.update(key, [](const QCborValue &held) { return std::optional(QCborValue(held.toDouble() + 1.0)); });
    EXPECT_NE(runtimeStateRevision(state, QStringLiteral("k")), stamp);
    EXPECT_EQ(state.derived<int>(key), nullptr);
    EXPECT_EQ(state.value(key), QCborValue(2.0));
}

// A double read and rewritten in place: it gives the double held, writes
// (stamp moved, what was read out dropped, a sharing copy untouched) only
// when the bits differ, and leaves anything but a held double to the general path.
TEST(BlueprintRuntimeState, ExchangeDoubleRewritesOnlyAHeldDoubleThatDiffers)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char *name;
        QCborValue held;
        double now;
        // The double given back; none: nothing read or written.
        std::optional<double> given;
        bool written;
    };
    const std::vector<Case> cases{
        {"same bits", 2.5, 2.5, 2.5, false},
        {"another double", 2.5, 3.0, 2.5, true},
        {"zero's sign", 0.0, -0.0, 0.0, true},
        {"NaN kept", nan, nan, nan, false},
        {"an integer", 2, 2.0, std::nullopt, false},
        {"text", u"2.5"_s, 2.5, std::nullopt, false},
        {"absent", QCborValue(), 1.0, std::nullopt, false},
    };
    int made = 0;
    const BlueprintRuntimeStateKey key(QStringLiteral("k"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool shared : {false, true}) {
            for (const bool lazy : {false, true}) {
                BlueprintRuntimeState state;
                state.insert(QStringLiteral("a"), 1);
                if (!c.held.isUndefined()) {
                    if (lazy)
                        state.insertLazy(key, std::make_shared<CountedValue>(c.held, made));
                    else
                        state.insert(key, c.held);
                }
                state.setDerived(key, std::make_shared<int>(3));
                const QCborMap json = state.toJson();
                const QStringList keys = state.keys();
                const qint64 stamp = runtimeStateRevision(state, key);
                std::optional<BlueprintRuntimeState> copy;
                if (shared)
                    copy = state;
                const std::optional<double> given = state.exchangeDouble(key, c.now);
                if (copy)
                    EXPECT_EQ(copy->toJson(), json);
                EXPECT_EQ(state.keys(), keys);
                // A lazy value is left to the general path.
                if (lazy || !c.given) {
                    EXPECT_FALSE(given.has_value());
                    EXPECT_EQ(runtimeStateRevision(state, key), stamp);
                    continue;
                }
                ASSERT_TRUE(given.has_value());
                EXPECT_TRUE(BlueprintRuntimeValues::sameBits(*given, *c.given));
                EXPECT_TRUE(
                    BlueprintRuntimeValues::sameBits(state.value(key).toDouble(), c.written ? c.now : *c.given));
                EXPECT_EQ(runtimeStateRevision(state, key) != stamp, c.written);
                EXPECT_EQ(state.derived<int>(key) == nullptr, c.written);
            }
        }
    }
}

TEST(BlueprintRuntimeState, RevisionsReadTheSameByTextAndByKey)
{
    BlueprintRuntimeState state;
    const BlueprintRuntimeStateKey written(QStringLiteral("written")), removed(QStringLiteral("removed")),
        never(QStringLiteral("never"));
    state.insert(written, 1);
    state.insert(removed, 2);
    state.remove(removed.text());
    const BlueprintRuntimeState copy = state;
    for (const BlueprintRuntimeState *at : {static_cast<const BlueprintRuntimeState *>(&state), &copy}) {
        for (const BlueprintRuntimeStateKey *key : {&written, &removed, &never})
            EXPECT_EQ(runtimeStateRevision(*at, *key), runtimeStateRevision(*at, key->text()))
                << key->text().toStdString();
    }
    EXPECT_NE(runtimeStateRevision(state, written), 0);
    EXPECT_NE(runtimeStateRevision(state, removed), 0);
    EXPECT_EQ(runtimeStateRevision(state, never), 0);
}

TEST(BlueprintRuntimeLivePosition, SignedQuantityFromExchangeFields)
{
    const std::pair<const char *, double> cases[] = {
        {R"({"positionAmt":-3})", -3.0},
        {R"({"positionAmt":-3,"side":"LONG"})", 3.0},
        {R"({"size":"2","side":"sell"})", -2.0},
        {R"({"contracts":5,"positionSide":"Short"})", -5.0},
        {R"({"qty":4,"side":"flat"})", 0.0},
        {R"({"size":0.00000005})", 0.0},
        {R"({"side":"long"})", 0.0},
    };
    for (const auto &[position, expected] : cases)
        EXPECT_EQ(signedLivePositionQty(jsonMap(position)), expected) << position;
}

BlueprintRuntimeMarketSnapshot snapshotWithPosition(const char *position)
{
    BlueprintRuntimeMarketSnapshot snapshot;
    snapshot.account.insert(QStringLiteral("position"), jsonMap(position));
    return snapshot;
}

TEST(BlueprintRuntimeLivePosition, LiveTicksSyncPositionKeysAndQueueChanges)
{
    BlueprintRuntimeState state;
    state.insert(QStringLiteral("context.symbol"), QStringLiteral("BTCUSDT"));
    state.insert(QStringLiteral("live.closeNoPosition.BTCUSDT"), true);
    const BlueprintRuntimeMarketSnapshot snapshot = snapshotWithPosition(
        R"({"symbol":"BTC-USDT-SWAP","positionAmt":-3,"avgPrice":50000,"unrealizedPnl":"12.5"})");
    appendLivePositionSnapshotEvent(snapshot, 1000, QStringLiteral("live"), state);
    EXPECT_EQ(state.value(QStringLiteral("position.BTCUSDT.qty")), QCborValue(-3.0));
    EXPECT_EQ(state.value(QStringLiteral("position.BTCUSDT.avgPrice")), QCborValue(50000.0));
    EXPECT_EQ(state.value(QStringLiteral("position.BTCUSDT.openTimeMs")), QCborValue(1000));
    EXPECT_FALSE(state.contains(QStringLiteral("live.closeNoPosition.BTCUSDT")));
    const QCborArray queued = state.value(BlueprintRuntimeEvents::positionQueueKey).toArray();
    ASSERT_EQ(queued.size(), 1);
    EXPECT_EQ(
        BlueprintJson::encode(queued.at(0)),
        R"({"symbol":"BTCUSDT","qty":-3.0,"side":"short","entryPrice":50000.0,"unrealizedPnl":12.5,"timeMs":1000,"_seq":1})");

    // Same position later: a new event (the time differs), the open time stays.
    appendLivePositionSnapshotEvent(snapshot, 2000, QStringLiteral("live"), state);
    EXPECT_EQ(state.value(BlueprintRuntimeEvents::positionQueueKey).toArray().size(), 2);
    EXPECT_EQ(state.value(QStringLiteral("position.BTCUSDT.openTimeMs")), QCborValue(1000));
    // Same time and position: nothing new.
    appendLivePositionSnapshotEvent(snapshot, 2000, QStringLiteral("live"), state);
    EXPECT_EQ(state.value(BlueprintRuntimeEvents::positionQueueKey).toArray().size(), 2);

    // Dust closes the position.
    appendLivePositionSnapshotEvent(snapshotWithPosition(R"({"symbol":"BTCUSDT","size":0.00000005})"), 3000,
                                    QStringLiteral("live"), state);
    EXPECT_EQ(state.value(QStringLiteral("position.BTCUSDT.qty")), QCborValue(0.0));
    EXPECT_EQ(state.value(QStringLiteral("position.BTCUSDT.openTimeMs")), QCborValue(0));
}

TEST(BlueprintRuntimeLivePosition, OtherSymbolsAndModesChangeNothing)
{
    BlueprintRuntimeState state;
    state.insert(QStringLiteral("context.symbol"), QStringLiteral("BTCUSDT"));
    const BlueprintRuntimeState before = state;
    appendLivePositionSnapshotEvent(snapshotWithPosition(R"({"symbol":"ETHUSDT","positionAmt":1})"), 1,
                                    QStringLiteral("live"), state);
    appendLivePositionSnapshotEvent(snapshotWithPosition(R"({"symbol":"BTCUSDT","positionAmt":1})"), 1,
                                    QStringLiteral("paper"), state);
    appendLivePositionSnapshotEvent(BlueprintRuntimeMarketSnapshot{}, 1, QStringLiteral("live"), state);
    EXPECT_EQ(state, before);
}

// Points HOME at a fresh folder for one test and forgets the store's cache.
class PersistentStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_previousHome = qgetenv("HOME");
        qputenv("HOME", m_home.path().toUtf8());
        BlueprintRuntimePersistentStore::clearCache();
    }
    void TearDown() override
    {
        qputenv("HOME", m_previousHome);
        BlueprintRuntimePersistentStore::clearCache();
    }
    QString storePath() const { return m_home.path() + QStringLiteral("/.lumtra/blueprint/persistent_kv.json"); }
    void writeStore(const QByteArray &content) const
    {
        QDir().mkpath(m_home.path() + QStringLiteral("/.lumtra/blueprint"));
        QFile file(storePath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }

    QTemporaryDir m_home;
    QByteArray m_previousHome;
};

TEST_F(PersistentStoreTest, SavesAtomicallyAndReadsBackThroughItsCache)
{
    EXPECT_EQ(BlueprintRuntimePersistentStore::path(), storePath());
    EXPECT_TRUE(BlueprintRuntimePersistentStore::load().isEmpty());
    QCborMap store = BlueprintRuntimePersistentStore::load();
    store.insert(QStringLiteral("bp_1::last_signal"), 2.0);
    store.insert(QStringLiteral("global::n"), 3);
    ASSERT_TRUE(BlueprintRuntimePersistentStore::save(store));
    QFile file(storePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), R"({"bp_1::last_signal":2.0,"global::n":3})");
    BlueprintRuntimePersistentStore::clearCache();
    EXPECT_EQ(BlueprintRuntimePersistentStore::load(), store);
}

TEST_F(PersistentStoreTest, MalformedFileIsMovedAsideNotOverwritten)
{
    for (const QByteArray &content : {QByteArray("{not json"), QByteArray("[1,2]")}) {
        writeStore(content);
        BlueprintRuntimePersistentStore::clearCache();
        ScopedFakeClock clock(1'700'000'000'123 + content.size());
        EXPECT_TRUE(BlueprintRuntimePersistentStore::load().isEmpty());
        const QString aside = m_home.path() + QStringLiteral("/.lumtra/blueprint/persistent_kv.invalid.")
                              + QString::number(1'700'000'000'123 + content.size()) + QStringLiteral(".json");
        QFile moved(aside);
        ASSERT_TRUE(moved.open(QIODevice::ReadOnly)) << aside.toStdString();
        EXPECT_EQ(moved.readAll(), content);
        EXPECT_FALSE(QFile::exists(storePath()));
    }
}

TEST_F(PersistentStoreTest, FailedWriteIsReportedAndKeepsTheCache)
{
    ASSERT_TRUE(BlueprintRuntimePersistentStore::save({{QStringLiteral("k"), 1}}));
    // A folder where the file should be makes every write fail.
    QFile::remove(storePath());
    QDir().mkpath(storePath());
    EXPECT_FALSE(BlueprintRuntimePersistentStore::save({{QStringLiteral("k"), 2}}));
    EXPECT_EQ(BlueprintRuntimePersistentStore::load(), (QCborMap{{QStringLiteral("k"), 1}}));
}

TEST(BlueprintRuntimePersistentStorePath, WithoutHomeTheStoreLiesInTheCurrentFolder)
{
    const QByteArray previous = qgetenv("HOME");
    qputenv("HOME", "   ");
    EXPECT_EQ(BlueprintRuntimePersistentStore::path(),
              QDir::currentPath() + QStringLiteral("/blueprint_persistent_kv.json"));
    qputenv("HOME", previous);
}

TEST(BlueprintRuntimePersistentStoreValues, JsonSafeValuesAndDeepEquality)
{
    QCborMap withIntegerKey;
    withIntegerKey.insert(1, QStringLiteral("x"));
    EXPECT_EQ(BlueprintRuntimePersistentStore::jsonSafeValue(withIntegerKey),
              QCborValue(QCborMap{{QStringLiteral("1"), QStringLiteral("x")}}));
    EXPECT_TRUE(
        BlueprintRuntimePersistentStore::deepEquals(jsonMap(R"({"a":1,"b":[1,2]})"), jsonMap(R"({"a":1,"b":[1,2]})")));
    EXPECT_FALSE(BlueprintRuntimePersistentStore::deepEquals(jsonMap(R"({"a":1,"b":2})"), jsonMap(R"({"b":2,"a":1})")));
    EXPECT_FALSE(BlueprintRuntimePersistentStore::deepEquals(QCborValue(1), QCborValue(1.0)));
}

} // namespace

// A place found at one layout stamp names the same key in the state and in
// any copy at that stamp; a write by place is an insert of that key (the
// copy keeps its value), a new key leaves the others' places as they were,
// and a removal moves the stamp.
TEST(BlueprintRuntimeState, PlacesNameTheirKeysWhileTheLayoutStampStays)
{
    const BlueprintRuntimeStateKey a(QStringLiteral("a")), b(QStringLiteral("b")), c(QStringLiteral("c"));
    BlueprintRuntimeState state;
    EXPECT_EQ(state.layoutStamp(), 0u);
    EXPECT_EQ(state.placeOf(a), -1);
    EXPECT_EQ(state.valueRevisionAt(state.placeOf(a)), 0);
    state.insert(a, 1.0);
    state.insert(b, QCborArray{1, 2});
    const quint64 stamp = state.layoutStamp();
    EXPECT_NE(stamp, 0u);
    const qint32 placeA = state.placeOf(a), placeB = state.placeOf(b);
    EXPECT_EQ(state.valueRevisionAt(placeB), state.valueRevision(b));

    BlueprintRuntimeState copy = state;
    EXPECT_EQ(copy.layoutStamp(), stamp);
    // Written by place: the same as an insert, and only in the state written.
    const qint64 written = state.insertAt(placeB, 2.5);
    EXPECT_EQ(written, state.valueRevision(b));
    EXPECT_EQ(state.value(b), QCborValue(2.5));
    EXPECT_EQ(copy.value(b), QCborValue(QCborArray{1, 2}));
    state.insertAt(placeA, qint64(7));
    EXPECT_TRUE(state.value(a).isInteger());
    state.insertAt(placeA, QCborValue(QStringLiteral("x")));
    EXPECT_EQ(state.value(a), QCborValue(QStringLiteral("x")));
    EXPECT_EQ(copy.value(a), QCborValue(1.0));
    EXPECT_EQ(state.layoutStamp(), stamp);
    BlueprintRuntimeState expected;
    expected.insert(a, QStringLiteral("x"));
    expected.insert(b, 2.5);
    EXPECT_EQ(state.toJson(), expected.toJson());

    // A new key comes last: the stamp moves, the places found before stay.
    state.insert(c, true);
    EXPECT_NE(state.layoutStamp(), stamp);
    EXPECT_EQ(state.placeOf(a), placeA);
    EXPECT_EQ(state.placeOf(b), placeB);
    // A removal moves the stamp and may move a place.
    const quint64 withC = state.layoutStamp();
    state.remove(a);
    EXPECT_NE(state.layoutStamp(), withC);
    EXPECT_EQ(state.placeOf(a), -1);
    EXPECT_EQ(state.value(BlueprintRuntimeStateKey(QStringLiteral("c"))), QCborValue(true));
    EXPECT_EQ(state.valueRevisionAt(state.placeOf(c)), state.valueRevision(c));
}

// A lazy value written over a lazy one, bar after bar as a candle window is:
// the key keeps its place, gets a new stamp, drops what was read out of the
// old value and reads as the new one, while a copy taken before keeps the old.
TEST(BlueprintRuntimeState, ALazyValueWrittenOverALazyOneReadsAsTheNewOne)
{
    const BlueprintRuntimeStateKey key(QStringLiteral("w"));
    int made = 0;
    BlueprintRuntimeState state;
    state.insert(QStringLiteral("a"), 1);
    state.insertLazy(key, std::make_shared<CountedValue>(QCborValue(1), made));
    state.insert(QStringLiteral("z"), true);
    const QStringList keys = state.keys();
    for (int bar = 2; bar < 6; ++bar) {
        SCOPED_TRACE(bar);
        const bool shared = bar % 2 == 0;
        std::optional<BlueprintRuntimeState> copy;
        if (shared)
            copy = state;
        state.setDerived(key, std::make_shared<int>(bar));
        const qint64 stamp = state.valueRevision(key);
        state.insertLazy(key, std::make_shared<CountedValue>(QCborValue(bar), made));
        EXPECT_EQ(state.keys(), keys);
        EXPECT_NE(state.valueRevision(key), stamp);
        EXPECT_EQ(state.derived<int>(key), nullptr);
        EXPECT_EQ(state.value(key), QCborValue(bar));
        if (copy) {
            EXPECT_EQ(copy->value(key), QCborValue(bar - 1));
            EXPECT_EQ(copy->valueRevision(key), stamp);
        }
    }
    // A plain value in between is replaced the same way.
    state.insert(key, 9);
    state.insertLazy(key, std::make_shared<CountedValue>(QCborValue(10), made));
    EXPECT_EQ(state.value(key), QCborValue(10));
    EXPECT_EQ(state.keys(), keys);
}

// Every way of writing a watched value moves the watch stamp, in the state
// and in a copy made after it was watched, and each copy keeps its own; a
// write of a value nobody watches moves none, a write moves the stamps of
// the groups that watch the value alone, and a shared state watches nothing
// (the copy it shares with would not be watched).
TEST(BlueprintRuntimeState, EveryWriteOfAWatchedValueMovesTheWatchStamp)
{
    const BlueprintRuntimeStateKey watchedKey(QStringLiteral("w")), otherKey(QStringLiteral("o"));
    using Write = std::function<void(BlueprintRuntimeState &)>;
    const std::pair<const char *, Write> writes[] = {
        {"insert", [&](BlueprintRuntimeState &s) { s.insert(watchedKey, 2.0); }},
        {"insert of the same bits", [&](BlueprintRuntimeState &s) { s.insert(watchedKey, 1.0); }},
        {"exchange", [&](BlueprintRuntimeState &s) { s.exchange(watchedKey, 3); }},
        {"exchangeDouble", [&](BlueprintRuntimeState &s) { s.exchangeDouble(watchedKey, 4.0); }},
        {"update",
         [&](BlueprintRuntimeState &s) {
             s.update(watchedKey, [](const QCborValue &) { return std::optional<QCborValue>(QCborValue(5)); });
         }},
        {"insertAt", [&](BlueprintRuntimeState &s) { s.insertAt(s.placeOf(watchedKey), QCborValue(6)); }},
        {"insertLazy", [&](BlueprintRuntimeState &s) { s.insertLazy(watchedKey, std::make_shared<MadeOnRead>(7)); }},
        {"a double at its place", [&](BlueprintRuntimeState &s) { s.insertNumberAt(s.placeOf(watchedKey), 6.5); }},
        {"an integer at its place",
         [&](BlueprintRuntimeState &s) { s.insertNumberAt(s.placeOf(watchedKey), qint64(6)); }},
        {"insertLazy over a lazy value",
         [&](BlueprintRuntimeState &s) {
             s.insertLazy(watchedKey, std::make_shared<MadeOnRead>(7));
             const qint64 stamp = s.watchStamp();
             s.insertLazy(watchedKey, std::make_shared<MadeOnRead>(8));
             EXPECT_NE(s.watchStamp(), stamp);
         }},
    };
    for (const bool throughCopy : {false, true})
        for (const auto &[name, write] : writes) {
            SCOPED_TRACE(name);
            SCOPED_TRACE(throughCopy);
            BlueprintRuntimeState state;
            state.insert(watchedKey, 1.0);
            state.insert(otherKey, 1.0);
            const qint64 unwatched = state.watchStamp();
            ASSERT_TRUE(state.watchAt(state.placeOf(watchedKey)));
            const qint64 watched = state.watchStamp();
            EXPECT_NE(watched, unwatched);
            // Watching again what is watched moves nothing.
            ASSERT_TRUE(state.watchAt(state.placeOf(watchedKey)));
            EXPECT_EQ(state.watchStamp(), watched);
            state.insert(otherKey, 2.0);
            state.exchangeDouble(otherKey, 3.0);
            EXPECT_EQ(state.watchStamp(), watched);

            BlueprintRuntimeState copy = state;
            BlueprintRuntimeState &written = throughCopy ? copy : state;
            const BlueprintRuntimeState &left = throughCopy ? state : copy;
            write(written);
            EXPECT_NE(written.watchStamp(), watched);
            EXPECT_EQ(left.watchStamp(), watched);
            EXPECT_EQ(written.layoutStamp(), left.layoutStamp());
        }

    // Each group's stamps move with its own values alone, a value watched by
    // both with either's, in the state and in a copy made after watching.
    using Group = BlueprintRuntimeState::WatchGroup;
    const BlueprintRuntimeStateKey bothKey(QStringLiteral("b"));
    for (const bool throughCopy : {false, true}) {
        SCOPED_TRACE(throughCopy);
        BlueprintRuntimeState grouped;
        grouped.insert(watchedKey, 1.0);
        grouped.insert(otherKey, 1.0);
        grouped.insert(bothKey, 1.0);
        ASSERT_TRUE(grouped.watchAt(grouped.placeOf(watchedKey), Group::runningStats));
        const qint64 statsWatches = grouped.watchesStamp(Group::runningStats);
        ASSERT_TRUE(grouped.watchAt(grouped.placeOf(otherKey), Group::tickKeys));
        EXPECT_EQ(grouped.watchesStamp(Group::runningStats), statsWatches);
        ASSERT_TRUE(grouped.watchAt(grouped.placeOf(bothKey), Group::runningStats));
        ASSERT_TRUE(grouped.watchAt(grouped.placeOf(bothKey), Group::tickKeys));
        BlueprintRuntimeState copy = grouped;
        BlueprintRuntimeState &written = throughCopy ? copy : grouped;
        const auto stamps = [&written] {
            return std::pair(written.watchStamp(Group::runningStats), written.watchStamp(Group::tickKeys));
        };
        auto before = stamps();
        written.insertNumberAt(written.placeOf(watchedKey), 2.0);
        EXPECT_NE(stamps().first, before.first);
        EXPECT_EQ(stamps().second, before.second);
        before = stamps();
        written.insert(otherKey, 2.0);
        EXPECT_EQ(stamps().first, before.first);
        EXPECT_NE(stamps().second, before.second);
        before = stamps();
        written.insert(bothKey, 2.0);
        EXPECT_NE(stamps().first, before.first);
        EXPECT_NE(stamps().second, before.second);
    }

    // Shared: nothing is watched, and the copy's later writes move nothing.
    BlueprintRuntimeState state;
    state.insert(watchedKey, 1.0);
    BlueprintRuntimeState copy = state;
    const qint64 before = state.watchStamp();
    EXPECT_FALSE(state.watchAt(state.placeOf(watchedKey)));
    EXPECT_EQ(state.watchStamp(), before);
    copy.insert(watchedKey, 2.0);
    state.insert(watchedKey, 3.0);
    EXPECT_EQ(state.watchStamp(), before);
    EXPECT_EQ(copy.watchStamp(), before);
    EXPECT_FALSE(state.watchAt(-1));
}

// A value written at its place reads as the same value inserted: a number,
// a truth or a text, over a double, an integer, a text, a list with an
// object read out of it and a value made on first read, each under a new
// stamp and with nothing read out of the value before kept, and no copy
// changed.
TEST(BlueprintRuntimeState, AValueWrittenAtItsPlaceReadsAsTheValueInserted)
{
    const BlueprintRuntimeStateKey key(QStringLiteral("k"));
    using Hold = std::function<void(BlueprintRuntimeState &)>;
    const std::pair<const char *, Hold> held[] = {
        {"a double", [&](BlueprintRuntimeState &s) { s.insert(key, 1.5); }},
        {"an integer", [&](BlueprintRuntimeState &s) { s.insert(key, qint64(9)); }},
        {"a text", [&](BlueprintRuntimeState &s) { s.insert(key, QStringLiteral("held text")); }},
        {"a list read before",
         [&](BlueprintRuntimeState &s) {
             s.insert(key, QCborArray{1, 2});
             s.setDerived(key, std::make_shared<int>(3));
         }},
        {"a value made on first read",
         [&](BlueprintRuntimeState &s) { s.insertLazy(key, std::make_shared<MadeOnRead>(QCborArray{4})); }},
    };
    using Write = std::function<qint64(BlueprintRuntimeState &)>;
    const struct {
        const char *name;
        QCborValue value;
        Write write;
    } writes[] = {
        {"a double", QCborValue(-0.0),
         [&](BlueprintRuntimeState &s) { return s.insertNumberAt(s.placeOf(key), -0.0); }},
        {"an integer", QCborValue(qint64(-3)),
         [&](BlueprintRuntimeState &s) { return s.insertNumberAt(s.placeOf(key), qint64(-3)); }},
        {"a truth", QCborValue(true),
         [&](BlueprintRuntimeState &s) { return s.insertAt(s.placeOf(key), QCborValue(true)); }},
        {"a text", QCborValue(QStringLiteral("new text")),
         [&](BlueprintRuntimeState &s) { return s.insertAt(s.placeOf(key), QCborValue(QStringLiteral("new text"))); }},
    };
    for (const auto &[name, hold] : held)
        for (const auto &write : writes) {
            SCOPED_TRACE(name);
            SCOPED_TRACE(write.name);
            BlueprintRuntimeState state, inserted;
            state.insert(QStringLiteral("a"), 1);
            hold(state);
            inserted = state;
            const BlueprintRuntimeState copy = state;
            const QByteArray before = QCborValue(state.toJson()).toCbor();
            const qint64 stamp = state.valueRevision(key);
            const qint64 written = write.write(state);
            inserted.insert(key, write.value);
            EXPECT_EQ(written, state.valueRevision(key));
            EXPECT_NE(written, stamp);
            EXPECT_EQ(state.derived<int>(key), nullptr);
            const QCborValue *read = state.plainValueAt(state.placeOf(key));
            ASSERT_NE(read, nullptr);
            EXPECT_EQ(read->toCbor(), write.value.toCbor());
            EXPECT_EQ(QCborValue(state.toJson()).toCbor(), QCborValue(inserted.toJson()).toCbor());
            EXPECT_EQ(state.keys(), inserted.keys());
            EXPECT_NE(QCborValue(copy.toJson()).toCbor(), QCborValue(state.toJson()).toCbor());
            EXPECT_EQ(QCborValue(copy.toJson()).toCbor(), before);
        }
}

// Writing a key's own lazy value again in place does what inserting it again
// does (a new stamp, the derived object dropped, a copy left as it was); any
// other value under the key, or none, is left unwritten.
TEST(BlueprintRuntimeState, RewriteLazyWritesTheHeldValueAgainInPlace)
{
    const BlueprintRuntimeStateKey key(u"w"_s);
    int made = 0;
    const auto held = std::make_shared<CountedValue>(QCborValue(7), made);
    const auto other = std::make_shared<CountedValue>(QCborValue(8), made);
    struct Case {
        const char *name;
        std::function<void(BlueprintRuntimeState &)> setUp;
        bool rewritten;
    };
    const std::vector<Case> cases{
        {"held", [&](BlueprintRuntimeState &s) { s.insertLazy(key, held); }, true},
        {"held after other keys",
         [&](BlueprintRuntimeState &s) {
             s.insertLazy(key, held);
             s.insert(u"z"_s, 1);
         },
         true},
        {"another lazy value", [&](BlueprintRuntimeState &s) { s.insertLazy(key, other); }, false},
        {"a plain value", [&](BlueprintRuntimeState &s) { s.insert(key, 7); }, false},
        {"absent", [](BlueprintRuntimeState &s) { s.insert(u"z"_s, 1); }, false},
    };
    for (const Case &c : cases) {
        for (const bool shared : {false, true}) {
            BlueprintRuntimeState state;
            state.insert(u"a"_s, 1);
            c.setUp(state);
            state.setDerived(key, std::make_shared<int>(3));
            const std::optional<BlueprintRuntimeState> copy = shared ? std::optional(state) : std::nullopt;
            const qint64 stamp = state.valueRevision(key);
            BlueprintRuntimeState inserted = state;
            EXPECT_EQ(state.rewriteLazy(key, held.get()), c.rewritten) << c.name << shared;
            if (c.rewritten)
                inserted.insertLazy(key, held);
            EXPECT_EQ(state.keys(), inserted.keys()) << c.name << shared;
            EXPECT_EQ(state, inserted) << c.name << shared;
            EXPECT_EQ(state.valueRevision(key) != stamp, c.rewritten) << c.name << shared;
            if (!state.contains(key))
                continue;
            EXPECT_EQ(state.derived<int>(key) == nullptr, c.rewritten) << c.name << shared;
            if (copy) {
                EXPECT_EQ(copy->valueRevision(key), stamp) << c.name;
                EXPECT_NE(copy->derived<int>(key), nullptr) << c.name;
            }
        }
    }
    EXPECT_FALSE(BlueprintRuntimeState().rewriteLazy(key, held.get()));
}

// Threads writing states at once never give the same stamp twice: plain and
// number writes, writes into copies, keys added and removed and caches set,
// each thread taking more stamps than one block holds.
TEST(BlueprintRuntimeState, StampsStayUniqueAcrossThreadsWritingAtOnce)
{
    constexpr int threads = 4, rounds = 3000;
    std::vector<std::vector<qint64>> stamps(threads);
    std::atomic<int> ready{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
            std::vector<qint64> &seen = stamps[size_t(t)];
            ready.fetch_add(1);
            while (ready.load() < threads)
                std::this_thread::yield();
            BlueprintRuntimeState state;
            const BlueprintRuntimeStateKey number(QStringLiteral("n"));
            state.insert(number, 0.0);
            seen.push_back(state.valueRevision(number));
            for (int i = 0; i < rounds; ++i) {
                const BlueprintRuntimeStateKey key(QStringLiteral("k%1").arg(i % 7));
                state.insert(key, i);
                seen.push_back(state.valueRevision(key));
                seen.push_back(state.insertNumberAt(state.placeOf(number), double(i)));
                BlueprintRuntimeState copy = state;
                copy.insert(key, QCborValue(QStringLiteral("c")));
                seen.push_back(copy.valueRevision(key));
                state.setCache(key, std::make_shared<int>(i));
                seen.push_back(state.cachesRevision());
                if (i % 7 == 6) {
                    state.remove(key);
                    seen.push_back(state.keysRevision());
                }
            }
        });
    for (std::thread &worker : workers)
        worker.join();
    std::vector<qint64> all;
    for (const std::vector<qint64> &seen : stamps)
        all.insert(all.end(), seen.begin(), seen.end());
    ASSERT_GT(all.size(), size_t(threads) * 4096);
    EXPECT_TRUE(std::all_of(all.begin(), all.end(), [](qint64 stamp) { return stamp > 0; }));
    std::sort(all.begin(), all.end());
    const auto twice = std::adjacent_find(all.begin(), all.end());
    EXPECT_TRUE(twice == all.end()) << "stamp given twice: " << *twice;
}

// A reader that keeps what it read out of a value by the value's stamp, per
// thread, is given a state written on another thread in the same steps as
// the one it read before: it reads the new value, not the kept one.
TEST(BlueprintRuntimeState, AMemoKeptByStampReadsAStateWrittenOnAnotherThread)
{
    const QString symbol = QStringLiteral("BTCUSDT");
    const auto seeded = [&](double last) {
        BlueprintRuntimeState state;
        state.insert(QStringLiteral("backtest.series.") + symbol, QCborArray{1.0, 2.0, last});
        state.insert(BlueprintRuntimeStateNames::backtestIndex, 2);
        return state;
    };
    std::optional<double> before, after;
    std::thread reader([&] {
        BlueprintRuntimeState own = seeded(3.0);
        before = BlueprintRuntimeValues::resolveBacktestOrMockPrice(0, QStringLiteral("backtest"), own, symbol);
        BlueprintRuntimeState other;
        std::thread([&] { other = seeded(9.0); }).join();
        after = BlueprintRuntimeValues::resolveBacktestOrMockPrice(0, QStringLiteral("backtest"), other, symbol);
    });
    reader.join();
    EXPECT_EQ(before, std::optional<double>(3.0));
    EXPECT_EQ(after, std::optional<double>(9.0));
}
