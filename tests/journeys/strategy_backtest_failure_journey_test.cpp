// What a trader is told when a blueprint run or file cannot be had, and
// whether a spot backtest adds up: a backtest whose history the exchange
// refuses with a server error ends with the error alert and never reads as
// completed; a blueprint file that is no blueprint is refused with the import
// alert, the workspace unchanged; a backtest switched to spot in its window
// shows as its return the profit of the orders it lists.

#include "strategy/editor/blueprint_controller.h"
#include "tests/journeys/strategy_journey.h"
#include "ui/kit/app_table.h"
#include "ui/kit/context_menu_host.h"
#include "ui/pages/replay_window/backtest_controller.h"
#include "ui/pages/replay_window/backtest_page.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

namespace {

using namespace journey;

class StrategyBacktestFailureJourney : public StrategyJourney {
protected:
    QString journeyName() const override { return QStringLiteral("strategy_backtest_failure"); }

    // Binance's history pages answer with its documented reply to an
    // internal error (HTTP 500, code -1000); the chart tiles' own candle
    // requests (no start time) are served as before.
    void failHistoryPages()
    {
        rest(QStringLiteral("Binance"))
            .handle("GET", QStringLiteral("/fapi/v1/klines"), [this](const RecordedHttpRequest &request) {
                if (!request.query().hasQueryItem(QStringLiteral("startTime")))
                    return klinePage(request);
                return ScriptedHttpReply::json(
                    R"({"code":-1000,"msg":"An unknown error occurred while processing the request."})", 500);
            });
    }

    // Answers the file dialog the import opens, as a trader does: the file's
    // name typed into its name field and a click on Open (a first click may
    // only close the name completer's list, so Open is clicked while the
    // dialog stays). The dialog runs its own loop inside the click that
    // opened it, so the answer waits on timers.
    void answerOpenDialogWith(const QString &path)
    {
        struct Answer {
            bool typed = false;
            int clicks = 0;
            std::function<void()> step;
        };
        auto answer = std::make_shared<Answer>();
        answer->step = [this, path, weak = std::weak_ptr<Answer>(answer)] {
            const std::shared_ptr<Answer> self = weak.lock();
            QFileDialog *dialog = visible<QFileDialog>();
            if (!self || (self->typed && !dialog))
                return; // the dialog took the file
            auto *name = dialog ? dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")) : nullptr;
            auto *buttons = dialog ? dialog->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox")) : nullptr;
            QPushButton *open = buttons ? buttons->button(QDialogButtonBox::Open) : nullptr;
            if (!name || !name->isVisible() || !open) {
                QTimer::singleShot(20, self->step);
                return;
            }
            if (!self->typed) {
                QTest::mouseClick(name, Qt::LeftButton);
                QTest::keyClicks(name, QFileInfo(path).fileName());
                self->typed = true;
                picture(QStringLiteral("import_dialog"));
            }
            if (++self->clicks > 100) {
                ADD_FAILURE() << "the file dialog does not take " << path.toStdString();
                dialog->reject();
                return;
            }
            if (QFileInfo(dialog->directory().absolutePath()) != QFileInfo(QFileInfo(path).absolutePath())) {
                ADD_FAILURE() << "the file dialog opened in " << dialog->directory().absolutePath().toStdString();
                dialog->reject();
                return;
            }
            QTest::mouseClick(open, Qt::LeftButton);
            QTimer::singleShot(50, self->step);
        };
        m_dialogAnswer = answer;
        QTimer::singleShot(20, answer->step);
    }
    std::shared_ptr<void> m_dialogAnswer;

    // The backtest window of a new trend blueprint, run to its end.
    BackTestPage *completedBacktest(const QString &name)
    {
        openBlueprintTab();
        createFromTrendTemplate(name);
        return openCompletedBacktest();
    }

