#include "core/i18n/translation.h"
#include "core/shell/chart_window_model.h"
#include "core/shell/sound_cue.h"
#include "core/storage/config_service.h"
#include "core/storage/order_config_service.h"
#include "framework/service_locator.h"
#include "tests/core/orders/order_test_support.h"
#include "tests/core/storage/database_test_support.h"
#include "tests/support/task_runner.h"
#include "tests/ui/kit/ui_events.h"
#include "ui/kit/app_alert_dialog.h"
#include "ui/kit/app_checkbox.h"
#include "ui/kit/app_switch_multi.h"
#include "ui/kit/button_widget.h"
#include "ui/kit/dialog_route.h"
#include "ui/kit/input_widget.h"
#include "ui/kit/order_dialog.h"
#include "ui/kit/select_widget.h"
#include "ui/kit/text_widget.h"
#include "ui/pages/home/home_page.h"
#include "ui/pages/order/create_order_controller.h"
#include "ui/pages/order/create_order_page.h"
#include "ui/pages/order/create_order_window.h"
#include "ui/pages/order/order_progress_dialog.h"
#include "ui/shortcuts/window_shortcuts.h"
#include "ui/windowing/app_window_collection_host.h"
#include "ui/windowing/app_window_command_bus.h"
#include "ui/windowing/app_window_manager_service.h"
#include "ui/windowing/app_window_scene_factory.h"
#include "ui/windowing/qt_window_platform.h"
#include "ui/windowing/stand_in_scene_page.h"

#include <QCoroTimer>
#include <QDir>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

using testing_support::runTask;
using testing_support::waitUntil;

namespace {

// Holds every order until the test lets it go, so the progress dialog can be
// seen while the exchange "thinks".
class GatedAdapter final : public OrderPlatformAdapter {
public:
    explicit GatedAdapter(QString platform) : m_platform(std::move(platform)) {}
    QString platform() const override { return m_platform; }
    QCoro::Task<OrderResult> submitOrder(OrderAccount, OrderRequest request) override
    {
        submitted.append(request);
        while (!open)
            co_await QCoro::sleepFor(std::chrono::milliseconds(5));
        co_return reply ? reply(request) : OrderResult::ok(m_platform, QVariantMap{}, QStringLiteral("1"));
    }
    QCoro::Task<QVariantMap> cancelOrderByContext(OrderAccount, QVariantMap, TradePlatformService &) override
    {
        co_return QVariantMap{};
    }
    QCoro::Task<std::optional<QString>> warmupConnection(OrderAccount, OrderMarketType) override
    {
        co_return std::nullopt;
    }

