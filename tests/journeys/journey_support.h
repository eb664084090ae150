#pragma once

#include "app/app_main.h"
#include "app/global.h"
#include "core/i18n/translation.h"
#include "core/net/public_ip_lookup.h"
#include "core/net/trade_platform.h"
#include "core/net/vendor_endpoints.h"
#include "core/storage/app_data_directory.h"
#include "core/storage/startup_notices.h"
#include "exchanges/binance/signing/binance_time_sync.h"
#include "framework/async.h"
#include "framework/clock.h"
#include "framework/random_source.h"
#include "framework/service_locator.h"
#include "host/first_frame_preload.h"
#include "host/host_channels.h"
#include "host/preload_thread.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_exchange_http_server.h"
#include "tests/support/fake_exchange_ws_server.h"
#include "tests/support/task_runner.h"
#include "ui/kit/app_dropdown.h"
#include "ui/kit/button_widget.h"
#include "ui/kit/dialog_route.h"
#include "ui/kit/input_widget.h"
#include "ui/kit/select_widget.h"
#include "ui/kit/text_widget.h"
#include "ui/kit/window_title_bar.h"
#include "ui/pages/chart_window/window_chart_style_bar.h"
#include "ui/pages/main/main_window.h"
#include "ui/shortcuts/window_shortcuts.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

// A trader's journey through the real application: the start-up table and
// the main window in this process, every exchange and the vendor served by
// the harness on 127.0.0.1, and the screen driven only by key and mouse
// events delivered through the window system's path (QTest on the window).
namespace journey {

// Where the journeys write a picture per step.
inline QString pictureDir()
{
    const QString dir = QCoreApplication::applicationDirPath() + QStringLiteral("/journeys");
    QDir().mkpath(dir);
    return dir;
}

class JourneyFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The application's folders live in a private home.
        ASSERT_TRUE(home.isValid());
        for (const char *variable : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"}) {
            m_savedEnv.append({variable, qgetenv(variable)});
            qputenv(variable, home.path().toUtf8() + '/' + QByteArray(variable).toLower());
        }
        qputenv("HOME", home.path().toUtf8());
        ServiceLocator::instance().reset();
        // A notice an earlier journey's session added after its start-up
        // would greet this one: a new process starts with none.
        StartupNotices::take();
        TradePlatform::clearEndpointOverrides();
        Translation::ensureRegistered();
        Translation::setCurrentLocale(QStringLiteral("en_US")); // the trader's setting comes from config.toml
        m_previousClock = Clock::install(clock);
        m_previousRandom = RandomSource::install(std::make_shared<SeededRandomSource>(7));
        BinanceTimeSync::reset();
        BinanceTimeSync::setMonotonicClock([this] { return clock->nowMs(); });

