#include "strategy/editor/blueprint_controller.h"
#include "strategy/editor/blueprint_extension_hosts.h"

#include "core/orders/service/account_cache.h"
#include "framework/async.h"
#include "strategy/codec/blueprint_file_codec_service.h"
#include "strategy/model/blueprint_json.h"
#include "strategy/templates/blueprint_template_library.h"
#include "tests/strategy/runtime_test_support.h"
#include "tests/support/task_runner.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <csignal>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using testing_support::runTask;

namespace {

class ScriptedDialog final : public BlueprintFileDialog {
public:
    std::optional<QString> openPath;
    std::optional<QString> savePath;
    QString suggested;
    QCoro::Task<std::optional<QString>> saveFile(QString suggestedName, BlueprintFileTypeGroup) override
    {
        suggested = suggestedName;
        co_return savePath;
    }
    QCoro::Task<std::optional<QString>> openFile(BlueprintFileTypeGroup) override { co_return openPath; }
};

class RecordingPresenter final : public BlueprintEditorPresenter {
public:
    QStringList alerts;
    void showLoading(const QString &) override {}
    void hideLoading() override {}
    void alert(AlertLevel, const QString &message) override { alerts << message; }
};

void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

BlueprintDocument named(const QString &id, const QString &name = QStringLiteral("Doc"))
{
    return BlueprintDocument(id, name, QStringLiteral("1.0.0"), 1, {}, {}, {});
}

struct ControllerFixture : ::testing::Test {
    ScopedFakeClock clock;
    QTemporaryDir data;
    std::shared_ptr<ScriptedDialog> dialog = std::make_shared<ScriptedDialog>();
    std::shared_ptr<RecordingPresenter> presenter = std::make_shared<RecordingPresenter>();
    std::unique_ptr<BlueprintTradeMountService> mounts;
    std::unique_ptr<BlueprintLiveRuntimeManager> runtime;
    std::unique_ptr<BlueprintController> controller;

    QString blueprintDir() const { return data.filePath(QStringLiteral("blueprint")); }

    void SetUp() override { useEnglishTexts(); }
    void TearDown() override
    {
        controller.reset();
        runtime.reset();
        mounts.reset();
        ServiceLocator::instance().reset();
    }

    void start()
    {
        mounts = std::make_unique<BlueprintTradeMountService>(blueprintDir());
        runtime = std::make_unique<BlueprintLiveRuntimeManager>(
            *mounts, BlueprintLiveRuntimeManager::Options{.marketSource = std::make_shared<FixedPriceSource>()});
        controller = std::make_unique<BlueprintController>(*runtime, *mounts,
                                                           BlueprintController::Options{.dataFolder = data.path(),
                                                                                        .fileDialog = dialog,
                                                                                        .presenter = presenter});
        runTask(controller->ensureBlueprintWorkspaceLoaded());
    }
};

} // namespace

TEST(BlueprintWorkspaceFiles, NamesStayInsideTheirFolder)
{
    EXPECT_EQ(BlueprintWorkspaceFiles::sanitizeName(QStringLiteral("../x")), QStringLiteral(".._x"));
    EXPECT_EQ(BlueprintWorkspaceFiles::sanitizeName(QStringLiteral("..")), QStringLiteral("_"));
    EXPECT_EQ(BlueprintWorkspaceFiles::sanitizeName(QStringLiteral("a b/c\\d")), QStringLiteral("a_b_c_d"));
    EXPECT_EQ(BlueprintWorkspaceFiles::uniqueId(QStringLiteral("a b"),
                                                {QStringLiteral("a_b"), QStringLiteral("a_b_2")}),
              QStringLiteral("a_b_3"));
    QTemporaryDir dir;
    EXPECT_TRUE(BlueprintWorkspaceFiles::pathInside(dir.path(), QStringLiteral("../x.blueprint")).isEmpty());
    EXPECT_TRUE(BlueprintWorkspaceFiles::pathInside(dir.path(), QStringLiteral("sub/x.blueprint")).isEmpty());
    EXPECT_EQ(BlueprintWorkspaceFiles::pathInside(dir.path(), QStringLiteral(".._x.blueprint")),
              QDir(dir.path()).filePath(QStringLiteral(".._x.blueprint")));
}

