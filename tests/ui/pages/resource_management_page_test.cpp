#include "core/accounts/account_key_utils.h"
#include "core/i18n/translation.h"
#include "core/shell/chart_window_model.h"
#include "core/shell/home_presentation_bridge_service.h"
#include "core/storage/config_service.h"
#include "tests/ui/pages/account/account_dialog_test_support.h"
#include "tests/ui/pages/resource_test_support.h"
#include "ui/kit/account_switch_panel.h"
#include "ui/kit/circular_spinner.h"
#include "ui/kit/collapsible_tree.h"
#include "ui/kit/context_menu_host.h"
#include "ui/kit/input_widget.h"
#include "ui/kit/text_widget.h"
#include "ui/pages/home/resource_management/resource_management_controller.h"
#include "ui/pages/home/resource_management/resource_management_page.h"
#include "ui/pages/window/account/account_screens_widget.h"
#include "ui/shortcuts/command_bridge.h"
#include "ui/shortcuts/command_service.h"
#include "ui/shortcuts/shortcut_service.h"
#include "ui/windowing/windowing_startup.h"

#include <QLineEdit>

using namespace resource_test;
using testing_support::runTask;
using S = BlueprintTradeMountStatus;

namespace {
const QString kMain = QStringLiteral("main");
const QString kOther = QStringLiteral("other");
} // namespace

// The resource tree shown in a window over a real database and the real
// account cache, with the blueprint editor and its windows as scripts.
class ResourcePageTest : public AccountDialogFixture {
protected:
    void SetUp() override
    {
        AccountDialogFixture::SetUp();
        auto &locator = ServiceLocator::instance();
        config = &locator.put<ConfigService>(std::make_unique<ConfigService>(folders.directory()));
        AccountScreensWidgetPresenter::install();
        locator.put<CommandService>(std::make_unique<CommandService>());
        locator.put<ShortcutService>(std::make_unique<ShortcutService>());
        WindowingStartup::registerShortcuts();
        ResourceManagementShortcutBridge::setHandlers({});
        auto fakeRoot = std::make_unique<FakeBlueprintRoot>();
        root = fakeRoot.get();
        locator.put<BlueprintResourceController, FakeBlueprintRoot>(std::move(fakeRoot));
        auto fakeWindows = std::make_unique<RecordingWindows>();
        windows = fakeWindows.get();
        locator.put<BlueprintResourceWindows, RecordingWindows>(std::move(fakeWindows));
        // The switch's card shows where the main window would show it.
        maskWatch = config->fullMaskWidget.listen([this](const QPointer<QObject> &view) {
            if (auto *card = qobject_cast<QWidget *>(view.data())) {
                card->setParent(window.get());
                card->setGeometry(window->rect());
                card->show();
                card->raise();
                cardsShown << card;
            }
        });
    }
    void TearDown() override
    {
        maskWatch.cancel();
        delete page;
        ResourceManagementShortcutBridge::setHandlers({});
        AccountDialogFixture::TearDown();
    }