    void backtestWhoseHistoryFails();
    void importOfAMalformedFile();
    void spotBacktestAddsUp();
};

void StrategyBacktestFailureJourney::backtestWhoseHistoryFails()
{
    ASSERT_NE(startApplication(), nullptr);
    settle(20);
    openBlueprintTab();
    createFromTrendTemplate(QStringLiteral("Trend 500"));
    failHistoryPages();

    clickOn(canvasTool(QStringLiteral("backtestButton")));
    BackTestPage *page = nullptr;
    settleUntil([&] { return (page = visible<BackTestPage>()) != nullptr && !alertText().isEmpty(); }, 3000);
    ASSERT_NE(page, nullptr) << "the toolbar opened no backtest window";
    picture(QStringLiteral("history_failed"));
    EXPECT_FALSE(historyRequests().isEmpty()) << "no history page was asked for";
    EXPECT_TRUE(alertText().contains(i18n(QStringLiteral("blueprint_backtest_data_insufficient"))))
        << alertText().toStdString();
    BackTestController *controller = page->controller();
    settleUntil([&] { return !BlueprintController::to().runs().backtestReplayRunning(); }, 200);
    EXPECT_FALSE(controller->backtestCompleted()) << "a backtest without its history reads as completed";
    EXPECT_TRUE(controller->orderRecords().isEmpty());
    dismissAlert();
    EXPECT_TRUE(alertText().isEmpty());
    picture(QStringLiteral("history_failed_dismissed"));
    closeByItsButton(page->window());
    settle(10);
}

void StrategyBacktestFailureJourney::importOfAMalformedFile()
{
    ASSERT_NE(startApplication(), nullptr);
    settle(20);
    openBlueprintTab();
    // The trader's folder with the file; the dialog opens in it (the folder
    // the terminal started in, then the one last chosen), so the trader
    // types the name alone.
    static QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("broken.json"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(R"({"id":"bp_broken","name":"Broken","nodes":[{"id":"n_1","type":)");
    file.close();
    BlueprintController &editor = BlueprintController::to();
    const qsizetype blueprintsBefore = editor.files().blueprints().value().size();

    // The local folder's menu in My Blueprints: New, then Import.
    MyBlueprintPage *list = blueprintPage()->myBlueprints();
    auto *tree = list->findChild<CollapsibleTree *>();
    ASSERT_NE(tree, nullptr);
    QWidget *local = tree->innerRowFor(QStringLiteral("my_blueprints_local"));
    ASSERT_TRUE(local && local->isVisible()) << "no local folder in My Blueprints";
    QTest::mouseClick(local->window()->windowHandle(), Qt::RightButton, Qt::NoModifier,
                      local->mapTo(local->window(), local->rect().center()));
    settleUntil([] { return ContextMenuHost::openHost() && ContextMenuHost::openHost()->menuPanel(); }, 50);
    ContextMenuHost *menus = ContextMenuHost::openHost();
    ASSERT_TRUE(menus && menus->menuPanel()) << "the folder has no menu";
    picture(QStringLiteral("folder_menu"));
    const QString startedIn = QDir::currentPath();
    QDir::setCurrent(folder.path());
    answerOpenDialogWith(path);
    const double row = ContextMenuHostOptions().itemHeight;
    clickOn(menus->menuPanel(), QPoint(40, int(ContextMenuHost::kPanelPadding + row + row / 2)));
    QDir::setCurrent(startedIn);
    settleUntil([&] { return !alertText().isEmpty(); }, 500);
    settle(20); // the alert fades in
    picture(QStringLiteral("import_refused"));
    const QString shown = alertText();
    EXPECT_FALSE(shown.isEmpty()) << "a malformed file was refused without a word";
    const QString refusal = i18n(QStringLiteral("import_failed_with_error"), {{QStringLiteral("error"), QString()}});
    EXPECT_TRUE(shown.contains(refusal.trimmed())) << shown.toStdString();
    EXPECT_EQ(editor.files().blueprints().value().size(), blueprintsBefore) << "the malformed file became a blueprint";
    dismissAlert();
    EXPECT_TRUE(alertText().isEmpty());
}

void StrategyBacktestFailureJourney::spotBacktestAddsUp()
{
    ASSERT_NE(startApplication(), nullptr);
    settle(20);
    // Binance's spot history pages, in the same documented kline rows.
    rest(QStringLiteral("Binance"))
        .handle("GET", QStringLiteral("/api/v3/klines"),
                [this](const RecordedHttpRequest &request) { return klinePage(request); });
    BackTestPage *page = completedBacktest(QStringLiteral("Trend spot"));
    ASSERT_NE(page, nullptr) << "the backtest window did not complete its first run";
    BackTestController *controller = page->controller();

    // Spot in the window's settings, then the run again.
    choose(page, QStringLiteral("marketSelect"), QStringLiteral("spot"));
    settle(5);
    picture(QStringLiteral("spot_chosen"));
    dragIntoViewAndClick(page->toolbarButton(QStringLiteral("replay")));
    settleUntil([] { return BlueprintController::to().runs().backtestReplayRunning(); }, 300);
    settleUntil([&] { return controller->backtestCompleted() && !controller->isLaunching(); }, 6000);
    ASSERT_TRUE(controller->backtestCompleted()) << "the spot run did not complete";
    settleUntil([] { return !BlueprintController::to().runs().backtestReplayRunning(); }, 500);
    EXPECT_EQ(BlueprintController::to().runs().activeExecutionMarketType(), QStringLiteral("spot"));
    bool spotPagesAsked = false;
    for (const RecordedHttpRequest &request : rest(QStringLiteral("Binance")).requests())
        spotPagesAsked = spotPagesAsked
                         || (request.path == QLatin1String("/api/v3/klines")
                             && request.query().hasQueryItem(QStringLiteral("startTime")));
    EXPECT_TRUE(spotPagesAsked) << "the spot run read no spot history";
    dragIntoViewAndClick(page->toolbarButton(QStringLiteral("end")));
    settle(5);
    ASSERT_EQ(controller->playbackCursor(), controller->frameCount() - 1) << "End did not reach the last bar";
    picture(QStringLiteral("spot_finished"));

    // Each order listed: a purchase at its fill, sold at its close (or worth
    // the last close while held), less its fees. A spot account sells only
    // what it bought.
    const QList<BlueprintOrderRecord> orders = controller->orderRecords();
    ASSERT_FALSE(orders.isEmpty()) << "the spot run made no order";
    const BlueprintRuntimeState state = BlueprintController::to().runs().runtimeStateViewForBlueprint(
        controller->args().blueprintId);
    const QCborArray closes = state.value(QStringLiteral("backtest.close.BTCUSDT")).toArray();
    ASSERT_FALSE(closes.isEmpty());
    const double lastClose = closes.last().toDouble();
    double pnl = 0.0;
    for (const BlueprintOrderRecord &order : orders) {
        EXPECT_EQ(order.side, QStringLiteral("BUY")) << "a spot run sold what it did not hold";
        const double exit = order.closeTimeMs > 0 ? order.closePrice : lastClose;
        pnl += (exit - order.price) * order.quantity - order.fee;
    }
    EXPECT_NEAR(BlueprintController::to().runs().backtestSummary().pnl, pnl, 1e-6);
    // On screen: the return card shows that sum, and the history tab one row per order.
    const QString shown = page->metricValue(QStringLiteral("cumulative_return"));
    EXPECT_TRUE(shown.startsWith(BackTestPage::formatNumber(pnl))) << shown.toStdString() << " against " << pnl;
    clickOn(page->tabButton(1));
    ASSERT_NE(page->historyTable(), nullptr);
    EXPECT_EQ(page->historyTable()->displayedRows().size(), orders.size());
    picture(QStringLiteral("spot_orders"));
    closeByItsButton(page->window());
    settle(10);
}

TEST_F(StrategyBacktestFailureJourney, ABacktestWhoseHistoryFailsShowsTheErrorAlert)
{
    backtestWhoseHistoryFails();
}

TEST_F(StrategyBacktestFailureJourney, AMalformedBlueprintFileIsRefusedWithTheAlert)
{
    importOfAMalformedFile();
}

TEST_F(StrategyBacktestFailureJourney, ASpotBacktestShowsTheProfitOfItsOrders)
{
    spotBacktestAddsUp();
}

class StrategyBacktestFailureJourneyInChinese : public StrategyBacktestFailureJourney {
protected:
    QString locale() const override { return QStringLiteral("zh_CN"); }
};

TEST_F(StrategyBacktestFailureJourneyInChinese, ABacktestWhoseHistoryFailsShowsTheErrorAlert)
{
    backtestWhoseHistoryFails();
    EXPECT_EQ(Translation::currentLocale(), QStringLiteral("zh_CN"));
}

TEST_F(StrategyBacktestFailureJourneyInChinese, AMalformedBlueprintFileIsRefusedWithTheAlert)
{
    importOfAMalformedFile();
    EXPECT_EQ(Translation::currentLocale(), QStringLiteral("zh_CN"));
}

TEST_F(StrategyBacktestFailureJourneyInChinese, ASpotBacktestShowsTheProfitOfItsOrders)
{
    spotBacktestAddsUp();
    EXPECT_EQ(Translation::currentLocale(), QStringLiteral("zh_CN"));
}

} // namespace