// At start-up the workspace waits for the first frame: a caller that asks
// before it (the home page's resource tree, a create) waits with it, and the
// running mounts restore once it has loaded.
TEST_F(ControllerFixture, LoadingAfterTheFirstFrameKeepsEarlyCallersWaiting)
{
    BlueprintDocument document;
    for (const BlueprintTemplate &entry : BlueprintTemplateLibrary::builtIns())
        if (entry.id == u"tpl_simple_trend_trading")
            document = entry.build();
    writeFile(blueprintDir() + "/trend.blueprint", document.encode());
    mounts = std::make_unique<BlueprintTradeMountService>(blueprintDir());
    BlueprintTradeMount running;
    running.id = QStringLiteral("restored");
    running.blueprintId = document.id();
    running.symbol = QStringLiteral("BTCUSDT");
    running.runtimeMode = BlueprintTradeMountRuntimeMode::paper;
    running.status = BlueprintTradeMountStatus::running;
    runTask(mounts->upsert(running));
    runtime = std::make_unique<BlueprintLiveRuntimeManager>(*mounts,
                                                            BlueprintLiveRuntimeManager::Options{
                                                                .marketSource = std::make_shared<FixedPriceSource>()});
    auto editor = std::make_unique<BlueprintController>(*runtime, *mounts,
                                                        BlueprintController::Options{.dataFolder = data.path(),
                                                                                     .fileDialog = dialog});
    editor->loadAfterFirstFrame();
    BlueprintController &put = ServiceLocator::instance().put<BlueprintController>(std::move(editor));

    bool earlyCallerDone = false;
    runDetached([](BlueprintController &target, bool *done) -> QCoro::Task<> {
        co_await target.ensureBlueprintWorkspaceLoaded();
        *done = true;
    }(put, &earlyCallerDone));
    testing_support::waitUntil([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_FALSE(earlyCallerDone);
    EXPECT_TRUE(put.files().blueprints().value().isEmpty());
    EXPECT_FALSE(runtime->isRunning(running.id));

    ServiceLocator::instance().notifyFrameDrawn();
    ASSERT_TRUE(testing_support::waitUntil([&] { return earlyCallerDone; }));
    ASSERT_EQ(put.files().blueprints().value().size(), 1); // already there when the early caller resumes
    ASSERT_TRUE(testing_support::waitUntil([&] { return runtime->isRunning(running.id); }));
    runTask(runtime->stopMount(running.id, {.persist = false}));
    ServiceLocator::instance().reset();
}

// Closed before any frame was drawn (a start-up cut short): the load waiting
// for the frame ends with the editor, and so do the callers that waited with
// it, without touching the gone editor.
TEST_F(ControllerFixture, ALoadWaitingForTheFirstFrameEndsWithTheEditor)
{
    mounts = std::make_unique<BlueprintTradeMountService>(blueprintDir());
    runtime = std::make_unique<BlueprintLiveRuntimeManager>(*mounts,
                                                            BlueprintLiveRuntimeManager::Options{
                                                                .marketSource = std::make_shared<FixedPriceSource>()});
    auto editor = std::make_unique<BlueprintController>(*runtime, *mounts,
                                                        BlueprintController::Options{.dataFolder = data.path(),
                                                                                     .fileDialog = dialog});
    editor->loadAfterFirstFrame();
    BlueprintController &put = ServiceLocator::instance().put<BlueprintController>(std::move(editor));
    bool earlyCallerDone = false;
    std::optional<std::optional<BlueprintDocument>> created;
    runDetached([](BlueprintController &target, bool *done) -> QCoro::Task<> {
        co_await target.ensureBlueprintWorkspaceLoaded();
        *done = true;
    }(put, &earlyCallerDone));
    runDetached([](BlueprintController &target, auto *result) -> QCoro::Task<> {
        *result = co_await target.files().createBlueprint(QStringLiteral("early"));
    }(put, &created));
    EXPECT_FALSE(earlyCallerDone);
    EXPECT_FALSE(created);

    ServiceLocator::instance().reset();
    EXPECT_TRUE(earlyCallerDone);
    ASSERT_TRUE(created);
    EXPECT_FALSE(*created);
    EXPECT_TRUE(QDir(blueprintDir()).entryList({QStringLiteral("*.blueprint")}, QDir::Files).isEmpty());
}

TEST_F(ControllerFixture, LoadsLocalMarketAndNewestTemplates)
{
    writeFile(blueprintDir() + "/local.blueprint", named(QStringLiteral("local")).encode());
    writeFile(blueprintDir() + "/market/installed.blueprint", named(QStringLiteral("installed")).encode());
    writeFile(blueprintDir() + "/broken.blueprint", "{ not json");
    BlueprintFileCodecService codec;
    QCborMap meta;
    meta.insert(QStringLiteral("template"), QStringLiteral("grid"));
    writeFile(blueprintDir() + "/template/grid_v1.json",
              codec.encodePackage(named(QStringLiteral("t1"), QStringLiteral("Old grid")).copyWith({.metadata = meta}),
                                  BlueprintFileCodecService::PackageForm::json));
    writeFile(blueprintDir() + "/template/grid_v2.json",
              codec.encodePackage(named(QStringLiteral("t2"), QStringLiteral("New grid")).copyWith({.metadata = meta}),
                                  BlueprintFileCodecService::PackageForm::json));
    // The older name is the newer file: file time decides, not the name.
    QFile older(blueprintDir() + "/template/grid_v2.json");
    ASSERT_TRUE(older.open(QIODevice::ReadWrite));
    older.setFileTime(QDateTime::currentDateTime().addDays(-1), QFileDevice::FileModificationTime);
    older.close();
    start();
    ASSERT_EQ(controller->files().blueprints().value().size(), 2);
    EXPECT_EQ(controller->files().localBlueprints().size(), 1);
    EXPECT_EQ(controller->files().marketBlueprints().first().id(), QStringLiteral("installed"));
    EXPECT_TRUE(controller->canExportBlueprint(QStringLiteral("local")));
    EXPECT_FALSE(controller->canExportBlueprint(QStringLiteral("installed")));
    ASSERT_EQ(controller->files().templateItems().value().size(), 1);
    EXPECT_EQ(controller->files().templateItems().value().first().name(), QStringLiteral("Old grid"));
}

TEST_F(ControllerFixture, CreateRenameAndDeleteWithTheirFiles)
{
    start();
    const auto created = runTask(controller->files().createBlueprint(QStringLiteral("  Mine ")));
    ASSERT_TRUE(created);
    EXPECT_EQ(created->id(), QStringLiteral("bp_%1").arg(clock.clock().nowMs()));
    EXPECT_EQ(controller->documents().activeBlueprintId(), created->id());
    const QString file = blueprintDir() + "/" + created->id() + ".blueprint";
    ASSERT_TRUE(QFile::exists(file));
    runTask(controller->renameBlueprint(created->id(), QStringLiteral(" Renamed ")));
    EXPECT_EQ(controller->blueprintDisplayName(*controller->files().blueprintById(created->id())),
              QStringLiteral("Renamed"));
    ASSERT_TRUE(testing_support::waitUntil([&] {
        QFile in(file);
        return in.open(QIODevice::ReadOnly) && in.readAll().contains("Renamed");
    }));
    runTask(controller->files().deleteBlueprintAndFiles(created->id()));
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_FALSE(controller->files().blueprintById(created->id()));
    EXPECT_TRUE(controller->documents().activeBlueprintId().isEmpty());
}

TEST_F(ControllerFixture, ImportKeepsIdsSafeAndUnique)
{
    start();
    BlueprintFileCodecService codec;
    struct Case {
        QString id;
        QString expected;
    } cases[] = {{QString(), QStringLiteral("bp_%1").arg(clock.clock().nowMs())},
                 {QStringLiteral("../x"), QStringLiteral(".._x")},
                 {QStringLiteral("../x"), QStringLiteral(".._x_2")}};
    for (const Case &c : cases) {
        const QString package = data.filePath(QStringLiteral("in.json"));
        writeFile(package, codec.encodePackage(named(c.id), BlueprintFileCodecService::PackageForm::json));
        dialog->openPath = package;
        runTask(controller->importBlueprint());
        EXPECT_EQ(controller->documents().activeBlueprintId(), c.expected);
        EXPECT_TRUE(QFile::exists(blueprintDir() + "/" + c.expected + ".blueprint")) << c.expected.toStdString();
    }
    EXPECT_FALSE(QFile::exists(data.filePath(QStringLiteral("x.blueprint"))));
    EXPECT_EQ(presenter->alerts.count(QStringLiteral("Blueprint imported successfully")), 3);

    dialog->openPath = data.filePath(QStringLiteral("missing.json"));
    runTask(controller->importBlueprint());
    EXPECT_TRUE(presenter->alerts.last().startsWith(QStringLiteral("Import failed: ")));

    dialog->savePath = data.filePath(QStringLiteral("out.json"));
    runTask(controller->exportBlueprint(QStringLiteral(".._x")));
    EXPECT_TRUE(QFile::exists(data.filePath(QStringLiteral("out.json"))));
    EXPECT_EQ(presenter->alerts.last(), QStringLiteral("Blueprint exported"));
}

TEST_F(ControllerFixture, EditsAreUndoableCoalescedAndLimited)
{
    start();
    const auto created = runTask(controller->files().createBlueprint(QStringLiteral("Edit")));
    ASSERT_TRUE(created);
    ASSERT_TRUE(controller->documents().addNodeFromSchema(QStringLiteral("event.on_bar"), {10, 20}));
    ASSERT_TRUE(controller->documents().addNodeFromSchema(QStringLiteral("indicator.sma"), {200, 20}));
    const QString sma = controller->documents().activeDocument()->nodes().at(1).id();
    for (int period : {5, 6, 7})
        ASSERT_TRUE(controller->documents().updateNodeParamValue(QStringLiteral("period"), sma, period));
    // The keystroke burst reaches the file once, with the newest content.
    const QString file = blueprintDir() + "/" + created->id() + ".blueprint";
    ASSERT_TRUE(testing_support::waitUntil([&] {
        QFile in(file);
        return in.open(QIODevice::ReadOnly) && BlueprintDocument::decode(in.readAll()).nodes().size() == 2;
    }));
    QFile in(file);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    EXPECT_EQ(
        BlueprintDocument::decode(in.readAll()).nodes().at(1).params().value(QStringLiteral("period")).toInteger(), 7);

    EXPECT_TRUE(controller->documents().undoGraphEdit());
    EXPECT_EQ(
        controller->documents().activeDocument()->nodes().at(1).params().value(QStringLiteral("period")).toInteger(),
        6);
    EXPECT_TRUE(controller->documents().redoGraphEdit());
    EXPECT_EQ(
        controller->documents().activeDocument()->nodes().at(1).params().value(QStringLiteral("period")).toInteger(),
        7);

    controller->canvas().zoomCanvasAt({100, 100}, 5.0);
    EXPECT_EQ(controller->canvas().zoom(), 2.0);
    EXPECT_EQ(controller->canvas().panOffset(), QPointF(-100, -100));
}

TEST_F(ControllerFixture, NodeLimitAndProtectedDocuments)
{
    QList<BlueprintNodeInstance> nodes;
    for (int i = 0; i < 300; ++i)
        nodes.append(BlueprintNodeInstance(QStringLiteral("n%1").arg(i), QStringLiteral("event.on_bar"), {}));
    writeFile(blueprintDir() + "/full.blueprint", BlueprintDocument(QStringLiteral("full"), QStringLiteral("Full"),
                                                                    QStringLiteral("1.0.0"), 1, nodes, {}, {})
                                                      .encode());
    QCborMap locked;
    locked.insert(QStringLiteral("packageType"), QStringLiteral("runtime"));
    writeFile(blueprintDir() + "/locked.blueprint",
              named(QStringLiteral("locked")).copyWith({.metadata = locked}).encode());
    start();
    controller->openBlueprintTab(QStringLiteral("full"));
    EXPECT_FALSE(controller->documents().addNodeFromSchema(QStringLiteral("event.on_bar"), {}));
    EXPECT_EQ(controller->log().records().first().message,
              QStringLiteral("The node count has reached the limit (300). Please split the strategy."));
    controller->openBlueprintTab(QStringLiteral("locked"));
    EXPECT_FALSE(controller->documents().addNodeFromSchema(QStringLiteral("event.on_bar"), {}));
    EXPECT_EQ(controller->log().records().first().level, QStringLiteral("WARN"));
    EXPECT_EQ(controller->log().records().first().message,
              QStringLiteral("Protected blueprints only allow parameter changes; source graph editing is locked"));
    EXPECT_FALSE(controller->documents().undoGraphEdit());
}

TEST_F(ControllerFixture, ExecutionDefaultsClampsAndBacktestSeed)
{
    start();
    EXPECT_EQ(controller->runs().activeExecutionInterval(), QStringLiteral("15m"));
    EXPECT_EQ(controller->runs().activeExecutionInitialCapital(), 10000);
    EXPECT_EQ(controller->runs().activeExecutionLeverage(), 10);
    EXPECT_EQ(controller->runs().activeExecutionFeeBps(), 2);
    EXPECT_EQ(controller->runs().activeExecutionFeePercent(), 0.02);
    const QStringList intervals = controller->runs().executionIntervals();
    EXPECT_EQ(intervals.first(), QStringLiteral("15m"));
    EXPECT_EQ(intervals.size(), 15);
    EXPECT_EQ(intervals.last(), QStringLiteral("1M"));

    QCborMap execution;
    execution.insert(QStringLiteral("leverage"), 300);
    execution.insert(QStringLiteral("margin"), 1000);
    execution.insert(QStringLiteral("takerFeeBps"), 900);
    QCborMap metadata;
    metadata.insert(QStringLiteral("execution"), execution);
    metadata.insert(QStringLiteral("marketType"), QStringLiteral("futures"));
    writeFile(blueprintDir() + "/fut.blueprint",
              named(QStringLiteral("fut")).copyWith({.metadata = metadata}).encode());
    runTask(controller->files().refreshBlueprintWorkspaceFromDisk());
    controller->openBlueprintTab(QStringLiteral("fut"));
    EXPECT_EQ(controller->runs().activeExecutionLeverage(), 125);
    EXPECT_EQ(controller->runs().activeExecutionFeeBps(), 500);

    execution.insert(QStringLiteral("leverage"), 10);
    metadata.insert(QStringLiteral("execution"), execution);
    writeFile(blueprintDir() + "/fut.blueprint",
              named(QStringLiteral("fut")).copyWith({.metadata = metadata}).encode());
    runTask(controller->files().refreshBlueprintWorkspaceFromDisk());
    const BlueprintRuntimeState seeded = controller->runs().prepareBacktestData(
        QStringLiteral("btcusdt"),
        {{QStringLiteral("BTCUSDT"), BlueprintCandleColumns::of({KLineEntity{1, 2, 0.5, 1.5, 10, 60000}})}});
    EXPECT_EQ(seeded.value(QStringLiteral("stats.marginBalance")).toDouble(), 100.0);
    EXPECT_EQ(seeded.value(QStringLiteral("backtest.primarySymbol")).toString(), QStringLiteral("BTCUSDT"));
    EXPECT_EQ(seeded.value(QStringLiteral("backtest.series.BTCUSDT")),
              seeded.value(QStringLiteral("backtest.close.BTCUSDT")));
    EXPECT_EQ(seeded.value(QStringLiteral("context.contractMode")).toString(), QStringLiteral("USDT"));

    controller->runs().resetBacktestSession(QStringLiteral("other"));
    EXPECT_EQ(controller->runs().backtestRuntimeBlueprintId(), QStringLiteral("other"));
    EXPECT_EQ(controller->runs().backtestRuntimeRevision(), 1);
}

// What the replay windows hand to the run driver before a run: raw texts are
// parsed, clamped and written into the active blueprint's execution block.
TEST_F(ControllerFixture, ExecutionSettersTakeRawTextIntoTheActiveBlueprint)
{
    start();
    writeFile(blueprintDir() + "/exec.blueprint", named(QStringLiteral("exec")).encode());
    runTask(controller->files().refreshBlueprintWorkspaceFromDisk());
    controller->openBlueprintTab(QStringLiteral("exec"));

    struct Case {
        const char *setter;
        const char *raw;
        double capital, margin;
        int leverage;
        double feeBps;
    };
    const Case cases[] = {
        {"capital", "2500", 2500, 2500, 10, 2}, {"capital", "abc", 2500, 2500, 10, 2},
        {"capital", "1", 10, 10, 10, 2},        {"margin", " 1000 ", 10, 1000, 10, 2},
        {"leverage", "12.6", 10, 1000, 13, 2},  {"leverage", "900", 10, 1000, 125, 2},
        {"fee", "0.05", 10, 1000, 125, 5},      {"fee", "0", 10, 1000, 125, 0},
        {"fee", "-3", 10, 1000, 125, 0},        {"fee", "x", 10, 1000, 125, 0},
    };
    for (const Case &c : cases) {
        const QString raw = QString::fromLatin1(c.raw);
        const QString setter = QString::fromLatin1(c.setter);
        if (setter == u"capital")
            controller->runs().setExecutionInitialCapitalFromRaw(raw);
        else if (setter == u"margin")
            controller->runs().setExecutionMarginFromRaw(raw);
        else if (setter == u"leverage")
            controller->runs().setExecutionLeverageFromRaw(raw);
        else
            controller->runs().setExecutionFeePercentFromRaw(raw);
        SCOPED_TRACE(std::string(c.setter) + " " + c.raw);
        EXPECT_EQ(controller->runs().activeExecutionInitialCapital(), c.capital);
        EXPECT_EQ(controller->runs().activeExecutionMargin(), c.margin);
        EXPECT_EQ(controller->runs().activeExecutionLeverage(), c.leverage);
        EXPECT_DOUBLE_EQ(controller->runs().activeExecutionFeeBps(), c.feeBps);
    }

    controller->runs().setExecutionMarketType(QStringLiteral(" Spot "));
    EXPECT_EQ(controller->runs().activeExecutionMarketType(), QStringLiteral("spot"));
    controller->runs().setExecutionMarketType(QStringLiteral("contract"));
    EXPECT_EQ(controller->runs().activeExecutionMarketType(), QStringLiteral("futures"));
    controller->runs().setExecutionContractMode(QStringLiteral("coin"));
    EXPECT_EQ(controller->runs().activeExecutionContractMode(), QStringLiteral("COIN"));
    EXPECT_EQ(controller->documents()
                  .activeDocument()
                  ->metadata()
                  .value(QStringLiteral("execution"))
                  .toMap()
                  .value(QStringLiteral("mode"))
                  .toString(),
              QStringLiteral("COIN"));
    controller->runs().setExecutionInterval(QStringLiteral(" 1M "));
    EXPECT_EQ(controller->runs().activeExecutionInterval(), QStringLiteral("1M"));
    controller->runs().setExecutionInterval(QStringLiteral("  "));
    EXPECT_EQ(controller->runs().activeExecutionInterval(), QStringLiteral("1M"));
    EXPECT_EQ(BlueprintRunDriver::executionMarketTypes(),
              (QStringList{QStringLiteral("spot"), QStringLiteral("futures")}));
}

TEST_F(ControllerFixture, MountOperationsThroughTheRealStoreAndManager)
{
    QDir().mkpath(blueprintDir());
    QFile::copy(QStringLiteral(OMBRIX_TEST_DATA_DIR "/blueprint/graphs/valid_strategy.json"),
                blueprintDir() + "/valid.blueprint");
    start();
    const std::optional<BlueprintDocument> document = controller->files().blueprints().value().value(0);
    ASSERT_TRUE(document);

    BlueprintTradeMount orphan;
    orphan.id = QStringLiteral("orphan");
    orphan.blueprintId = QStringLiteral("gone");
    runTask(controller->saveTradeMount(orphan));
    EXPECT_FALSE(runTask(controller->startTradeMount(QStringLiteral("orphan"))));
    EXPECT_EQ(mounts->mounts().value().first().lastError,
              QStringLiteral("The blueprint for this mount no longer exists"));
    EXPECT_FALSE(runTask(controller->startTradeMount(QStringLiteral("nobody"))));

    BlueprintTradeMount mount;
    mount.id = QStringLiteral("m1");
    mount.blueprintId = document->id();
    mount.symbol = QStringLiteral("BTCUSDT");
    mount.parameterValues.insert(QStringLiteral("n_sma::period"), 12);
    mount.parameterValues.insert(QStringLiteral("n_risk::enabled"), false);
    mount.parameterValues.insert(QStringLiteral("gone::key"), 1);
    runTask(controller->saveTradeMount(mount));
    const BlueprintTradeMount saved = *runTask(mounts->findById(QStringLiteral("m1")));
    EXPECT_EQ(saved.parameterValues.value(QStringLiteral("n_sma::period")).toInteger(), 12);
    EXPECT_FALSE(saved.parameterValues.contains(QStringLiteral("gone::key")));
    EXPECT_EQ(saved.blueprintHash, BlueprintMountBinding::blueprintDocumentHash(*document));

    runTask(controller->runs().upgradeTradeMountBlueprintVersion(QStringLiteral("m1")));
    EXPECT_FALSE(controller->runs().isTradeMountRunning(QStringLiteral("m1")));
    ASSERT_TRUE(runTask(controller->startTradeMount(QStringLiteral("m1"))));
    EXPECT_TRUE(controller->runs().isTradeMountRunning(QStringLiteral("m1")));
    EXPECT_EQ(controller->log().records().first().message,
              QStringLiteral("Blueprint mount started: valid_strategy BTCUSDT"));
    // The extension market sees the same workspace and mounts.
    BlueprintExtensionHosts hosts(*controller, *mounts, *runtime);
    EXPECT_EQ(hosts.blueprints().size(), 1);
    const QList<ExtensionMounts::Mount> seen = hosts.mounts();
    ASSERT_EQ(seen.size(), 2);
    EXPECT_FALSE(seen[0].running);
    EXPECT_TRUE(seen[1].running);
    runTask(controller->deleteTradeMount(QStringLiteral("m1")));
    EXPECT_FALSE(controller->runs().isTradeMountRunning(QStringLiteral("m1")));
    EXPECT_FALSE(runTask(mounts->findById(QStringLiteral("m1"))));
}

// A save interrupted by kill -9 leaves the old or the new file whole.
TEST(BlueprintCoalescedFileWriter, SigkillDuringSavesLeavesAReadableFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("doc.blueprint"));
    for (int round = 0; round < 8; ++round) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            BlueprintCoalescedFileWriter writer;
            QList<BlueprintNodeInstance> nodes;
            for (int i = 0;; ++i) {
                nodes.append(BlueprintNodeInstance(QStringLiteral("n%1").arg(i), QStringLiteral("event.on_bar"), {}));
                runTask(writer.write(path, BlueprintDocument(QStringLiteral("d"), QStringLiteral("D"),
                                                             QStringLiteral("1.0.0"), i, nodes, {}, {})
                                               .encode()));
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5 + round * 5));
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        QFile in(path);
        if (!in.open(QIODevice::ReadOnly))
            continue;
        EXPECT_NO_THROW(BlueprintDocument::decode(in.readAll())) << "round " << round;
    }
}