    void showPage()
    {
        page = new ResourceManagementPage(window.get());
        page->setGeometry(0, 0, 340, window->height());
        page->show();
        settle();
    }
    // Two Binance accounts, "main" the current one.
    void saveTwoAccounts()
    {
        save(QStringLiteral("Binance"), kOther, QStringLiteral("key-2"), QStringLiteral("secret-2"));
        save(QStringLiteral("Binance"), kMain, QStringLiteral("key-1"), QStringLiteral("secret-1"));
        runTask(database->switchLoggedInApiAccount(kMain, QStringLiteral("Binance")));
        runTask(accounts->initAccountCache(false));
    }
    QString keyOf(const QString &name) const { return AccountKeyUtils::resolve(cached(name)); }
    QString nodeOf(const QString &name) const { return QStringLiteral("resource_account_") + keyOf(name); }
    QWidget *row(const QString &nodeKey) const { return page->tree()->innerRowFor(nodeKey); }
    int rowY(const QString &nodeKey) const
    {
        QWidget *r = page->tree()->rowFor(nodeKey);
        return r ? r->mapTo(page, QPoint()).y() : -1;
    }
    void doubleClick(const QString &nodeKey)
    {
        ASSERT_NE(row(nodeKey), nullptr) << nodeKey.toStdString();
        ui_events::mouse(row(nodeKey), QEvent::MouseButtonDblClick, row(nodeKey)->rect().center());
        settle();
    }
    void leftClick(const QString &nodeKey)
    {
        ASSERT_NE(row(nodeKey), nullptr) << nodeKey.toStdString();
        ui_events::click(row(nodeKey));
        settle();
    }
    void rightClick(const QString &nodeKey)
    {
        ASSERT_NE(row(nodeKey), nullptr) << nodeKey.toStdString();
        ui_events::press(row(nodeKey), row(nodeKey)->rect().center(), Qt::RightButton);
        ui_events::release(row(nodeKey), row(nodeKey)->rect().center(), Qt::RightButton);
        settle(16);
        settle();
    }
    static void choose(const QList<ContextMenuItem> &items, const QString &id)
    {
        for (const ContextMenuItem &item : items)
            if (item.id == id) {
                item.action();
                return;
            }
        ADD_FAILURE() << "no menu entry " << id.toStdString();
    }
    static QStringList entryIds(const QList<ContextMenuItem> &items)
    {
        QStringList ids;
        for (const ContextMenuItem &item : items)
            ids << item.id;
        return ids;
    }
    AppAlertDialog *openAlert() const { return shown<AppAlertDialog>(); }
    void answerAlert(bool confirm)
    {
        AppAlertDialog *alert = openAlert();
        ASSERT_NE(alert, nullptr);
        ui_events::click(confirm ? static_cast<QWidget *>(alert->confirmButton())
                                 : static_cast<QWidget *>(alert->cancelButton()));
        settle();
    }
    std::optional<ApiAccount> storedRow(const QString &name) const
    {
        for (const ApiAccount &row : runTask(database->getApiAccounts()))
            if (row.name == name)
                return row;
        return std::nullopt;
    }
    bool hasChild(const QString &nodeKey, const QString &objectName) const
    {
        QWidget *r = row(nodeKey);
        return r && r->findChild<QWidget *>(objectName) != nullptr;
    }
    // The tree and its menus, or the whole window when a dialog is open.
    void savePicture(const QString &name, bool wholeWindow = false)
    {
        settle();
        const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/resource_tree");
        QDir().mkpath(folder);
        const QRect area = wholeWindow ? window->rect() : QRect(0, 0, 560, window->height());
        EXPECT_TRUE(window->grab(area).save(folder + QStringLiteral("/%1_%2.png").arg(name, locale())));
    }

    ConfigService *config = nullptr;
    FakeBlueprintRoot *root = nullptr;
    RecordingWindows *windows = nullptr;
    ResourceManagementPage *page = nullptr;
    Subscription maskWatch;
    QList<QPointer<QWidget>> cardsShown;
};

TEST_F(ResourcePageTest, AccountsByNumericIdWithBadgeAndWarningOfTheCurrentOnly)
{
    showPage();
    EXPECT_NE(row(QStringLiteral("resource_accounts_empty")), nullptr);
    EXPECT_TRUE(page->tree()->isExpanded(QStringLiteral("resource_accounts_root")));

    save(QStringLiteral("Binance"), QStringLiteral("ten"), QStringLiteral("key-10"), QStringLiteral("secret-10"));
    save(QStringLiteral("OKX"), QStringLiteral("two"), QStringLiteral("key-2"), QStringLiteral("secret-2"),
         QStringLiteral("pass"));
    save(QStringLiteral("Binance"), QStringLiteral("blank"), QStringLiteral("key-3"), QStringLiteral("secret-3"));
    execute(QStringLiteral("UPDATE api_accounts SET id = 10, message = 'Futures trading permission is not enabled' "
                           "WHERE name = 'ten'"));
    execute(QStringLiteral("UPDATE api_accounts SET id = 2 WHERE name = 'two'"));
    execute(QStringLiteral("UPDATE api_accounts SET id = 30, name = '', platform = 'Kraken' WHERE name = 'blank'"));
    runTask(database->switchLoggedInApiAccount(QStringLiteral("ten"), QStringLiteral("Binance")));
    execute(QStringLiteral("UPDATE api_accounts SET status = 0 WHERE name = 'ten'"));
    runTask(accounts->initAccountCache(false));
    settle();

    const QString ten = nodeOf(QStringLiteral("ten"));
    const QString two = nodeOf(QStringLiteral("two"));
    EXPECT_EQ(row(QStringLiteral("resource_accounts_empty")), nullptr);
    ASSERT_NE(row(ten), nullptr);
    ASSERT_NE(row(two), nullptr);
    // 2 before 10, although "10" sorts first as text and Binance before OKX.
    EXPECT_LT(rowY(two), rowY(ten));
    const QString blank = QStringLiteral("resource_account_Kraken:id:30");
    EXPECT_LT(rowY(ten), rowY(blank));
    // The current account with status 0: badge and warning; another with status 0: neither.
    EXPECT_TRUE(hasChild(ten, QStringLiteral("resourceLoggedInBadge")));
    EXPECT_TRUE(hasChild(ten, QStringLiteral("resourceAccountWarning")));
    EXPECT_FALSE(hasChild(two, QStringLiteral("resourceLoggedInBadge")));
    EXPECT_FALSE(hasChild(two, QStringLiteral("resourceAccountWarning")));
    // A blank name shows "--"; a platform without a logo in the table shows the globe.
    ASSERT_NE(row(blank), nullptr);
    QStringList texts;
    for (TextWidget *text : row(blank)->findChildren<TextWidget *>())
        texts << text->text();
    EXPECT_TRUE(texts.contains(QStringLiteral("--")));
    QStringList icons;
    for (IconWidget *icon : row(blank)->findChildren<IconWidget *>())
        icons << icon->assetPath();
    EXPECT_TRUE(icons.contains(QStringLiteral("assets/svg/globe.svg")));
}