    bool open = true;
    std::function<OrderResult(const OrderRequest &)> reply;
    QList<OrderRequest> submitted;

private:
    QString m_platform;
};

class RecordingCue final : public SoundCue {
public:
    void playError() override { cues.append("error"); }
    void playOpenPosition() override { cues.append("open"); }
    void playClosePosition() override { cues.append("close"); }
    QStringList cues;
};

// Real order windows on the offscreen platform: window manager, scene page,
// controller and order service, with gated adapters standing for Binance.
class CreateOrderWindowTest : public DatabaseFixture {
protected:
    void SetUp() override
    {
        Translation::ensureRegistered();
        Translation::setCurrentLocale(QStringLiteral("en_US"));
        auto &locator = ServiceLocator::instance();
        locator.reset();
        config = &locator.put<ConfigService>(std::make_unique<ConfigService>(folders.directory()));
        runTask(config->init());
        runTask(locator.put<DatabaseService>(std::make_unique<DatabaseService>(options())).init());
        orderConfig = &locator.put<OrderConfigService>(std::make_unique<OrderConfigService>());
        cache = static_cast<FakeAccountCache *>(
            &locator.put<AccountCache, FakeAccountCache>(std::make_unique<FakeAccountCache>()));
        const QVariantMap account{{"id", "7"},
                                  {"platform", "Binance"},
                                  {"name", "Main"},
                                  {"apiKey", "key"},
                                  {"apiSecret", "secret"},
                                  {"balance", QVariantList{QVariantMap{{"asset", "USDT"}, {"amount", "1000"}},
                                                           QVariantMap{{"asset", "BTC"}, {"amount", "0.5"}}}}};
        cache->current = account;
        cache->accounts.set({account});
        config->spotSymbolCatalog.set({{{"platform", "Binance"}, {"symbol", "BTCUSDT"}}});
        orders = &locator.put<OrderService>(std::make_unique<OrderService>());
        futures = std::make_shared<GatedAdapter>("Binance");
        spot = std::make_shared<GatedAdapter>("Binance");
        orders->registerAdapter(futures, OrderMarketType::futures);
        orders->registerAdapter(spot, OrderMarketType::spot);
        previousCue = SoundCue::install(cue);

        auto &bus = locator.put<AppWindowCommandBus>(std::make_unique<AppWindowCommandBus>());
        auto &factory = locator.put<AppWindowSceneFactory>(std::make_unique<AppWindowSceneFactory>());
        platform = QtWindowPlatform::shared();
        locator.put<AppWindowManagerService>(std::make_unique<AppWindowManagerService>(bus, factory, platform));
        StandInScenePage::registerForSecondaryScenes();
        CreateOrderStandalonePage::registerSceneBuilder();
        mainWindow = std::make_unique<QWidget>();
        mainWindow->setProperty(QtWindowPlatform::kViewIdProperty, 0);
        mainWindow->resize(1280, 800);
        mainWindow->show();
        AppAlertDialog::setGlobalContext(mainWindow.get());
        host = std::make_unique<AppWindowCollectionHost>(platform);
        ASSERT_TRUE(waitUntil([] { return manager().registry().findById(QStringLiteral("main_window")).has_value(); }));
    }
    void TearDown() override
    {
        futures->open = true;
        spot->open = true;
        runTask(manager().closeAllSecondaryWindows());
        settle();
        host.reset();
        AppAlertDialog::setGlobalContext(nullptr);
        mainWindow.reset();
        ServiceLocator::instance().reset();
        WindowShortcutActions::reset();
        SoundCue::install(previousCue);
        Translation::setCurrentLocale(QStringLiteral("en_US"));
        QCoreApplication::processEvents();
    }

    static AppWindowManagerService &manager() { return AppWindowManagerService::to(); }
    static void settle(int rounds = 6)
    {
        for (int i = 0; i < rounds; ++i) {
            QCoreApplication::processEvents();
            QTest::qWait(5);
        }
    }

    static CreateOrderWindowArguments btc(const QString &type, double price = 25000)
    {
        return {QStringLiteral(" btcusdt "), type,
                QStringLiteral("btc"),       QStringLiteral("usdt"),
                QStringLiteral("USDT"),      [price] { return price; }};
    }

