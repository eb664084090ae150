#include "strategy/mounts/blueprint_trade_mount_service.h"

#include "core/i18n/translation.h"
#include "core/shell/log_service.h"
#include "framework/service_locator.h"

#include "strategy/model/blueprint_json.h"
#include "tests/strategy/blueprint_test_support.h"
#include "tests/support/debug_capture.h"
#include "tests/support/task_runner.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <csignal>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using testing_support::runTask;

namespace {

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

BlueprintTradeMount mountNamed(const QString &id)
{
    BlueprintTradeMount mount;
    mount.id = id;
    mount.blueprintId = QStringLiteral("bp_1");
    mount.symbol = QStringLiteral("BTCUSDT");
    return mount;
}

struct StoreFixture : ::testing::Test {
    ScopedFakeClock clock;
    QTemporaryDir dir;
    QString file() const { return dir.filePath(QStringLiteral("mounts.json")); }
    QStringList invalidCopies() const
    {
        return QDir(dir.path()).entryList({QStringLiteral("mounts.invalid.*.json")}, QDir::Files);
    }
};

} // namespace

TEST(TradeMountRecord, LeverageTable)
{
    struct Case {
        const char *riskConfig;
        int leverage;
    } cases[] = {{"{}", 10},
                 {R"({"leverage": "20"})", 20},
                 {R"({"leverage": 12.6})", 13},
                 {R"({"leverage": "12.5"})", 10},
                 {R"({"leverage": 0})", 1},
                 {R"({"leverage": 300})", 125},
                 {R"({"lever": 7})", 7}};
    for (const Case &c : cases) {
        BlueprintTradeMount mount;
        mount.riskConfig = jsonMap(c.riskConfig);
        EXPECT_EQ(mount.leverage(), c.leverage) << c.riskConfig;
    }
}

TEST(TradeMountRecord, LenientReading)
{
    const BlueprintTradeMount mount = BlueprintTradeMount::fromJson(jsonMap(R"({
        "id": "m1", "accountKey": "  k ", "symbol": "btc-usdt", "blueprintVersion": "v2.0.1",
        "marketType": "SPOT", "runtimeMode": "Live", "status": "RUNNING ",
        "createdAtMs": 1.9, "updatedAtMs": "1.5", "startedAtMs": null})"));
    EXPECT_EQ(mount.accountKey, QStringLiteral("k"));
    EXPECT_EQ(mount.symbol, QStringLiteral("BTCUSDT"));
    EXPECT_EQ(mount.blueprintVersion, QStringLiteral("2.0.1"));
    EXPECT_EQ(mount.marketType, BlueprintTradeMountMarketType::spot);
    EXPECT_EQ(mount.runtimeMode, BlueprintTradeMountRuntimeMode::live);
    EXPECT_EQ(mount.status, BlueprintTradeMountStatus::running);
    EXPECT_EQ(mount.createdAtMs, 1);
    EXPECT_EQ(mount.updatedAtMs, 0);
    EXPECT_FALSE(mount.startedAtMs.has_value());
    // A live mount is confirmed only by its stored flag.
    EXPECT_FALSE(mount.liveConfirmed());

    const BlueprintTradeMount other = BlueprintTradeMount::fromJson(jsonMap(
        R"({"id": "m2", "blueprintVersion": "beta", "status": "started", "riskConfig": {"liveConfirmed": true}})"));
    EXPECT_EQ(other.blueprintVersion, QStringLiteral("0.1.0"));
    EXPECT_EQ(other.status, BlueprintTradeMountStatus::stopped);
    EXPECT_EQ(other.marketType, BlueprintTradeMountMarketType::futures);
    EXPECT_EQ(other.runtimeMode, BlueprintTradeMountRuntimeMode::paper);
    EXPECT_TRUE(other.liveConfirmed());
    EXPECT_EQ(BlueprintTradeMount::fromJson(other.toJson()), other);
}