TEST_F(ResourcePageTest, SwitchRunsThroughTheSwitchFlowWithItsCardAndStoresTheCheck)
{
    saveTwoAccounts();
    exchanges.value(QStringLiteral("Binance"))->passAll();
    exchanges.value(QStringLiteral("Binance"))->holdAnswers();
    execute(QStringLiteral("UPDATE api_accounts SET status = 0, message = 'old' WHERE name = 'other'"));
    runTask(accounts->initAccountCache(false));
    showPage();

    // Logging in to the current account changes nothing.
    choose(page->accountMenuItems(*cached(kMain)), QStringLiteral("login_account"));
    settle();
    EXPECT_EQ(alertTexts(), QStringList{QStringLiteral("This account is already logged in")});
    closeAlerts();
    EXPECT_TRUE(cardsShown.isEmpty());

    doubleClick(nodeOf(kOther));
    ASSERT_TRUE(settleUntil([&] { return !cardsShown.isEmpty(); }));
    EXPECT_NE(qobject_cast<AccountSwitchPanel *>(cardsShown.first().data()), nullptr);
    savePicture(QStringLiteral("resource_switch_card"), true);
    exchanges.value(QStringLiteral("Binance"))->releaseAnswers();
    ASSERT_TRUE(settleUntil([&] {
        const auto current = accounts->currentLoggedInAccount();
        return current && current->value(QStringLiteral("name")) == kOther && !config->fullMaskVisible();
    }));
    settle();
    EXPECT_TRUE(hasChild(nodeOf(kOther), QStringLiteral("resourceLoggedInBadge")));
    EXPECT_FALSE(hasChild(nodeOf(kMain), QStringLiteral("resourceLoggedInBadge")));
    // The precheck stored its outcome: verified, no message.
    EXPECT_EQ(storedRow(kOther)->status, 1);
    EXPECT_EQ(storedRow(kOther)->message, QString());
}

TEST_F(ResourcePageTest, PrecheckRefusalStopsTheSwitchAndStoresStatusZero)
{
    saveTwoAccounts();
    save(QStringLiteral("OKX"), QStringLiteral("okx"), QStringLiteral("key-3"), QStringLiteral("secret-3"));
    runTask(database->switchLoggedInApiAccount(kMain, QStringLiteral("Binance")));
    runTask(accounts->initAccountCache(false));
    showPage();

    doubleClick(nodeOf(QStringLiteral("okx")));
    ASSERT_TRUE(settleUntil([&] { return !alertTexts().isEmpty() && !config->fullMaskVisible(); }));
    EXPECT_EQ(alertTexts(),
              QStringList{QStringLiteral("The current logged in account is missing available API "
                                         "credentials. Please fix the account before placing an order.")});
    EXPECT_EQ(accounts->currentLoggedInAccount()->value(QStringLiteral("name")), kMain);
    EXPECT_EQ(storedRow(QStringLiteral("okx"))->status, 0);
    EXPECT_EQ(cached(QStringLiteral("okx"))->value(QStringLiteral("status")).toInt(), 0);
}