    // Opens a window and waits until its form is shown.
    CreateOrderStandalonePage *open(CreateOrderWindowArguments arguments)
    {
        const int before = orderWindows().size();
        runTask(CreateOrderPage::openWindow(std::move(arguments), std::nullopt));
        CreateOrderStandalonePage *page = nullptr;
        EXPECT_TRUE(waitUntil([&] {
            const QList<CreateOrderStandalonePage *> pages = orderPages();
            page = pages.size() > before ? pages.last() : nullptr;
            return page && page->isVisible() && (!page->orderPage() || page->orderPage()->contentRevealed());
        }));
        settle();
        return page;
    }
    QList<AppWindowEntry> orderWindows() const
    {
        QList<AppWindowEntry> found;
        for (const AppWindowEntry &entry : manager().windows())
            if (entry.scene() == AppWindowSceneType::CreateOrder)
                found.append(entry);
        return found;
    }
    QList<CreateOrderStandalonePage *> orderPages() const
    {
        QList<CreateOrderStandalonePage *> pages;
        for (const AppWindowEntry &entry : orderWindows()) {
            const ManagedWindow *managed = manager().managedWindow(entry.id());
            QWidget *view = managed ? platform->viewWidget(managed->controller().viewId()) : nullptr;
            if (auto *page = view ? view->findChild<CreateOrderStandalonePage *>() : nullptr)
                pages.append(page);
        }
        return pages;
    }
    template <class T>
    static T *find(QWidget *root, const QString &name)
    {
        T *found = root->findChild<T *>(name);
        EXPECT_TRUE(found) << name.toStdString();
        return found;
    }
    // Types into an input the way a user does.
    static void type(QWidget *root, const QString &name, const QString &text)
    {
        auto *input = find<InputWidget>(root, name);
        input->lineEdit()->setFocus();
        input->lineEdit()->selectAll();
        QTest::keyClicks(input->lineEdit(), text);
    }
    static void pressEnter(QWidget *root, const QString &name)
    {
        QTest::keyClick(find<InputWidget>(root, name)->lineEdit(), Qt::Key_Return);
    }
    static void choose(QWidget *root, const QString &name, const QVariant &value)
    {
        AppDropdown *dropdown = find<SelectWidget>(root, name)->dropdown();
        dropdown->showMenu();
        settle();
        const QList<AppDropdownItem> items = dropdown->visibleItems();
        for (int i = 0; i < items.size(); ++i)
            if (items[i].value == value)
                ui_events::click(dropdown->rows().at(i));
        settle();
    }
    static QList<AppAlertDialog *> alerts(QWidget *window)
    {
        return window->window()->findChildren<AppAlertDialog *>();
    }
    static void savePng(QWidget *page, const QString &name)
    {
        settle();
        // The window has followed its content.
        if (auto *order = qobject_cast<CreateOrderPage *>(page))
            waitUntil([order] {
                return order->lastRequestedHeight()
                       && std::abs(order->window()->height() - *order->lastRequestedHeight()) <= 1;
            });
        QTest::qWait(200); // dialogs fade in over 150 ms
        const QString dir = QCoreApplication::applicationDirPath() + QStringLiteral("/order_window");
        QDir().mkpath(dir);
        EXPECT_TRUE(page->window()->grab().save(dir + u'/' + name + QStringLiteral(".png")));
    }
    static int windowHeight(QWidget *page) { return page->window()->height(); }

