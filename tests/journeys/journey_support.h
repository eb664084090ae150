#pragma once

#include "app/app_main.h"
#include "app/global.h"
#include "core/i18n/translation.h"
#include "core/net/public_ip_lookup.h"
#include "core/net/trade_platform.h"
#include "core/net/vendor_endpoints.h"
#include "core/storage/app_data_directory.h"
#include "exchanges/binance/signing/binance_time_sync.h"
#include "framework/async.h"
#include "framework/clock.h"
#include "framework/random_source.h"
#include "framework/service_locator.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_exchange_http_server.h"
#include "tests/support/fake_exchange_ws_server.h"
#include "tests/support/task_runner.h"
#include "ui/kit/app_dropdown.h"
#include "ui/kit/input_widget.h"
#include "ui/kit/select_widget.h"
#include "ui/pages/main/main_window.h"
#include "ui/shortcuts/window_shortcuts.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QScrollBar>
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

    // The language is the trader's setting in config.toml, read at start.
    void writeLanguageSetting() const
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
        writeLanguageSetting();
        bool started = false;
        runDetached([](bool *done) -> QCoro::Task<> {
            co_await AppMain::main({});
            *done = true;
        }(&started));
        settleUntil([&] { return started; });
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (auto *window = qobject_cast<MainWindow *>(widget))
                mainWindow = window;
        if (mainWindow) {
            mainWindow->resize(1440, 900);
            settle(20);
        }
        return mainWindow;
    }

    // Quits as the trader does (the main window closed, the process's
    // services ended) and starts the application again on the same folders
    // and harness.
    MainWindow *restartApplication()
    {
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (widget != mainWindow)
                widget->close();
        if (mainWindow)
            mainWindow->close();
        settleUntil([&] { return mainWindow.isNull(); }, 50);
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
    // A click at the centre of a visible widget, delivered to its window as a
    // real click is: whatever lies on top at that point receives it.
    void clickOn(QWidget *widget, QPoint at = {})
    {
        ASSERT_NE(widget, nullptr);
        ASSERT_TRUE(widget->isVisible()) << widget->objectName().toStdString();
        if (at.isNull())
            at = widget->rect().center();
        scrollIntoView(widget, at);
        clickAt(widget, at);
    }
    // A click on the child of `root` named `name`, found again after the
    // scrolling that brings it into view.
    void clickOnNamed(QWidget *root, const QString &name)
    {
        QWidget *widget = root->findChild<QWidget *>(name);
        ASSERT_NE(widget, nullptr) << name.toStdString();
        scrollIntoView(widget, widget->rect().center());
        widget = root->findChild<QWidget *>(name);
        ASSERT_NE(widget, nullptr) << name.toStdString();
        clickAt(widget, widget->rect().center());
    }
    void clickAt(QWidget *widget, QPoint at)
    {
        QWidget *top = widget->window();
        const QPoint pos = widget->mapTo(top, at);
        m_lastClicked = top;
        QTest::mouseClick(top->windowHandle(), Qt::LeftButton, Qt::NoModifier, pos);
        settle(5);
    }

    // Picks an entry of a drop-down the way a trader does: a click opens its
    // menu, a click on the entry chooses it.
    void choose(QWidget *root, const QString &name, const QVariant &value)
    {
        auto *select = root->findChild<SelectWidget *>(name);
        ASSERT_NE(select, nullptr) << name.toStdString();
        clickOn(select);
        AppDropdown *dropdown = select->dropdown();
        const QList<AppDropdownItem> items = dropdown->visibleItems();
        for (int i = 0; i < items.size(); ++i)
            if (items[i].value == value) {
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

    // A widget scrolled out of its list is brought back as a trader does: by
    // clicking the scroll bar's track towards it until it shows.
    void scrollIntoView(QWidget *target, QPoint at)
    {
        // A list may rebuild its rows while it scrolls.
        QPointer<QWidget> widget(target);
        for (int i = 0; i < 20 && widget && !widget->visibleRegion().contains(at); ++i) {
            bool moved = false;
            for (QWidget *parent = widget->parentWidget(); parent && !moved; parent = parent->parentWidget()) {
                auto *area = qobject_cast<QAbstractScrollArea *>(parent);
                if (!area)
                    continue;
                const QPoint inView = widget->mapTo(area->viewport(), at);
                for (QScrollBar *bar : {area->horizontalScrollBar(), area->verticalScrollBar()}) {
                    const bool horizontal = bar->orientation() == Qt::Horizontal;
                    const int position = horizontal ? inView.x() : inView.y();
                    const int extent = horizontal ? area->viewport()->width() : area->viewport()->height();
                    if (!bar->isVisible() || (position >= 0 && position < extent))
                        continue;
                    const bool forward = position >= extent;
                    const QPoint track = horizontal ? QPoint(forward ? bar->width() - 20 : 20, bar->height() / 2)
                                                    : QPoint(bar->width() / 2, forward ? bar->height() - 20 : 20);
                    QTest::mouseClick(bar->window()->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                                      bar->mapTo(bar->window(), track));
                    settle(2);
                    moved = true;
                }
            }
            if (!moved)
                return;
        }
    }

    // A picture of every visible window, named after the step (the main
    // window first, then the others by their class).
    void picture(const QString &step)
    {
        ++m_step;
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
    QPointer<QWidget> m_lastClicked;
};

} // namespace journey