TEST_F(ResourcePageTest, SpinnerWhileTheMenuCheckRunsAndTheTimedOutProbeKeepsTheStatus)
{
    saveTwoAccounts();
    showPage();
    execute(QStringLiteral("UPDATE api_accounts SET status = 1 WHERE name = 'other'"));
    runTask(accounts->initAccountCache(false));
    settle();
    ScriptedExchange *binance = exchanges.value(QStringLiteral("Binance"));
    binance->permissions = {{QStringLiteral("status"), 1},
                            {QStringLiteral("message"), QStringLiteral("connection timed out")}};
    binance->holdAnswers();

    rightClick(nodeOf(kOther));
    ASSERT_TRUE(page->menuHost()->isMenuOpen());
    EXPECT_EQ(entryIds(page->accountMenuItems(*cached(kOther))),
              (QStringList{"login_account", "edit_account", "check_permission", "delete_account"}));
    choose(page->accountMenuItems(*cached(kOther)), QStringLiteral("check_permission"));
    settle();
    EXPECT_FALSE(page->menuHost()->isMenuOpen());
    EXPECT_TRUE(hasChild(nodeOf(kOther), QStringLiteral("resourceAccountSpinner")));
    EXPECT_FALSE(hasChild(nodeOf(kMain), QStringLiteral("resourceAccountSpinner")));

    binance->releaseAnswers();
    ASSERT_TRUE(settleUntil([&] { return !alertTexts().isEmpty(); }));
    EXPECT_FALSE(hasChild(nodeOf(kOther), QStringLiteral("resourceAccountSpinner")));
    EXPECT_EQ(alertTexts(), QStringList{QStringLiteral(
                                "Permission check failed, account status was not changed: connection timed out")});
    EXPECT_EQ(storedRow(kOther)->status, 1); // a failed probe leaves the status
    EXPECT_EQ(storedRow(kOther)->message, QStringLiteral("connection timed out"));
}

TEST_F(ResourcePageTest, RenameToATakenNameIsRefusedAndTheCacheKeepsTheOldName)
{
    saveTwoAccounts();
    showPage();

    choose(page->accountMenuItems(*cached(kOther)), QStringLiteral("edit_account"));
    settle();
    auto *field = shown<InputWidget>();
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->text(), kOther);
    field->setText(QStringLiteral("  main "));
    ButtonWidget *saveButton = nullptr;
    for (ButtonWidget *button : window->findChildren<ButtonWidget *>())
        if (buttonLabel(button) == u"save" && DialogRoute::enclosing(button))
            saveButton = button;
    ASSERT_NE(saveButton, nullptr);
    ui_events::click(saveButton);
    ASSERT_TRUE(settleUntil([&] { return !alertTexts().isEmpty(); }));
    EXPECT_EQ(alertTexts(), QStringList{QStringLiteral(
                                "An account named \"main\" already exists on Binance; the name was not changed")});
    EXPECT_TRUE(cached(kOther).has_value());
    EXPECT_TRUE(storedRow(kOther).has_value());
    closeAlerts();

    // A free name is stored trimmed.
    choose(page->accountMenuItems(*cached(kOther)), QStringLiteral("edit_account"));
    settle();
    shown<InputWidget>()->setText(QStringLiteral(" hedge "));
    for (ButtonWidget *button : window->findChildren<ButtonWidget *>())
        if (buttonLabel(button) == u"save" && DialogRoute::enclosing(button)
            && !DialogRoute::enclosing(button)->isPopping())
            ui_events::click(button);
    ASSERT_TRUE(settleUntil([&] { return cached(QStringLiteral("hedge")).has_value(); }));
    EXPECT_TRUE(storedRow(QStringLiteral("hedge")).has_value());
}