TEST_F(StoreFixture, FileFormatAndOrderOfWrites)
{
    BlueprintTradeMountService store(dir.path());
    runTask(store.upsert(mountNamed(QStringLiteral("a"))));
    runTask(store.upsert(mountNamed(QStringLiteral("b"))));
    const QByteArray text = readFile(file());
    EXPECT_TRUE(text.startsWith("{\n  \"schema\": \"lumtra-blueprint-trade-mounts-v1\",\n  \"updatedAtMs\": "))
        << text.left(120).toStdString();
    const QCborMap root = BlueprintJson::decode(text).toMap();
    EXPECT_EQ(root.keys().size(), 3);
    ASSERT_EQ(root.value(QStringLiteral("mounts")).toArray().size(), 2);
    EXPECT_EQ(root.value(QStringLiteral("mounts")).toArray().at(1).toMap().value(QStringLiteral("id")).toString(),
              QStringLiteral("b"));
    EXPECT_TRUE(
        root.value(QStringLiteral("mounts")).toArray().at(0).toMap().value(QStringLiteral("stoppedAtMs")).isNull());

    BlueprintTradeMountService reread(dir.path());
    runTask(reread.load());
    ASSERT_EQ(reread.mounts().value().size(), 2);
    EXPECT_EQ(reread.mounts().value().at(0), store.mounts().value().at(0));
}

TEST_F(StoreFixture, StatusChangesAndRemovals)
{
    BlueprintTradeMountService store(dir.path());
    runTask(store.upsert(mountNamed(QStringLiteral("a"))));
    runTask(store.updateStatus(QStringLiteral("a"), BlueprintTradeMountStatus::running));
    const qint64 started = *store.mounts().value().at(0).startedAtMs;
    clock.clock().advance(std::chrono::seconds(1));
    runTask(store.updateStatus(QStringLiteral("a"), BlueprintTradeMountStatus::error,
                               {.lastError = QStringLiteral("boom")}));
    BlueprintTradeMount stored = store.mounts().value().at(0);
    EXPECT_EQ(stored.startedAtMs, started);
    EXPECT_EQ(stored.stoppedAtMs, started + 1000);
    EXPECT_EQ(stored.lastError, QStringLiteral("boom"));
    runTask(store.updateStatus(QStringLiteral("a"), BlueprintTradeMountStatus::paused));
    EXPECT_EQ(store.mounts().value().at(0).stoppedAtMs, started + 1000);

    // An unknown id writes nothing; removing one still rewrites the file.
    QFile::remove(file());
    runTask(store.updateStatus(QStringLiteral("zz"), BlueprintTradeMountStatus::running));
    EXPECT_FALSE(QFile::exists(file()));
    runTask(store.remove(QStringLiteral("zz")));
    EXPECT_TRUE(QFile::exists(file()));
}

// A new mount and a removed one each write one runtime-log line; a status
// change of a mount, or removing an unknown id, writes none.
TEST_F(StoreFixture, MountsAndUnmountsAreLoggedOnce)
{
    Translation::ensureRegistered();
    Translation::setCurrentLocale(QStringLiteral("en_US"));
    auto &logs = ServiceLocator::instance().put<LogService>(std::make_unique<LogService>());
    runTask(logs.init());
    logs.clearRuntimeLogs();
    BlueprintTradeMountService store(dir.path());
    BlueprintTradeMount mount = mountNamed(QStringLiteral("a"));
    mount.blueprintName = QStringLiteral("Grid");
    mount.accountName = QStringLiteral("Main");
    mount.accountPlatform = QStringLiteral("Binance");
    runTask(store.upsert(mount));
    runTask(store.upsert(mount.copyWith({.lastError = QStringLiteral("late")})));
    runTask(store.updateStatus(QStringLiteral("a"), BlueprintTradeMountStatus::running));
    runTask(store.remove(QStringLiteral("zz")));
    runTask(store.remove(QStringLiteral("a")));
    QStringList lines;
    for (const RuntimeLogEntry &entry : logs.runtimeLogs())
        lines << entry.source + QStringLiteral(": ") + entry.message;
    EXPECT_EQ(lines, (QStringList{"Binance: Blueprint mounted: Grid on BTCUSDT (Main)",
                                  "Binance: Blueprint unmounted: Grid from BTCUSDT (Main)"}));
    ServiceLocator::instance().remove<LogService>();
}