        ASSERT_TRUE(vendor.start());
        ASSERT_TRUE(VendorEndpoints::setApiBaseUrl(vendor.baseUrl() + QStringLiteral("/api")));
        ASSERT_TRUE(PublicIpLookup::setUrl(vendor.baseUrl() + QStringLiteral("/ip")));
        vendor.route("GET", QStringLiteral("/ip"), ScriptedHttpReply::json(R"({"ip":"203.0.113.7"})"));
        vendor.route("GET", QStringLiteral("/api/exchangeInfo"), ScriptedHttpReply::json(symbolCatalog()));
        for (const QString &platform : {QStringLiteral("Binance"), QStringLiteral("OKX")}) {
            auto &servers = exchange[platform];
            servers.rest = std::make_unique<FakeHttpServer>();
            servers.ws = std::make_unique<FakeWsServer>();
            ASSERT_TRUE(servers.rest->start());
            ASSERT_TRUE(servers.ws->start());
            ASSERT_TRUE(
                TradePlatform::redirectEndpoints(platform, servers.rest->baseUrl(), servers.ws->url(QString())));
        }
    }

    void TearDown() override
    {
        // Back to English while the services are there: the living widgets
        // rebuild their texts from them.
        Translation::setCurrentLocale(QStringLiteral("en_US"));
        for (QWidget *widget : QApplication::topLevelWidgets())
            widget->close();
        delete mainWindow.data();
        settle(10);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ServiceLocator::instance().reset();
        // What the services released when they went (a request they aborted)
        // ends on a turn of the loop: here, not never.
        testing_support::finishReleasedWork();
        WindowShortcutActions::reset();
        Global::resetBackgroundFlagForTests();
        TradePlatform::clearEndpointOverrides();
        VendorEndpoints::setApiBaseUrl({});
        PublicIpLookup::setUrl({});
        BinanceTimeSync::reset();
        BinanceTimeSync::setMonotonicClock({});
        Clock::install(m_previousClock);
        RandomSource::install(m_previousRandom);
        Translation::setCurrentLocale(QStringLiteral("en_US"));
        for (const auto &[variable, value] : m_savedEnv)
            value.isNull() ? qunsetenv(variable) : qputenv(variable, value);
    }

    // The vendor's symbol catalog: the futures symbols of the tiles with their
    // exchange rules (Binance's filters).
    static QByteArray symbolCatalog()
    {
        const auto binance = [](const char *symbol, const char *base, const char *tick, const char *step) {
            return QStringLiteral(R"({"platform":"Binance","symbol":"%1","mode":"USDT","type":"Futures",)"
                                  R"("base_asset":"%2","quote_asset":"USDT","prefix":"%2","suffix":"USDT",)"
                                  R"("min_lever":1,"max_lever":125,"extra":{)"
                                  R"("PRICE_FILTER":{"tickSize":"%3","minPrice":"0.1","maxPrice":"4529764"},)"
                                  R"("LOT_SIZE":{"stepSize":"%4","minQty":"%4","maxQty":"1000"},)"
                                  R"("MARKET_LOT_SIZE":{"stepSize":"%4","minQty":"%4","maxQty":"120"},)"
                                  R"("MIN_NOTIONAL":{"notional":"100"}}})")
                .arg(QLatin1String(symbol), QLatin1String(base), QLatin1String(tick), QLatin1String(step));
        };
        const QStringList futures = {binance("BTCUSDT", "BTC", "0.10", "0.001"),
                                     binance("ETHUSDT", "ETH", "0.01", "0.001"),
                                     binance("SOLUSDT", "SOL", "0.0100", "1"),
                                     binance("XRPUSDT", "XRP", "0.0001", "0.1")};
        return QStringLiteral(R"({"code":0,"data":{"futures":[%1],"spot":[]}})")
            .arg(futures.join(QLatin1Char(',')))
            .toUtf8();
    }

    virtual QString locale() const { return QStringLiteral("en_US"); }

    FakeHttpServer &rest(const QString &platform) { return *exchange[platform].rest; }
    FakeWsServer &ws(const QString &platform) { return *exchange[platform].ws; }

    // The trader chooses the language in Settings as a trader does: the gear
    // in the app bar, the language drop-down, Confirm. The choice is kept in
    // the configuration, so a restart starts in it.
    void switchLanguageInSettings(const QString &localeId)
    {
        ASSERT_NE(mainWindow, nullptr);
        clickOnNamed(mainWindow, QStringLiteral("settingsButton"));
        settleUntil([] { return visible<SelectWidget>(QStringLiteral("system_language")) != nullptr; }, 300);
        auto *select = visible<SelectWidget>(QStringLiteral("system_language"));
        ASSERT_NE(select, nullptr) << "Settings did not open";
        QWidget *settings = select->window();
        choose(settings, QStringLiteral("system_language"), localeId);
        clickOnNamed(settings, QStringLiteral("confirm"));
        settleUntil([&] { return Translation::currentLocale() == localeId; }, 300);
        ASSERT_EQ(Translation::currentLocale().value_or(QString()), localeId) << "the language did not change";
        settle(10);
    }

    // A language chosen in an earlier session, as Settings keeps it in
    // config.toml: for journeys that start where a restart starts.
    void writeSavedLanguage() const
    {
        if (locale() == QLatin1String("en_US"))
            return;
        const QString folder = AppDataDirectory::standard().configFolder();
        QDir().mkpath(folder);
        QFile config(QDir(folder).filePath(QStringLiteral("config.toml")));
        if (config.open(QIODevice::WriteOnly))
            config.write(QStringLiteral("[general]\napp_locale = \"%1\"\n").arg(locale()).toUtf8());
    }

    // Runs the application's entry as the host does and returns its main window.
    MainWindow *startApplication()
    {
        // The first frame's reads on their own thread, as main has them.
        PreloadThread preloadThread({}, FirstFramePreload::readAheadOfTheApplication);
        const FirstFramePreload preload(preloadThread);
        HostChannels::installWindowControl();
        bool started = false;
        runDetached([](bool *done) -> QCoro::Task<> {
            co_await AppMain::main({});
            *done = true;
        }(&started));
        // The database opens on its worker in real time: a loaded machine can take seconds.
        settleUntil([&] { return started; }, 5000);
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (auto *window = qobject_cast<MainWindow *>(widget))
                mainWindow = window;
        if (mainWindow) {
            mainWindow->resize(1280, 800);
            settle(20);
            if (!m_languageChosen && locale() != QLatin1String("en_US")) {
                m_languageChosen = true;
                switchLanguageInSettings(locale());
            }
        }
        return mainWindow;
    }

    // Ends the windows and services as quitting the process does and starts
    // the application again on the same folders and harness.
    MainWindow *restartApplication()
    {
        // The trader quits by the main window's close button; what is still
        // open then ends with the process.
        if (mainWindow)
            closeByItsButton(mainWindow);
        settleUntil([&] { return mainWindow.isNull() || !mainWindow->isVisible(); }, 100);
        EXPECT_TRUE(mainWindow.isNull() || !mainWindow->isVisible()) << "the close button left the main window open";
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (widget != mainWindow)
                widget->close();
        delete mainWindow.data();
        settle(10);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ServiceLocator::instance().reset();
        WindowShortcutActions::reset();
        Global::resetBackgroundFlagForTests();
        BinanceTimeSync::reset();
        BinanceTimeSync::setMonotonicClock([this] { return clock->nowMs(); });
        settle(5);
        return startApplication();
    }

    // Lets the application run: events are handled and the fake clock moves
    // 20 ms per round, so timers and retry pauses of the product come due.
    void settle(int rounds = 10)
    {
        for (int i = 0; i < rounds; ++i) {
            testing_support::waitUntil([] { return false; }, std::chrono::milliseconds(2));
            clock->advance(std::chrono::milliseconds(20));
        }
    }
    template <class Condition>
    bool settleUntil(Condition condition, int rounds = 500)
    {
        for (int i = 0; i < rounds && !condition(); ++i)
            settle(1);
        return condition();
    }

    // The widget the trader sees now (the active modal or popup first).
    static QWidget *activeWindow()
    {
        if (QWidget *modal = QApplication::activeModalWidget())
            return modal;
        if (QWidget *popup = QApplication::activePopupWidget())
            return popup;
        return QApplication::activeWindow();
    }

    // A key typed as the window system delivers it: to the window the trader
    // last clicked in (while it is open), else the active one.
    QWidget *keyWindow() const
    {
        if (m_lastClicked && m_lastClicked->isVisible())
            return m_lastClicked;
        return activeWindow() ? activeWindow() : mainWindow.data();
    }
    void pressKey(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(keyWindow()->windowHandle(), key, modifiers);
        settle(5);
    }
    void typeText(const QString &text)
    {
        for (QChar c : text)
            QTest::keyClick(keyWindow()->windowHandle(), c.toLatin1());
        settle(2);
    }
    // A click at a point of a widget the trader can see, delivered to its
    // window as a real click is: whatever lies on top at that point receives
    // it. A widget out of view fails the step; a journey brings it in first as
    // a trader does (dragScrollBarToShow).
    void clickOn(QWidget *widget, QPoint at = {})
    {
        ASSERT_NE(widget, nullptr);
        ASSERT_TRUE(widget->isVisible()) << describe(widget);
        if (at.isNull())
            at = widget->rect().center();
        ASSERT_TRUE(inView(widget, at)) << describe(widget) << " is out of view";
        clickAt(widget, at);
    }
    // A click on a widget scrolled out of its list or bar: its scroll bar is
    // dragged to bring it in first, as a trader does.
    void dragIntoViewAndClick(QWidget *widget)
    {
        ASSERT_NE(widget, nullptr);
        ASSERT_TRUE(inView(widget, widget->rect().center()) || dragScrollBarToShow(widget))
            << describe(widget) << " cannot be brought into view";
        clickOn(widget);
    }
    // A click on the child of `root` named `name`.
    void clickOnNamed(QWidget *root, const QString &name)
    {
        QWidget *widget = root->findChild<QWidget *>(name);
        ASSERT_NE(widget, nullptr) << name.toStdString();
        clickOn(widget);
    }
    void clickAt(QWidget *widget, QPoint at)
    {
        QWidget *top = widget->window();
        const QPoint pos = widget->mapTo(top, at);
        m_lastClicked = top;
        // A press in a window that is not active activates it, as the X11
        // platform asks for on a click.
        if (top->windowHandle() != QGuiApplication::focusWindow() && top->windowType() != Qt::Popup)
            top->windowHandle()->requestActivate();
        QTest::mouseClick(top->windowHandle(), Qt::LeftButton, Qt::NoModifier, pos);
        settle(5);
    }

    // Closes a window as a trader does: a click on the close button of its
    // own title bar (the main window's is in its app bar); a window with the
    // system's title bar gets the close request the window system sends when
    // its button is clicked.
    void closeByItsButton(QWidget *window)
    {
        ASSERT_NE(window, nullptr);
        QWidget *button = nullptr;
        for (WindowTitleBar *bar : window->findChildren<WindowTitleBar *>())
            if (bar->isVisible() && bar->closeButton() && bar->window() == window)
                button = bar->closeButton();
        if (!button)
            button = window->findChild<QWidget *>(QStringLiteral("closeButton"));
        if (button) {
            clickOn(button);
            return;
        }
        // The chart-style bar's traffic lights: the pointer first rests on
        // the group, which builds its buttons anew with their glyphs.
        for (WindowChartStyleBar *bar : window->findChildren<WindowChartStyleBar *>()) {
            if (!bar->isVisible() || bar->window() != window || !bar->button(QStringLiteral("close")))
                continue;
            QWidget *close = bar->button(QStringLiteral("close"));
            QTest::mouseMove(window->windowHandle(), close->mapTo(window, close->rect().center()));
            settle(2);
            clickOn(bar->button(QStringLiteral("close")));
            return;
        }
        ASSERT_FALSE(window->windowFlags() & Qt::FramelessWindowHint) << describe(window) << " has no close button";
        QCloseEvent request;
        QCoreApplication::sendEvent(window->windowHandle(), &request);
        settle(5);
    }

    // Picks an entry of a drop-down the way a trader does: a click opens its
    // menu, a click on the entry chooses it.
    void choose(QWidget *root, const QString &name, const QVariant &value)
    {
        auto *select = root->findChild<SelectWidget *>(name);
        ASSERT_NE(select, nullptr) << name.toStdString();
        // On its box, where the value shows: the widget's centre may lie
        // beside a box sized to a short value.
        if (QWidget *value = select->valueText())
            clickOn(value);
        else
            clickOn(select);
        if (HasFatalFailure())
            return;
        AppDropdown *dropdown = select->dropdown();
        ASSERT_NE(dropdown, nullptr) << "the click opened no menu on " << name.toStdString();
        settleUntil([&] { return !dropdown->rows().isEmpty(); }, 50);
        const QList<AppDropdownItem> items = dropdown->visibleItems();
        for (int i = 0; i < items.size(); ++i)
            if (items[i].value == value) {
                ASSERT_LT(i, dropdown->rows().size())
                    << "the menu of " << name.toStdString() << " shows no row " << i << " of " << items.size();
                clickOn(dropdown->rows().at(i));
                return;
            }
        ADD_FAILURE() << "no entry " << value.toString().toStdString() << " in " << name.toStdString();
    }
    // Replaces the text of a named input by typing: a click into it, select
    // all, then the keys.
    void typeInto(QWidget *root, const QString &name, const QString &text)
    {
        auto *input = root->findChild<InputWidget *>(name);
        ASSERT_NE(input, nullptr) << name.toStdString();
        clickOn(input->editor());
        pressKey(Qt::Key_A, Qt::ControlModifier);
        typeText(text);
    }

    // Whether the trader sees this point of the widget: inside its window and
    // not clipped by a scrolled list or a parent.
    static bool inView(QWidget *widget, QPoint at) { return widget && widget->visibleRegion().contains(at); }
    static std::string describe(const QWidget *widget)
    {
        const QString name = widget->objectName();
        return (name.isEmpty() ? QString::fromLatin1(widget->metaObject()->className()) : name).toStdString();
    }

    // Brings a widget scrolled out of its list into view as a trader does: the
    // scroll bar's handle is pressed, dragged towards it and released. Returns
    // whether the point shows at the end.
    bool dragScrollBarToShow(QWidget *target, QPoint at = {})
    {
        if (at.isNull())
            at = target->rect().center();
        // A list may rebuild its rows while it scrolls.
        QPointer<QWidget> widget(target);
        for (QWidget *parent = widget->parentWidget(); widget && parent && !inView(widget, at);
             parent = parent->parentWidget()) {
            auto *area = qobject_cast<QAbstractScrollArea *>(parent);
            if (!area)
                continue;
            for (QScrollBar *bar : {area->horizontalScrollBar(), area->verticalScrollBar()}) {
                if (!widget || !bar->isVisible())
                    continue;
                const bool horizontal = bar->orientation() == Qt::Horizontal;
                const auto offView = [&] {
                    const QPoint inViewport = widget->mapTo(area->viewport(), at);
                    const int position = horizontal ? inViewport.x() : inViewport.y();
                    const int extent = horizontal ? area->viewport()->width() : area->viewport()->height();
                    return position < 0 ? -1 : (position >= extent ? 1 : 0);
                };
                const int direction = offView();
                if (direction == 0)
                    continue;
                QWindow *window = bar->window()->windowHandle();
                QPoint grip = bar->mapTo(bar->window(), handleRect(bar).center());
                const QPoint step = horizontal ? QPoint(direction * 8, 0) : QPoint(0, direction * 8);
                QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, grip);
                for (int i = 0; i < 400 && widget && offView() == direction; ++i) {
                    const int before = bar->value();
                    grip += step;
                    QTest::mouseMove(window, grip);
                    settle(1);
                    if (bar->value() == before && (bar->value() == bar->minimum() || bar->value() == bar->maximum()))
                        break;
                }
                QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, grip);
                settle(2);
            }
        }
        return widget && inView(widget, at);
    }
    // Where the scroll bar draws its handle.
    static QRect handleRect(QScrollBar *bar)
    {
        QStyleOptionSlider option;
        option.initFrom(bar);
        option.subControls = QStyle::SC_All;
        option.orientation = bar->orientation();
        if (bar->orientation() == Qt::Horizontal)
            option.state |= QStyle::State_Horizontal;
        option.minimum = bar->minimum();
        option.maximum = bar->maximum();
        option.sliderPosition = bar->sliderPosition();
        option.sliderValue = bar->value();
        option.singleStep = bar->singleStep();
        option.pageStep = bar->pageStep();
        option.upsideDown = bar->invertedAppearance();
        return bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, bar);
    }

    // A picture of every visible window, named after the step (the main
    // window first, then the others by their class).
    void picture(const QString &step)
    {
        ++m_step;
        // A dialog fading in is pictured once it is whole, as the trader reads
        // it: the fade runs on real time, the fake clock stays where it is.
        testing_support::waitUntil([] { return !dialogFadingIn(); }, std::chrono::milliseconds(500));
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (!widget->isVisible() || widget->width() < 20 || widget->height() < 20)
                continue;
            const QString window = widget == mainWindow
                                       ? QString()
                                       : QLatin1Char('_') + QString::fromLatin1(widget->metaObject()->className());
            widget->grab().save(QStringLiteral("%1/%2_%3_%4_%5%6.png")
                                    .arg(pictureDir(), journeyName(), locale())
                                    .arg(m_step, 2, 10, QLatin1Char('0'))
                                    .arg(step, window));
        }
    }
    virtual QString journeyName() const { return QStringLiteral("journey"); }
    static bool dialogFadingIn()
    {
        for (QWidget *top : QApplication::topLevelWidgets())
            for (DialogRoute *route : top->findChildren<DialogRoute *>())
                if (route->isVisible() && route->graphicsEffect()
                    && !route->testAttribute(Qt::WA_TransparentForMouseEvents)) // set when it leaves
                    return true;
        return false;
    }

    template <class T>
    static T *visible(const QString &name = {})
    {
        for (QWidget *top : QApplication::topLevelWidgets()) {
            if (!top->isVisible())
                continue;
            if (auto *self = qobject_cast<T *>(top); self && (name.isEmpty() || top->objectName() == name))
                return self;
            for (T *child : top->findChildren<T *>(name))
                if (child->isVisible())
                    return child;
        }
        return nullptr;
    }

    QTemporaryDir home;
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    FakeHttpServer vendor;
    struct Servers {
        std::unique_ptr<FakeHttpServer> rest;
        std::unique_ptr<FakeWsServer> ws;
    };
    std::map<QString, Servers> exchange;
    QPointer<MainWindow> mainWindow;

private:
    std::shared_ptr<Clock> m_previousClock;
    std::shared_ptr<RandomSource> m_previousRandom;
    QList<std::pair<const char *, QByteArray>> m_savedEnv;
    int m_step = 0;
    bool m_languageChosen = false;
    QPointer<QWidget> m_lastClicked;
};

} // namespace journey