TEST_F(ResourcePageTest, LiveMountStartsOnlyAfterTheUserConfirmsLiveTrading)
{
    saveTwoAccounts();
    BlueprintTradeMount live = mount(QStringLiteral("m-live"), keyOf(kMain), S::stopped, 100);
    live.runtimeMode = BlueprintTradeMountRuntimeMode::live;
    live.lastError = QStringLiteral("stale");
    root->store.upsert(live);
    showPage();
    const QString node = QStringLiteral("resource_account_mount_m-live");
    ASSERT_NE(row(node), nullptr);
    // The row tells the live mount from a paper one.
    auto *mode = row(node)->findChild<TextWidget *>(QStringLiteral("mountMode"));
    ASSERT_NE(mode, nullptr);
    EXPECT_EQ(mode->displayText(), i18n(QStringLiteral("mount_mode_live")));
    // An account with mounts folds on double click instead of switching.
    EXPECT_TRUE(page->tree()->isExpanded(nodeOf(kMain)));
    doubleClick(nodeOf(kMain));
    EXPECT_FALSE(page->tree()->isExpanded(nodeOf(kMain)));
    EXPECT_TRUE(cardsShown.isEmpty());
    EXPECT_EQ(openAlert(), nullptr);
    doubleClick(nodeOf(kMain));
    ASSERT_NE(row(node), nullptr);

    // Cancel leaves it stopped and unconfirmed.
    choose(page->mountMenuItems(live), QStringLiteral("start_mount"));
    settle();
    ASSERT_NE(openAlert(), nullptr);
    const QString question = alertTexts().value(0);
    EXPECT_TRUE(question.contains(u"Grid") && question.contains(u"Binance / main") && question.contains(u"BTCUSDT"))
        << question.toStdString();
    answerAlert(false);
    EXPECT_TRUE(root->calls.isEmpty()) << root->calls.join(u',').toStdString();
    EXPECT_FALSE(root->store.find(live.id)->liveConfirmed());

    // Confirm: stored confirmed with the error cleared, then started.
    choose(page->mountMenuItems(live), QStringLiteral("start_mount"));
    settle();
    answerAlert(true);
    ASSERT_TRUE(settleUntil([&] { return root->calls.size() == 2; }));
    EXPECT_EQ(root->calls, (QStringList{"save m-live", "start m-live"}));
    ASSERT_EQ(root->saved.size(), 1);
    EXPECT_TRUE(root->saved.first().liveConfirmed());
    EXPECT_TRUE(root->saved.first().lastError.isEmpty());
    EXPECT_EQ(root->store.find(live.id)->status, S::running);

    // A paper mount starts without a question or a save.
    root->calls.clear();
    BlueprintTradeMount paper = mount(QStringLiteral("m-paper"), keyOf(kMain), S::stopped, 50);
    root->store.upsert(paper);
    settle();
    choose(page->mountMenuItems(paper), QStringLiteral("start_mount"));
    ASSERT_TRUE(settleUntil([&] { return !root->calls.isEmpty(); }));
    EXPECT_EQ(root->calls, QStringList{"start m-paper"});
    EXPECT_EQ(openAlert(), nullptr);
}