TEST(BlueprintProjectParameters, RawTextsReadByTheParameterType)
{
    const auto param = [](BlueprintParamType type, QCborValue fallback, QStringList options = {}) {
        BlueprintParamSchema schema;
        schema.key = QStringLiteral("k");
        schema.type = type;
        schema.defaultValue = fallback;
        schema.options = options;
        return schema;
    };
    struct Case {
        BlueprintParamSchema param;
        QString raw;
        QCborValue expected;
    };
    const QStringList sides{QStringLiteral("buy"), QStringLiteral("sell")};
    for (const Case &c :
         {Case{param(BlueprintParamType::number, 1.5), QStringLiteral(" 2.25 "), 2.25},
          Case{param(BlueprintParamType::number, 1.5), QStringLiteral("abc"), 1.5},
          Case{param(BlueprintParamType::integer, 7), QStringLiteral("12"), 12},
          Case{param(BlueprintParamType::integer, 7), QStringLiteral("1.5"), 7},
          Case{param(BlueprintParamType::boolType, false), QStringLiteral("true"), true},
          Case{param(BlueprintParamType::boolType, false), QStringLiteral("TRUE"), false},
          Case{param(BlueprintParamType::text, QString()), QStringLiteral(" as typed "), QStringLiteral(" as typed ")},
          Case{param(BlueprintParamType::select, QStringLiteral("buy"), sides), QStringLiteral("sell"),
               QStringLiteral("sell")},
          Case{param(BlueprintParamType::select, QStringLiteral("buy"), sides), QStringLiteral("hold"),
               QStringLiteral("buy")}}) {
        SCOPED_TRACE(c.raw.toStdString());
        EXPECT_EQ(BlueprintDocumentEditor::parseParamRawValue(c.param, c.raw), c.expected);
    }
}