    ConfigService *config = nullptr;
    OrderConfigService *orderConfig = nullptr;
    FakeAccountCache *cache = nullptr;
    OrderService *orders = nullptr;
    std::shared_ptr<GatedAdapter> futures;
    std::shared_ptr<GatedAdapter> spot;
    std::shared_ptr<RecordingCue> cue = std::make_shared<RecordingCue>();
    std::shared_ptr<SoundCue> previousCue;
    std::shared_ptr<QtWindowPlatform> platform;
    std::unique_ptr<QWidget> mainWindow;
    std::unique_ptr<AppWindowCollectionHost> host;
};

// ---- price tags ----

TEST(PriceTagText, NormalisesAndSplitsPrices)
{
    const QList<std::pair<QString, QString>> normalised{{"642.5", "642.50"},      {"642.0", "642.00"},
                                                        {"0.012345", "0.012345"}, {"", "--"},
                                                        {"1e-7", "1e-7.00"},      {"1.2.3", "1.2.3"},
                                                        {"100", "100.00"}};
    for (const auto &[in, out] : normalised)
        EXPECT_EQ(normalizePriceText(in), out) << in.toStdString();

    EXPECT_EQ(standardNumberText(642.5), "642.5");
    EXPECT_EQ(standardNumberText(25000), "25000.0");
    EXPECT_EQ(standardNumberText(1e-7), "1e-7");
    EXPECT_EQ(standardNumberText(1e21), "1e+21");
    EXPECT_EQ(standardNumberText(0.1 + 0.2), "0.30000000000000004");
    EXPECT_EQ(priceTagText(std::nullopt), "--");
    EXPECT_EQ(priceTagText(25000), "25000.00");

    using S = PriceSpan;
    EXPECT_EQ(buildPriceSpans("--"), (QList<S>{{"--", 12, QFont::Normal}}));
    EXPECT_EQ(buildPriceSpans("642.50"), (QList<S>{{"642.", 12, QFont::Normal}, {"50", 22, QFont::Normal}}));
    EXPECT_EQ(buildPriceSpans("0.012345"),
              (QList<S>{{"0.", 12, QFont::Normal}, {"0123", 12, QFont::Normal}, {"45", 20, QFont::ExtraLight}}));
    EXPECT_EQ(buildPriceSpans("1e-7.00"), (QList<S>{{"1e-7.", 12, QFont::Normal}, {"00", 22, QFont::Normal}}));
}

TEST(PriceTagHit, OutlinesDecideTheSideOfAPress)
{
    // A 370 px row: tags 202.5 wide, the sell tag from 167.5, 45-degree edges 7 apart.
    EXPECT_DOUBLE_EQ(FuturesTagRow::tagWidth(370), 202.5);
    struct Case {
        QPointF point;
        std::optional<int> side;
    };
    const QList<Case> cases{{{200, 2}, 0},
                            {{212, 2}, 1},
                            {{206, 2}, std::nullopt},
                            {{10, 30}, 0},
                            {{360, 30}, 1},
                            {{165, 40}, std::nullopt},
                            {{150, 40}, 0},
                            {{180, 40}, 1},
                            {{0.2, 0.2}, std::nullopt},
                            {{369.8, 41.8}, std::nullopt},
                            {{-1, 20}, std::nullopt},
                            {{185, 21}, std::nullopt}};
    for (const Case &c : cases)
        EXPECT_EQ(FuturesTagRow::sideAt(c.point, 370), c.side) << c.point.x() << "," << c.point.y();

    // Narrow rows limit the slant, so both outlines can hold a point; the slanted edge decides.
    EXPECT_DOUBLE_EQ(PriceTagPath::slant(20, 42), 14);
    EXPECT_EQ(FuturesTagRow::sideAt({4, 1}, 5), 0);
    EXPECT_EQ(FuturesTagRow::sideAt({8, 41}, 10), 1);

    PriceTag tag({"--", {}, PriceTagDirection::left, {}, {}});
    EXPECT_TRUE(tag.hitTest({1000, 1000})); // nothing painted yet
    tag.resize(100, 42);
    tag.grab();
    EXPECT_TRUE(tag.hitTest({50, 20}));
    EXPECT_FALSE(tag.hitTest({99, 41}));   // cut off by the slanted edge
    EXPECT_FALSE(tag.hitTest({0.3, 0.3})); // outside the rounded corner
}

// ---- opening ----

TEST_F(CreateOrderWindowTest, OpeningNormalisesArgumentsAndGivesEachWindowItsController)
{
    auto args = btc(QStringLiteral(" Futures "));
    args.mode = QStringLiteral("   ");
    CreateOrderStandalonePage *first = open(args);
    ASSERT_TRUE(first && first->controller());
    CreateOrderStandalonePage *second = open(btc(QStringLiteral("Futures")));
    ASSERT_TRUE(second && second->controller());
    EXPECT_NE(first->controller(), second->controller());

    const AppWindowEntry entry = orderWindows().first();
    EXPECT_EQ(entry.arguments().value("symbol").toString(), "BTCUSDT");
    EXPECT_EQ(entry.arguments().value("type").toString(), "Futures");
    EXPECT_EQ(entry.arguments().value("prefix").toString(), "BTC");
    EXPECT_TRUE(entry.arguments().value("mode").isNull());
    EXPECT_EQ(entry.arguments().value("currentPrice").toDouble(), 25000);
    EXPECT_EQ(entry.title(), "Order");
    EXPECT_EQ(entry.containerType(), AppWindowContainerType::ModalDialog);
    EXPECT_FALSE(entry.chrome().showSystemTitleBar);

    // Each controller is found by its window's tag.
    EXPECT_EQ(ServiceLocator::instance().find<CreateOrderController>(first->controllerTag()), first->controller());
    EXPECT_EQ(first->controller()->buyPrice(), 25000.0);
    EXPECT_FALSE(first->controller()->mode().has_value());

    // Closing a window releases its controller.
    const QString tag = first->controllerTag();
    runTask(manager().closeWindow(entry.id()));
    EXPECT_TRUE(waitUntil([&] { return !ServiceLocator::instance().isRegistered<CreateOrderController>(tag); }));
    EXPECT_TRUE(ServiceLocator::instance().isRegistered<CreateOrderController>(second->controllerTag()));
}

TEST_F(CreateOrderWindowTest, MissingArgumentsAreRefused)
{
    auto blank = btc(QStringLiteral("Spot"));
    blank.prefix = QStringLiteral("  ");
    try {
        runTask(CreateOrderPage::openWindow(blank, std::nullopt));
        ADD_FAILURE() << "expected a refusal";
    } catch (const std::exception &error) {
        EXPECT_EQ(QString::fromUtf8(error.what()), "symbol/type/prefix/suffix cannot be empty");
    }
    EXPECT_TRUE(orderWindows().isEmpty());

    // A window whose arguments lack a field shows only the title bar and the message.
    AppWindowOpenRequest::Options options;
    options.arguments = {{"symbol", "BTCUSDT"}, {"type", "Spot"}};
    options.chrome.showSystemTitleBar = false;
    runTask(manager().openWindow(AppWindowOpenRequest(AppWindowSceneType::CreateOrder, "Order", options)));
    ASSERT_TRUE(waitUntil([&] { return !orderPages().isEmpty(); }));
    CreateOrderStandalonePage *page = orderPages().first();
    EXPECT_EQ(page->controller(), nullptr);
    EXPECT_TRUE(page->findChild<TextWidget *>("invalidOrderWindowArguments"));
}

TEST(CreateOrderWindowOpening, WithoutAWindowManagerNothingOpens)
{
    Translation::ensureRegistered();
    Translation::setCurrentLocale(QStringLiteral("en_US"));
    ServiceLocator::instance().reset();
    try {
        runTask(CreateOrderPage::openWindow({"BTCUSDT", "Spot", "BTC", "USDT", std::nullopt, {}}, std::nullopt));
        ADD_FAILURE() << "expected a refusal";
    } catch (const std::exception &error) {
        EXPECT_EQ(QString::fromUtf8(error.what()),
                  "AppWindowManagerService is not registered, unable to open the order window.");
    }
}

TEST_F(CreateOrderWindowTest, OrderCreateOnAHomeTileOpensTheWindowForTheTile)
{
    auto tile = std::make_shared<ChartWindowModel>();
    tile->symbol = "ETHUSDT";
    tile->prefix = "ETH";
    tile->suffix = "USDT";
    tile->type = "Futures";
    tile->lastPrice.set(1800);
    const auto target = homeTileShortcutTarget(tile);
    ASSERT_TRUE(target);
    EXPECT_EQ(target->symbol, "ETHUSDT");
    EXPECT_EQ(target->marketType, "Futures");
    EXPECT_EQ(target->lastPrice(), 1800);
    ASSERT_TRUE(WindowShortcutActions::instance().showCreateOrder); // installed with the scene builder
    // The gate is the account issue's; past it the command opens the tile's window.
    runTask(CreateOrderPage::openWindow({target->symbol, target->marketType, target->prefix, target->suffix,
                                         target->mode, target->lastPrice},
                                        std::nullopt));
    ASSERT_TRUE(waitUntil([&] { return !orderPages().isEmpty() && orderPages().first()->controller(); }));
    EXPECT_EQ(orderPages().first()->controller()->symbol(), "ETHUSDT");
    EXPECT_EQ(orderPages().first()->controller()->currentPrice(), 1800);
}

// ---- futures form ----

TEST_F(CreateOrderWindowTest, FuturesTypingThenATagSubmitsWithProgressThenCloses)
{
    CreateOrderStandalonePage *window = open(btc(QStringLiteral("Futures")));
    ASSERT_TRUE(window && window->orderPage());
    CreateOrderPage *page = window->orderPage();
    auto &c = *window->controller();
    // 1000 USDT at leverage 10 opens 0.4 BTC at 25000, shown in the quote unit first.
    EXPECT_EQ(find<TextWidget>(page, "can_open_long_value")->text(), "10000 USDT");
    choose(page, "quantityUnitSelect", "BTC");
    EXPECT_EQ(find<TextWidget>(page, "can_open_long_value")->text(), "0.4 BTC");
    type(page, "quantityInput", "0.1");
    EXPECT_EQ(c.quantityValue(), 0.1);
    auto *row = find<FuturesTagRow>(page, "futuresTagRow");
    EXPECT_EQ(row->buyTag()->price(), "25000.00");

    futures->open = false;
    ui_events::press(row, QPoint(row->width() - 10, 30)); // the sell tag
    ASSERT_TRUE(waitUntil([&] { return futures->submitted.size() == 1; }));
    EXPECT_TRUE(page->progressDialog().isVisible());
    EXPECT_TRUE(page->window()->findChild<OrderDialog *>());
    // A second press while the order is on its way does nothing.
    ui_events::press(row, QPoint(10, 30));
    settle();
    EXPECT_EQ(futures->submitted.size(), 1);
    EXPECT_EQ(futures->submitted.first().side(), OrderSide::sell);
    EXPECT_DOUBLE_EQ(futures->submitted.first().quantity(), 0.1);

    const QString tag = window->controllerTag();
    futures->open = true;
    ASSERT_TRUE(waitUntil([&] { return orderWindows().isEmpty(); }));
    EXPECT_EQ(cue->cues, QStringList{"open"});
    EXPECT_TRUE(waitUntil([&] { return !ServiceLocator::instance().isRegistered<CreateOrderController>(tag); }));
}

TEST_F(CreateOrderWindowTest, ARefusalHidesTheProgressAndShowsTheReasonAndEnterRepeatsTheLastSide)
{
    futures->reply = [](const OrderRequest &) {
        return OrderResult::fail("Margin is insufficient.", "Binance", "-2019");
    };
    CreateOrderStandalonePage *window = open(btc(QStringLiteral("Futures")));
    CreateOrderPage *page = window->orderPage();
    choose(page, "quantityUnitSelect", "BTC");
    type(page, "quantityInput", "0.01");
    auto *row = find<FuturesTagRow>(page, "futuresTagRow");
    ui_events::press(row, QPoint(row->width() - 10, 30));
    ASSERT_TRUE(waitUntil([&] { return !alerts(page).isEmpty(); }));
    EXPECT_FALSE(page->progressDialog().isVisible());
    EXPECT_FALSE(page->window()->findChild<OrderDialog *>());
    EXPECT_EQ(orderWindows().size(), 1); // the window stays with its inputs
    EXPECT_EQ(window->controller()->quantityText(), "0.01");
    EXPECT_TRUE(cue->cues.contains("error"));
    savePng(page, "futures_refused_en_US");
    alerts(page).first()->confirmButton()->invokeTap();
    ASSERT_TRUE(waitUntil([&] { return alerts(page).isEmpty(); }));

    // Enter in the quantity input places a second sell.
    pressEnter(page, "quantityInput");
    ASSERT_TRUE(waitUntil([&] { return futures->submitted.size() == 2; }));
    EXPECT_EQ(futures->submitted[1].side(), OrderSide::sell);
}

TEST_F(CreateOrderWindowTest, OrderTypeAndTpSlChangeTheFormAndTheWindowFollows)
{
    CreateOrderStandalonePage *window = open(btc(QStringLiteral("Futures")));
    CreateOrderPage *page = window->orderPage();
    ASSERT_TRUE(waitUntil([&] { return page->lastRequestedHeight().has_value(); }));
    EXPECT_FALSE(page->findChild<InputWidget *>("priceInput"));
    const double market = *page->lastRequestedHeight();
    EXPECT_TRUE(waitUntil([&] { return std::abs(windowHeight(page) - market) <= 1; }));

    choose(page, "orderTypeSelect", "LIMIT");
    EXPECT_TRUE(page->findChild<InputWidget *>("priceInput"));
    EXPECT_TRUE(page->findChild<SelectWidget *>("timeInForceSelect"));
    ASSERT_TRUE(waitUntil([&] { return page->lastRequestedHeight() > market; }));
    const double limit = *page->lastRequestedHeight();

    auto *tpSl = find<AppCheckbox>(page, "tpSlCheckbox");
    ui_events::click(tpSl);
    ASSERT_TRUE(
        waitUntil([&] { return page->findChild<QWidget *>("tpSlRow") && page->lastRequestedHeight() > limit; }));
    EXPECT_TRUE(waitUntil([&] { return std::abs(windowHeight(page) - *page->lastRequestedHeight()) <= 1; }));
    ui_events::click(find<AppCheckbox>(page, "tpSlCheckbox"));
    ASSERT_TRUE(waitUntil([&] { return page->lastRequestedHeight() == limit; }));

    // A resize of the window by itself measures the same content and sends nothing new.
    page->window()->resize(page->window()->width(), int(limit) + 40);
    settle();
    EXPECT_EQ(page->lastRequestedHeight(), limit);
    EXPECT_EQ(CreateOrderPage::resolveDesiredHeight(page->contentColumn()), limit);
}

TEST_F(CreateOrderWindowTest, LeverageAndMarginDialogsStoreOnlyOnConfirm)
{
    CreateOrderStandalonePage *window = open(btc(QStringLiteral("Futures")));
    CreateOrderPage *page = window->orderPage();
    auto &c = *window->controller();
    runTask(orderConfig->updateLever(20));
    settle();
    page->showLeverageDialog();
    ASSERT_TRUE(waitUntil([&] { return page->window()->findChild<QWidget *>("leverageDialogContent"); }));
    QWidget *dialog = page->window()->findChild<QWidget *>("leverageDialogContent");
    EXPECT_EQ(c.tempLever(), 20);
    type(dialog, "leverInput", "300");
    EXPECT_EQ(c.tempLever(), 125);
    EXPECT_EQ(find<InputWidget>(dialog, "leverInput")->text(), "300");
    find<ButtonWidget>(dialog, "leverMinus")->invokeTap();
    settle();
    EXPECT_EQ(c.tempLever(), 124);
    EXPECT_EQ(find<InputWidget>(dialog, "leverInput")->text(), "124");
    savePng(page, "leverage_dialog_en_US");
    find<ButtonWidget>(dialog, "leverConfirm")->invokeTap();
    ASSERT_TRUE(waitUntil([&] { return !page->window()->findChild<QWidget *>("leverageDialogContent"); }));
    EXPECT_EQ(orderConfig->lever(), 124);
    ASSERT_TRUE(
        waitUntil([&] { return find<QWidget>(page, "leverageBox")->findChild<TextWidget *>()->text() == "124x"; }));

    // An isolated model is shown and stays isolated when confirmed untouched.
    runTask(orderConfig->updateAccountModel(1));
    settle();
    page->showAccountModeDialog();
    ASSERT_TRUE(waitUntil([&] { return page->window()->findChild<QWidget *>("accountModeDialogContent"); }));
    savePng(page, "margin_mode_dialog_en_US");
    find<ButtonWidget>(page->window(), "accountModeConfirm")->invokeTap();
    ASSERT_TRUE(waitUntil([&] { return !page->window()->findChild<QWidget *>("accountModeDialogContent"); }));
    EXPECT_EQ(orderConfig->accountModel(), 1);
    EXPECT_EQ(find<QWidget>(page, "marginModeBox")->findChild<TextWidget *>()->text(), "isolated_margin");
}

// ---- spot form ----

TEST_F(CreateOrderWindowTest, SpotSideSwitchAndSubmitThroughTheButton)
{
    CreateOrderStandalonePage *window = open(btc(QStringLiteral("Spot"), 200));
    CreateOrderPage *page = window->orderPage();
    auto &c = *window->controller();
    EXPECT_TRUE(page->findChild<InputWidget *>("marketPriceField"));
    EXPECT_FALSE(page->findChild<TextWidget *>("perpetual")); // no "Perpetual" for spot
    type(page, "quantityInput", "50");
    find<AppSwitchMulti>(page, "spotSideSwitch");
    c.setSpotSide(1);
    settle();
    EXPECT_TRUE(waitUntil([&] { return page->findChild<ButtonWidget *>("spotSubmitButton"); }));
    auto *button = find<ButtonWidget>(page, "spotSubmitButton");
    EXPECT_EQ(button->findChild<TextWidget *>()->text(), "Sell BTC");
    c.setSpotSide(0);
    settle();
    spot->open = false;
    ASSERT_TRUE(c.canSubmitSpotOrder()) << c.resolveCurrentAccountDisableReason().value_or("").toStdString();
    find<ButtonWidget>(page, "spotSubmitButton")->invokeTap();
    ASSERT_TRUE(waitUntil([&] { return spot->submitted.size() == 1 && page->progressDialog().isVisible(); }));
    EXPECT_EQ(spot->submitted.first().side(), OrderSide::buy);
    EXPECT_DOUBLE_EQ(spot->submitted.first().quantity(), 0.25); // 50 USDT at 200
    savePng(page, "progress_dialog_en_US");
    spot->open = true;
    ASSERT_TRUE(waitUntil([&] { return orderWindows().isEmpty(); }));
}

TEST_F(CreateOrderWindowTest, ClosingWhileAnOrderIsInFlightKeepsTheControllerUntilItEnds)
{
    CreateOrderStandalonePage *window = open(btc(QStringLiteral("Futures")));
    const QString tag = window->controllerTag();
    auto *controller = window->controller();
    choose(window->orderPage(), "quantityUnitSelect", "BTC");
    type(window->orderPage(), "quantityInput", "0.01");
    futures->open = false;
    controller->rememberFuturesSubmitDirection(0);
    controller->submitCurrentOrderByKeyboard();
    ASSERT_TRUE(waitUntil([&] { return futures->submitted.size() == 1; }));
    runTask(manager().closeWindow(orderWindows().first().id()));
    settle();
    EXPECT_TRUE(ServiceLocator::instance().isRegistered<CreateOrderController>(tag));
    futures->open = true;
    EXPECT_TRUE(waitUntil([&] { return !ServiceLocator::instance().isRegistered<CreateOrderController>(tag); }));
}

// ---- pictures ----

TEST_F(CreateOrderWindowTest, PicturesOfBothFormsInBothLanguages)
{
    for (const QString &locale : {QStringLiteral("en_US"), QStringLiteral("zh_CN")}) {
        Translation::setCurrentLocale(locale);
        CreateOrderStandalonePage *window = open(btc(QStringLiteral("Futures")));
        CreateOrderPage *page = window->orderPage();
        auto &c = *window->controller();
        c.buyPrice.set(25001.5);
        c.sellPrice.set(24999.25);
        choose(page, "quantityUnitSelect", "BTC");
        type(page, "quantityInput", "0.02");
        savePng(page, "futures_market_" + locale);
        choose(page, "orderTypeSelect", "LIMIT");
        type(page, "priceInput", "24950");
        settle(10);
        savePng(page, "futures_limit_" + locale);
        choose(page, "orderTypeSelect", "LIMIT_STOP_LOSS");
        c.tpSlEnabled.set(true);
        type(page, "triggerPriceInput", "25100");
        settle(10);
        savePng(page, "futures_trigger_tpsl_" + locale);
        if (locale == "zh_CN") {
            page->showLeverageDialog();
            settle(10);
            savePng(page, "leverage_dialog_" + locale);
            DialogRoute::maybePop(page);
            settle(40);
            page->showAccountModeDialog();
            settle(10);
            savePng(page, "margin_mode_dialog_" + locale);
            DialogRoute::maybePop(page);
            settle(40);
        }
        runTask(manager().closeAllSecondaryWindows());
        settle();

        window = open(btc(QStringLiteral("Spot"), 200));
        page = window->orderPage();
        type(page, "quantityInput", "50");
        savePng(page, "spot_market_" + locale);
        choose(page, "orderTypeSelect", "LIMIT");
        type(page, "priceInput", "198.5");
        settle(10);
        savePng(page, "spot_limit_" + locale);
        window->controller()->tpSlEnabled.set(true);
        settle(10);
        savePng(page, "spot_limit_tpsl_" + locale);
        choose(page, "orderTypeSelect", "LIMIT_STOP_LOSS");
        settle(10);
        savePng(page, "spot_stop_" + locale);
        if (locale == "zh_CN") {
            page->progressDialog().show(page);
            settle(40);
            savePng(page, "progress_dialog_" + locale);
            page->progressDialog().hide();
        }
        runTask(manager().closeAllSecondaryWindows());
        settle();
    }
}

} // namespace