TEST_F(ResourcePageTest, DeletingAMountAsksFirstAndFailuresBecomeAlerts)
{
    saveTwoAccounts();
    root->store.upsert(mount(QStringLiteral("m1"), keyOf(kMain), S::running, 100));
    showPage();
    const QString node = QStringLiteral("resource_account_mount_m1");
    ASSERT_NE(row(node), nullptr);
    auto *mode = row(node)->findChild<TextWidget *>(QStringLiteral("mountMode"));
    ASSERT_NE(mode, nullptr);
    EXPECT_EQ(mode->displayText(), i18n(QStringLiteral("mount_mode_paper")));
    leftClick(node);
    EXPECT_TRUE(ResourceManagementShortcutBridge::canExecute(QStringLiteral("resource.delete")));
    EXPECT_TRUE(ResourceManagementShortcutBridge::canExecute(QStringLiteral("resource.blueprint_mount.toggle")));
    EXPECT_FALSE(ResourceManagementShortcutBridge::canExecute(QStringLiteral("resource.blueprint.import")));

    // The Delete key asks; Cancel keeps the mount.
    ui_events::key(page, Qt::Key_Delete);
    settle();
    ASSERT_NE(openAlert(), nullptr);
    answerAlert(false);
    EXPECT_TRUE(root->calls.isEmpty());
    ui_events::key(page, Qt::Key_Delete);
    settle();
    answerAlert(true);
    ASSERT_TRUE(settleUntil([&] { return root->store.list.value().isEmpty(); }));
    EXPECT_EQ(root->calls, QStringList{"deleteMount m1"});
    settle();
    EXPECT_EQ(row(node), nullptr);

    // Failures of stop, reload and delete are error alerts, not escapes.
    BlueprintTradeMount m2 = mount(QStringLiteral("m2"), keyOf(kMain), S::running, 100);
    root->store.upsert(m2);
    root->failing = {QStringLiteral("stop"), QStringLiteral("reload")};
    settle();
    choose(page->mountMenuItems(m2), QStringLiteral("stop_mount"));
    ASSERT_TRUE(settleUntil([&] { return !alertTexts().isEmpty(); }));
    EXPECT_EQ(alertTexts(), QStringList{QStringLiteral("stop failed on the runtime")});
    closeAlerts();
    choose(page->mountMenuItems(m2), QStringLiteral("reload_mount"));
    ASSERT_TRUE(settleUntil([&] { return !alertTexts().isEmpty(); }));
    EXPECT_EQ(alertTexts(), QStringList{QStringLiteral("reload failed on the runtime")});
    closeAlerts();

    // A start that fails without a message: "Please try again later".
    root->failing.clear();
    root->startSucceeds = false;
    BlueprintTradeMount m3 = mount(QStringLiteral("m3"), keyOf(kMain), S::stopped, 10);
    root->store.upsert(m3);
    settle();
    choose(page->mountMenuItems(m3), QStringLiteral("start_mount"));
    ASSERT_TRUE(settleUntil([&] { return !alertTexts().isEmpty(); }));
    EXPECT_EQ(alertTexts(), QStringList{QStringLiteral("Please try again later")});
    EXPECT_EQ(openAlert()->resolvedTitle(), QStringLiteral("Failed to start blueprint mount: Grid BTCUSDT"));
}

TEST_F(ResourcePageTest, DeletingAnAccountStopsItsRunningMountsFirst)
{
    saveTwoAccounts();
    root->store.upsert(mount(QStringLiteral("run"), keyOf(kOther), S::running, 100));
    root->store.upsert(mount(QStringLiteral("idle"), keyOf(kOther), S::stopped, 100));
    root->store.upsert(mount(QStringLiteral("mine"), keyOf(kMain), S::running, 100));
    showPage();

    // A stop that fails keeps the account (and says why).
    root->failing = {QStringLiteral("stop")};
    choose(page->accountMenuItems(*cached(kOther)), QStringLiteral("delete_account"));
    settle();
    EXPECT_EQ(alertTexts(), QStringList{QStringLiteral("Are you sure you want to delete this account?")});
    answerAlert(true);
    ASSERT_TRUE(settleUntil([&] { return !alertTexts().isEmpty(); }));
    EXPECT_EQ(alertTexts(), QStringList{QStringLiteral("stop failed on the runtime")});
    EXPECT_TRUE(storedRow(kOther).has_value());
    closeAlerts();

    root->failing.clear();
    root->calls.clear();
    choose(page->accountMenuItems(*cached(kOther)), QStringLiteral("delete_account"));
    settle();
    answerAlert(true);
    ASSERT_TRUE(settleUntil([&] { return !storedRow(kOther).has_value(); }));
    EXPECT_EQ(root->calls, QStringList{"stop run"});
    EXPECT_EQ(root->store.find(QStringLiteral("mine"))->status, S::running);
    settle();
    EXPECT_FALSE(cached(kOther).has_value());
}