TEST_F(StoreFixture, UnreadableRecordsAreSkippedAndKeptAside)
{
    const QByteArray original = R"({"mounts": [{"id": "good"}, {"id": "bad", "riskConfig": []}, 7, {"id": "  "}]})";
    writeFile(file(), original);
    DebugCapture debug;
    BlueprintTradeMountService store(dir.path());
    runTask(store.load());
    ASSERT_EQ(store.mounts().value().size(), 1);
    EXPECT_EQ(store.mounts().value().at(0).id, QStringLiteral("good"));
    EXPECT_TRUE(debug.contains(QStringLiteral("加载蓝图挂载实例失败: ")));
    EXPECT_TRUE(invalidCopies().isEmpty());

    runTask(store.upsert(mountNamed(QStringLiteral("new"))));
    ASSERT_EQ(invalidCopies().size(), 1);
    EXPECT_EQ(readFile(dir.filePath(invalidCopies().first())), original);
    // Kept once, not at every write.
    runTask(store.upsert(mountNamed(QStringLiteral("newer"))));
    EXPECT_EQ(invalidCopies().size(), 1);
}

TEST_F(StoreFixture, BareArraysNullListsAndText)
{
    struct Case {
        const char *text;
        int count;
        bool keptAside;
    } cases[] = {{R"([{"id": "x"}, {"id": "y"}])", 2, false},
                 {R"({"mounts": null})", 0, false},
                 {"not json", 0, true},
                 {"   ", 0, false}};
    for (const Case &c : cases) {
        QTemporaryDir folder;
        writeFile(folder.filePath(QStringLiteral("mounts.json")), c.text);
        BlueprintTradeMountService store(folder.path());
        runTask(store.load());
        EXPECT_EQ(store.mounts().value().size(), c.count) << c.text;
        runTask(store.remove(QStringLiteral("none")));
        EXPECT_EQ(QDir(folder.path()).entryList({QStringLiteral("mounts.invalid.*")}).size(), c.keptAside ? 1 : 0)
            << c.text;
    }
}

TEST_F(StoreFixture, SceneOnlyChangesAreCoalesced)
{
    BlueprintTradeMountService store(dir.path());
    runTask(store.upsert(mountNamed(QStringLiteral("a"))));
    const QByteArray first = readFile(file());
    const QCborMap scene = jsonMap(R"({"layers": [{"id": "l"}]})");
    runTask(store.updateChartVisualScene(scene, QStringLiteral("a")));
    EXPECT_EQ(store.mounts().value().at(0).chartVisualScene, scene); // observers see it at once
    EXPECT_EQ(readFile(file()), first);                              // the file waits
    clock.clock().advance(std::chrono::milliseconds(BlueprintTradeMountService::kSceneWriteIntervalMs - 1));
    EXPECT_EQ(readFile(file()), first);
    clock.clock().advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(testing_support::waitUntil([&] { return readFile(file()) != first; }));
    const QByteArray second = readFile(file());
    // Unchanged scenes write nothing at all.
    runTask(store.updateChartVisualScene(scene, QStringLiteral("a")));
    clock.clock().advance(std::chrono::seconds(10));
    testing_support::waitUntil([] { return false; }, std::chrono::milliseconds(30));
    EXPECT_EQ(readFile(file()), second);
}