// Mounts store and run with the project parameter's value: an edit of the node
// parameter it exposes reaches it in the same undo step.
TEST_F(ControllerFixture, ANodeEditReachesTheProjectParameterExposingIt)
{
    writeFile(blueprintDir() + "/strategy.blueprint", readBlueprintFixture(QStringLiteral("valid_strategy.json")));
    start();
    const QString id = loadBlueprintFixture(QStringLiteral("valid_strategy")).id();
    controller->openBlueprintTab(id);
    const auto exposed = [&]() -> qint64 {
        for (const BlueprintProjectParameterOption &option : controller->documents().projectParametersForBlueprint(id))
            if (option.id() == u"n_sma::period")
                return option.value.toInteger();
        return -1;
    };
    const auto onNode = [&]() -> qint64 {
        const std::optional<BlueprintDocument> document = controller->documents().activeDocument();
        for (const BlueprintNodeInstance &node : document->nodes())
            if (node.id() == u"n_sma")
                return node.params().value(QStringLiteral("period")).toInteger();
        return -1;
    };
    ASSERT_EQ(exposed(), 30);
    const qint64 nodeBefore = onNode();
    EXPECT_TRUE(controller->documents().updateNodeParamValue(QStringLiteral("period"), QStringLiteral("n_sma"), 25));
    EXPECT_EQ(onNode(), 25);
    EXPECT_EQ(exposed(), 25);

    EXPECT_TRUE(controller->documents().undoGraphEdit());
    EXPECT_EQ(onNode(), nodeBefore);
    EXPECT_EQ(exposed(), 30) << "one step undoes both";
    EXPECT_TRUE(controller->documents().redoGraphEdit());
    EXPECT_EQ(exposed(), 25);
}