TEST_F(ResourcePageTest, BlueprintFoldersMenusShortcutsAndLaunches)
{
    saveTwoAccounts();
    root->setDocuments({FakeBlueprintRoot::document(QStringLiteral("bp-grid"), QStringLiteral("Grid"),
                                                    QStringLiteral("spot")),
                        FakeBlueprintRoot::document(QStringLiteral("bp-market"), QStringLiteral("Trend"))},
                       {QStringLiteral("bp-market")});
    auto *bridge = &HomePresentationBridgeService::install();
    auto tile = std::make_shared<ChartWindowModel>();
    tile->symbol = QStringLiteral("btc-usdt");
    tile->type = QStringLiteral("Spot");
    ChartPresentation presentation;
    presentation.chartWindowsSnapshot = [tile] { return QList<ChartTile>{tile}; };
    presentation.chartWindowKey = [](const ChartTile &) { return QStringLiteral("tile-1"); };
    presentation.activeChartWindowKey = [] { return QStringLiteral("tile-1"); };
    bridge->registerChartPresentation(presentation);
    showPage();

    const QString local = QStringLiteral("resource_blueprint_bp-grid");
    const QString market = QStringLiteral("resource_blueprint_bp-market");
    ASSERT_NE(row(local), nullptr);
    ASSERT_NE(row(market), nullptr);
    EXPECT_EQ(entryIds(page->blueprintMenuItems(root->workspaceService.localBlueprints().first(), true)),
              (QStringList{"backtest", "mount_blueprint", "rename", "export", "import", "delete"}));
    EXPECT_EQ(entryIds(page->blueprintMenuItems(root->workspaceService.marketBlueprints().first(), false)),
              (QStringList{"backtest", "mount_blueprint", "rename", "delete"}));

    // An extension blueprint installs no import: primary+Shift+I does nothing.
    leftClick(market);
    EXPECT_FALSE(ResourceManagementShortcutBridge::canExecute(QStringLiteral("resource.blueprint.import")));
    ui_events::key(page, Qt::Key_I, Qt::ControlModifier | Qt::ShiftModifier);
    settle();
    EXPECT_FALSE(root->calls.contains(QStringLiteral("import")));
    leftClick(local);
    ui_events::key(page, Qt::Key_I, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(settleUntil([&] { return root->calls.contains(QStringLiteral("import")); }));

    // Double click mounts on the active spot tile's symbol.
    doubleClick(local);
    ASSERT_TRUE(settleUntil([&] { return windows->mountWindows.size() == 1; }));
    EXPECT_EQ(windows->mountWindows.first().blueprintId, QStringLiteral("bp-grid"));
    EXPECT_EQ(windows->mountWindows.first().symbol, QStringLiteral("BTCUSDT"));
    EXPECT_EQ(windows->mountWindows.first().marketType, QStringLiteral("spot"));

    // Quick backtest over the interval's range, on BTCUSDT when the blueprint names no symbol.
    ui_events::key(page, Qt::Key_B, Qt::ControlModifier | Qt::AltModifier);
    ASSERT_TRUE(settleUntil([&] { return windows->backtests.size() == 1; }));
    const BacktestWindowRequest backtest = windows->backtests.first();
    EXPECT_EQ(backtest.symbol, QStringLiteral("BTCUSDT"));
    EXPECT_EQ(backtest.blueprintName, QStringLiteral("Grid"));
    EXPECT_EQ(backtest.contractMode, QStringLiteral("USDT"));
    EXPECT_EQ(backtest.interval, QStringLiteral("1m"));
    const QDate today = QDateTime::fromMSecsSinceEpoch(clock->nowMs()).date();
    EXPECT_EQ(backtest.endTimeMs, QDateTime(today, QTime(23, 59, 59, 999)).toMSecsSinceEpoch());
    EXPECT_EQ(backtest.startTimeMs, QDateTime(today.addDays(-3), QTime(0, 0)).toMSecsSinceEpoch());
    EXPECT_TRUE(root->calls.contains(QStringLiteral("openTab bp-grid")));

    // A compile failure stops the launch.
    root->compiles = false;
    ui_events::key(page, Qt::Key_B, Qt::ControlModifier | Qt::ShiftModifier);
    settle();
    EXPECT_EQ(windows->mountWindows.size(), 1);

    // Deleting a blueprint asks, naming it.
    choose(page->blueprintMenuItems(root->workspaceService.localBlueprints().first(), true), QStringLiteral("delete"));
    settle();
    EXPECT_EQ(alertTexts(), QStringList{QStringLiteral("Delete blueprint \"Grid\"? This cannot be undone.")});
    answerAlert(true);
    ASSERT_TRUE(settleUntil([&] { return root->calls.contains(QStringLiteral("deleteBlueprint bp-grid")); }));
    bridge->unregisterChartPresentation();
}

TEST_F(ResourcePageTest, WithoutABlueprintControllerTheFoldersAreEmpty)
{
    ServiceLocator::instance().remove<BlueprintResourceController>({}, true);
    saveTwoAccounts();
    showPage();
    EXPECT_NE(row(QStringLiteral("resource_blueprints_local_empty")), nullptr);
    EXPECT_NE(row(QStringLiteral("resource_blueprints_market_empty")), nullptr);
    EXPECT_FALSE(page->tree()->isExpanded(nodeOf(kMain))); // no mounts, nothing to expand
}

// The tree as a trader sees it, in both languages.
class ResourcePagePictures : public ResourcePageTest, public ::testing::WithParamInterface<const char *> {
protected:
    QString locale() const override { return QLatin1String(GetParam()); }
};

TEST_P(ResourcePagePictures, TreeWithAccountsBlueprintsMountsAndAnOpenMenu)
{
    saveTwoAccounts();
    save(QStringLiteral("OKX"), QStringLiteral("okx-swing"), QStringLiteral("key-3"), QStringLiteral("secret-3"),
         QStringLiteral("pass-3"));
    runTask(database->switchLoggedInApiAccount(kMain, QStringLiteral("Binance")));
    execute(QStringLiteral("UPDATE api_accounts SET status = 0, message = 'Futures trading permission is not enabled' "
                           "WHERE name = 'main'"));
    runTask(accounts->initAccountCache(false));
    BlueprintTradeMount running = mount(QStringLiteral("m1"), keyOf(kMain), S::running, 300);
    BlueprintTradeMount failed = mount(QStringLiteral("m2"), keyOf(kMain), S::error, 200);
    failed.blueprintName = QStringLiteral("Breakout");
    failed.symbol = QStringLiteral("ETHUSDT");
    failed.marketType = BlueprintTradeMountMarketType::spot;
    failed.lastError = QStringLiteral("blueprint_trade_mount_blueprint_missing");
    BlueprintTradeMount stopped = mount(QStringLiteral("m3"), keyOf(QStringLiteral("okx-swing")), S::stopped, 100);
    stopped.blueprintName = QStringLiteral("Mean reversion");
    stopped.symbol = QStringLiteral("SOLUSDT");
    for (const BlueprintTradeMount &m : {running, failed, stopped})
        root->store.upsert(m);
    root->setDocuments({FakeBlueprintRoot::document(QStringLiteral("bp-grid"), QStringLiteral("Grid")),
                        FakeBlueprintRoot::document(QStringLiteral("bp-breakout"), QStringLiteral("Breakout")),
                        FakeBlueprintRoot::document(QStringLiteral("bp-trend"), QStringLiteral("Trend follower"))},
                       {QStringLiteral("bp-trend")});
    showPage();
    exchanges.value(QStringLiteral("Binance"))->holdAnswers();
    choose(page->accountMenuItems(*cached(kOther)), QStringLiteral("check_permission"));
    settle();
    leftClick(QStringLiteral("resource_blueprint_bp-grid"));
    savePicture(QStringLiteral("resource_tree"));

    rightClick(QStringLiteral("resource_account_mount_m1"));
    ASSERT_TRUE(page->menuHost()->isMenuOpen());
    savePicture(QStringLiteral("resource_tree_mount_menu"));
    page->menuHost()->close();
    rightClick(QStringLiteral("resource_blueprint_bp-grid"));
    savePicture(QStringLiteral("resource_tree_blueprint_menu"));
    page->menuHost()->close();
    settle();

    choose(page->mountMenuItems(*root->store.find(QStringLiteral("m1"))), QStringLiteral("stop_mount"));
    BlueprintTradeMount live = stopped;
    live.runtimeMode = BlueprintTradeMountRuntimeMode::live;
    choose(page->mountMenuItems(live), QStringLiteral("start_mount"));
    settle();
    savePicture(QStringLiteral("resource_live_confirm"), true);
    closeAlerts();

    std::unique_ptr<QWidget> card(ResourceManagementPage::buildDragCard(QStringLiteral("Grid")));
    card->adjustSize();
    const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/resource_tree");
    EXPECT_TRUE(card->grab().save(folder + QStringLiteral("/resource_drag_card_%1.png").arg(locale())));
    exchanges.value(QStringLiteral("Binance"))->releaseAnswers();
    settle();
}

INSTANTIATE_TEST_SUITE_P(Languages, ResourcePagePictures, ::testing::Values("en_US", "zh_CN"));