// Ticks that come faster than the write interval (a wake, hot updates, many
// mounts) reach the file once, with the newest scene.
TEST_F(StoreFixture, ABurstOfSceneChangesWritesOnce)
{
    BlueprintTradeMountService store(dir.path());
    runTask(store.upsert(mountNamed(QStringLiteral("a"))));
    runTask(store.upsert(mountNamed(QStringLiteral("b"))));
    const qint64 lastWrite = clock.clock().nowMs();
    const QByteArray before = readFile(file());
    for (int tick = 1; tick <= 10; ++tick) {
        const QCborMap scene = jsonMap(QStringLiteral(R"({"layers": [{"id": "l%1"}]})").arg(tick).toUtf8().constData());
        runTask(store.updateChartVisualScene(scene, tick % 2 ? QStringLiteral("a") : QStringLiteral("b")));
        clock.clock().advance(std::chrono::milliseconds(90));
        EXPECT_EQ(readFile(file()), before) << "tick " << tick;
    }
    clock.clock().advance(std::chrono::milliseconds(BlueprintTradeMountService::kSceneWriteIntervalMs - 900));
    ASSERT_TRUE(testing_support::waitUntil([&] { return readFile(file()) != before; }));
    const QByteArray written = readFile(file());
    const QCborMap root = BlueprintJson::decode(written).toMap();
    // One write, when the interval since the last one ran out, with both newest scenes.
    EXPECT_EQ(root.value(QStringLiteral("updatedAtMs")).toInteger(),
              lastWrite + BlueprintTradeMountService::kSceneWriteIntervalMs);
    const QCborArray mounts = root.value(QStringLiteral("mounts")).toArray();
    ASSERT_EQ(mounts.size(), 2);
    EXPECT_EQ(mounts.at(0).toMap().value(QStringLiteral("chartVisualScene")).toMap(),
              jsonMap(R"({"layers": [{"id": "l9"}]})"));
    EXPECT_EQ(mounts.at(1).toMap().value(QStringLiteral("chartVisualScene")).toMap(),
              jsonMap(R"({"layers": [{"id": "l10"}]})"));
    clock.clock().advance(std::chrono::seconds(10));
    testing_support::waitUntil([] { return false; }, std::chrono::milliseconds(30));
    EXPECT_EQ(readFile(file()), written);
}

// A scene still waiting for its coalesced write reaches the file when the
// application quits or the store closes, without waiting for the interval.
TEST_F(StoreFixture, QuitAndCloseWriteThePendingScene)
{
    for (const bool quit : {true, false}) {
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("mounts.json"));
        BlueprintTradeMountService store(folder.path());
        runTask(store.upsert(mountNamed(QStringLiteral("a"))));
        const QCborMap scene = jsonMap(R"({"layers": [{"id": "last"}]})");
        runTask(store.updateChartVisualScene(scene, QStringLiteral("a")));
        const QByteArray before = readFile(path);
        if (quit) {
            QTimer::singleShot(0, QCoreApplication::instance(), &QCoreApplication::quit);
            QCoreApplication::exec(); // emits aboutToQuit on its way out
        } else {
            store.onClose();
        }
        const QByteArray after = readFile(path); // the clock stood still: the interval never ran out
        ASSERT_NE(after, before) << (quit ? "quit" : "close");
        const QCborArray mounts = BlueprintJson::decode(after).toMap().value(QStringLiteral("mounts")).toArray();
        ASSERT_EQ(mounts.size(), 1);
        EXPECT_EQ(mounts.at(0).toMap().value(QStringLiteral("chartVisualScene")).toMap(), scene);
    }
}

// A kill -9 in the middle of any write leaves the old or the new file whole.
TEST_F(StoreFixture, SigkillDuringWritesLeavesAReadableFile)
{
    for (int round = 0; round < 12; ++round) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            BlueprintTradeMountService store(dir.path());
            for (int i = 0;; ++i) {
                BlueprintTradeMount mount = mountNamed(QStringLiteral("m%1").arg(i % 50));
                mount.chartVisualScene = jsonMap(R"({"layers": [{"id": "l", "nodes": [{"kind": "plot"}]}]})");
                runTask(store.upsert(mount));
            }
        }
        // The kill lands at a different point of the write loop each round.
        std::this_thread::sleep_for(std::chrono::milliseconds(3 + round * 4));
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status));
        const QByteArray text = readFile(file());
        if (text.isEmpty())
            continue; // killed before the first write finished
        const QCborValue root = BlueprintJson::decode(text);
        ASSERT_TRUE(root.isMap()) << "round " << round;
        EXPECT_TRUE(root.toMap().value(QStringLiteral("mounts")).isArray());
        BlueprintTradeMountService reader(dir.path());
        runTask(reader.load());
        EXPECT_FALSE(reader.mounts().value().isEmpty());
    }
}