TEST_F(ControllerFixture, ProjectParametersAreExposedHiddenAndLabelled)
{
    writeFile(blueprintDir() + "/strategy.blueprint", readBlueprintFixture(QStringLiteral("valid_strategy.json")));
    start();
    const QString id = loadBlueprintFixture(QStringLiteral("valid_strategy")).id();
    controller->openBlueprintTab(id);
    const auto find = [&](const QString &optionId) -> std::optional<BlueprintProjectParameterOption> {
        for (const BlueprintProjectParameterOption &option : controller->documents().projectParameterOptions())
            if (option.id() == optionId)
                return option;
        return std::nullopt;
    };
    // Every parameter of every node is an option; the entries decide which are exposed.
    ASSERT_TRUE(find(QStringLiteral("n_sma::period")));
    EXPECT_TRUE(find(QStringLiteral("n_sma::period"))->exposed);
    EXPECT_EQ(find(QStringLiteral("n_sma::period"))->label, QStringLiteral("Fast period"));
    EXPECT_EQ(find(QStringLiteral("n_sma::period"))->value.toInteger(), 30);
    EXPECT_FALSE(find(QStringLiteral("n_order::qty"))->exposed);
    EXPECT_DOUBLE_EQ(find(QStringLiteral("n_order::qty"))->value.toDouble(), 1.0); // the node's own value

    EXPECT_TRUE(
        controller->documents().setProjectParameterExposed(true, QStringLiteral("n_order"), QStringLiteral("qty")));
    EXPECT_FALSE(
        controller->documents().setProjectParameterExposed(true, QStringLiteral("n_order"), QStringLiteral("qty")));
    EXPECT_FALSE(
        controller->documents().setProjectParameterExposed(true, QStringLiteral("n_none"), QStringLiteral("qty")));
    EXPECT_FALSE(
        controller->documents().setProjectParameterExposed(true, QStringLiteral("n_order"), QStringLiteral("nope")));
    const BlueprintProjectParameterOption qty = *find(QStringLiteral("n_order::qty"));
    EXPECT_TRUE(qty.exposed);
    EXPECT_EQ(qty.label, qty.param.label);
    EXPECT_TRUE(
        controller->documents().updateProjectParameterPresentation(QStringLiteral(" Per order "), QStringLiteral("  "),
                                                                   QStringLiteral("n_order"), QStringLiteral("qty")));
    EXPECT_EQ(find(QStringLiteral("n_order::qty"))->label, qty.param.label);
    EXPECT_EQ(find(QStringLiteral("n_order::qty"))->description, QStringLiteral("Per order"));
    EXPECT_FALSE(controller->documents().updateProjectParameterPresentation(QStringLiteral("Per order"),
                                                                            qty.param.label, QStringLiteral("n_order"),
                                                                            QStringLiteral("qty")));
    const QList<BlueprintProjectParameterOption> exposed = controller->documents().projectParametersForBlueprint(id);
    QStringList ids;
    for (const BlueprintProjectParameterOption &option : exposed)
        ids << option.id();
    EXPECT_TRUE(ids.contains(QStringLiteral("n_order::qty")));
    EXPECT_TRUE(ids.contains(QStringLiteral("n_sma::period")));
    EXPECT_FALSE(ids.contains(QStringLiteral("n_order::side")));

    // Hiding removes the entry; the blueprint's file follows.
    EXPECT_TRUE(
        controller->documents().setProjectParameterExposed(false, QStringLiteral("n_order"), QStringLiteral("qty")));
    EXPECT_FALSE(find(QStringLiteral("n_order::qty"))->exposed);
    EXPECT_TRUE(testing_support::waitUntil([&] {
        QFile file(blueprintDir() + "/strategy.blueprint");
        return file.open(QIODevice::ReadOnly) && !file.readAll().contains("\"Per order\"");
    }));

    // A protected blueprint lists its entries alone and refuses changes.
    QCborMap metadata = controller->documents().activeDocument()->metadata();
    metadata.insert(QStringLiteral("sourceAvailable"), false);
    metadata.insert(QStringLiteral("customParameters"),
                    QCborArray{QCborMap{{QStringLiteral("nodeId"), QStringLiteral("n_x")},
                                        {QStringLiteral("paramKey"), QStringLiteral("len")},
                                        {QStringLiteral("nodeName"), QStringLiteral("Hidden")},
                                        {QStringLiteral("type"), QStringLiteral("integer")},
                                        {QStringLiteral("value"), 5}}});
    ASSERT_TRUE(runTask(
        controller->files().saveDocument(controller->documents().activeDocument()->copyWith({.metadata = metadata}))));
    runTask(controller->files().refreshBlueprintWorkspaceFromDisk());
    const QList<BlueprintProjectParameterOption> protectedOptions = controller->documents().projectParameterOptions();
    ASSERT_EQ(protectedOptions.size(), 1);
    EXPECT_EQ(protectedOptions[0].id(), QStringLiteral("n_x::len"));
    EXPECT_EQ(protectedOptions[0].param.type, BlueprintParamType::integer);
    EXPECT_EQ(protectedOptions[0].value.toInteger(), 5);
    EXPECT_FALSE(
        controller->documents().setProjectParameterExposed(true, QStringLiteral("n_sma"), QStringLiteral("period")));
}
