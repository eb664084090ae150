#pragma once

#include "chart/src/core/kline_entity.h"
#include "strategy/catalog/blueprint_node_catalog.h"
#include "strategy/editor/blueprint_canvas_editing.h"
#include "strategy/editor/blueprint_controller.h"
#include "strategy/mounts/blueprint_live_runtime_manager.h"
#include "strategy/mounts/blueprint_trade_mount_service.h"
#include "tests/journeys/binance_exchange.h"
#include "tests/journeys/trader_journey.h"
#include "ui/kit/app_alert_dialog.h"
#include "ui/kit/collapsible_tree.h"
#include "ui/pages/blueprint/blueprint_canvas_page.h"
#include "ui/pages/blueprint/blueprint_canvas_view.h"
#include "ui/pages/blueprint/blueprint_page.h"
#include "ui/pages/blueprint/panels/my_blueprint_page.h"
#include "ui/pages/replay_window/backtest_controller.h"
#include "ui/pages/replay_window/backtest_page.h"
#include "ui/pages/replay_window/debug_controller.h"
#include "ui/pages/replay_window/debug_page.h"
#include "ui/pages/window/account/account_add_dialog.h"
#include "ui/pages/window/account/account_api_verify_dialog.h"
#include "ui/pages/window/account/login_dialog.h"

#include <QAbstractButton>
#include <QDir>
#include <QDrag>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMimeData>
#include <QScrollArea>
#include <QSet>
#include <QUrlQuery>
#include <QWheelEvent>

#include <cmath>
#include <optional>

// What the strategy journeys share: Binance futures on the harness with
// history candles served page by page as Binance does, the blueprint tab
// reached from the navigation, and a blueprint made from the trend template.
namespace journey {

class StrategyJourney : public TraderJourney {
protected:
    static constexpr qint64 kQuarterHour = 900'000;

    void SetUp() override
    {
        TraderJourney::SetUp();
        binance = std::make_unique<BinanceFuturesExchange>(rest(QStringLiteral("Binance")),
                                                           ws(QStringLiteral("Binance")), clock->nowMs());
        rest(QStringLiteral("Binance"))
            .handle("GET", QStringLiteral("/fapi/v1/klines"),
                    [this](const RecordedHttpRequest &request) { return klinePage(request); });
    }

    // The close of the 15-minute bar opening at `openMs`: a slow wave with a
    // faster ripple, so the trend template's averages cross now and then.
    static double closeAt(qint64 openMs)
    {
        const double bar = double(openMs / kQuarterHour);
        return std::round((35000.0 + 1800.0 * std::sin(bar / 140.0) + 260.0 * std::sin(bar / 11.0)) * 10.0) / 10.0;
    }
    static KLineEntity candleAt(qint64 openMs)
    {
        const double close = closeAt(openMs);
        const double open = closeAt(openMs - kQuarterHour);
        return KLineEntity{open, std::max(open, close) + 15.0, std::min(open, close) - 15.0, close, 12.5, openMs};
    }

    // The bar opening at `openMs`: the scripted close when a journey set one
    // (opening at the previous bar's close), else the wave's.
    KLineEntity barAt(qint64 openMs) const
    {
        if (!scriptedCloses.contains(openMs))
            return candleAt(openMs);
        const double close = scriptedCloses.value(openMs);
        const double open = scriptedCloses.value(openMs - kQuarterHour, closeAt(openMs - kQuarterHour));
        return KLineEntity{open, std::max(open, close) + 15.0, std::min(open, close) - 15.0, close, 12.5, openMs};
    }

    // The bar opening at `openMs` as the market shows it now: the bar still
    // open holds at its open price, as the stream plays it (its close is
    // not known before it closes).
    KLineEntity shownBarAt(qint64 openMs) const
    {
        const KLineEntity whole = barAt(openMs);
        const qint64 now = clock->nowMs();
        if (openMs != now - now % kQuarterHour)
            return whole;
        return KLineEntity{whole.open, whole.open + 15.0, whole.open - 15.0, whole.open, whole.volume, openMs};
    }

    // Scripts a market rising 10 a bar for the 500 bars either side of now:
    // the trend template's fast average stays over its slow one and the
    // closes over both, so it waits for a reclaim.
    void scriptRisingMarket()
    {
        const qint64 now = clock->nowMs();
        const qint64 current = now - now % kQuarterHour;
        for (int i = -500; i <= 500; ++i)
            scriptedCloses.insert(current + i * kQuarterHour, 30000.0 + 10.0 * (i + 500));
    }
    // Scripts the trend template's long entry on the rising market: the
    // current bar dips under the fast average, the next reclaims it (the
    // entry at its close), and the rise goes on from there.
    void scriptLongEntry()
    {
        const qint64 now = clock->nowMs();
        const qint64 current = now - now % kQuarterHour;
        const double before = barAt(current - kQuarterHour).close;
        scriptedCloses.insert(current, before - 300.0);
        for (int i = 1; i <= 200; ++i)
            scriptedCloses.insert(current + i * kQuarterHour, before + 200.0 + 10.0 * i);
    }

    // Plays the rest of the current bar as Binance's market stream does: a
    // kline update of every tile symbol every few seconds, the price holding
    // at the open (the sockets never fall silent, and what the application
    // asked meanwhile is answered before its time-outs), the closed one at
    // the bar's close time, then the clock is at the next bar.
    static constexpr qint64 kStreamStepMs = 5'000;
    void closeBar()
    {
        const qint64 current = clock->nowMs() - clock->nowMs() % kQuarterHour;
        const qint64 next = current + kQuarterHour;
        qint64 at = clock->nowMs();
        for (bool closed = false; !closed;) {
            closed = clock->nowMs() >= next - 1;
            const KLineEntity bar = closed ? barAt(current) : shownBarAt(current);
            for (const QString &symbol : {QStringLiteral("BTCUSDT"), QStringLiteral("ETHUSDT"),
                                          QStringLiteral("SOLUSDT"), QStringLiteral("XRPUSDT")})
                ws(QStringLiteral("Binance"))
                    .sendToAll(
                        ScriptedWsFrame::json(QJsonObject{{"e", "kline"},
                                                          {"E", clock->nowMs()},
                                                          {"s", symbol},
                                                          {"k", QJsonObject{{"t", current},
                                                                            {"T", next - 1},
                                                                            {"s", symbol},
                                                                            {"i", "15m"},
                                                                            {"f", 100},
                                                                            {"L", 200},
                                                                            {"o", QString::number(bar.open, 'f', 1)},
                                                                            {"c", QString::number(bar.close, 'f', 1)},
                                                                            {"h", QString::number(bar.high, 'f', 1)},
                                                                            {"l", QString::number(bar.low, 'f', 1)},
                                                                            {"v", "12.5"},
                                                                            {"n", 10},
                                                                            {"x", closed},
                                                                            {"q", "1000"},
                                                                            {"V", "5"},
                                                                            {"Q", "500"},
                                                                            {"B", "0"}}}}));
            settle(1);
            // The clock jumps seconds a round: it moves on only once the
            // application has read the stream, so its pings and time-outs
            // never see a silence that real time made.
            ws(QStringLiteral("Binance")).waitUntilPeersRead();
            at = std::min(at + kStreamStepMs, next - 1);
            if (!closed && clock->nowMs() < at)
                clock->advance(std::chrono::milliseconds(at - clock->nowMs()));
        }
        if (clock->nowMs() < next)
            clock->advance(std::chrono::milliseconds(next - clock->nowMs()));
    }

    // Closes a bar at a time (the harness's candles follow the clock) until
    // `condition` holds, at most `bars` bars.
    template <class Condition>
    bool runBarsUntil(Condition condition, int bars)
    {
        for (int i = 0; i < bars && !condition(); ++i) {
            closeBar();
            settle(3);
        }
        return condition();
    }

    QWidget *resourceRow(const QString &key) const
    {
        auto *tree = mainWindow->findChild<CollapsibleTree *>(QStringLiteral("resourceTree"));
        return tree ? tree->innerRowFor(key) : nullptr;
    }

    static QList<BlueprintTradeMount> storedMounts() { return BlueprintTradeMountService::to().mounts().value(); }

    // The lines of the mount's log file.
    static QStringList logLines(const QString &mountId)
    {
        QStringList lines;
        QFile file(QDir(BlueprintLiveRuntimeManager::to().log().folder())
                       .filePath(BlueprintMountLog::safeFileName(mountId) + QStringLiteral(".jsonl")));
        if (file.open(QIODevice::ReadOnly))
            for (const QByteArray &line : file.readAll().split('\n'))
                if (!line.trimmed().isEmpty())
                    lines << QString::fromUtf8(line);
        return lines;
    }

    // The payloads of the mount's log entries of `type`.
    static QList<QJsonObject> logged(const QString &mountId, const QString &type)
    {
        QList<QJsonObject> payloads;
        for (const QString &line : logLines(mountId)) {
            const QJsonObject entry = QJsonDocument::fromJson(line.toUtf8()).object();
            if (entry.value(QStringLiteral("type")).toString() == type)
                payloads << entry.value(QStringLiteral("payload")).toObject();
        }
        return payloads;
    }
    // The orders of the mount's ticks, as its log holds them.
    static QList<QJsonObject> loggedOrders(const QString &mountId)
    {
        QList<QJsonObject> orders;
        for (const QJsonObject &execution : logged(mountId, QStringLiteral("execution")))
            for (const QJsonValue &order : execution.value(QStringLiteral("orders")).toArray())
                orders << order.toObject();
        return orders;
    }

    // Binance's klines endpoint: `limit` bars from startTime (or ending with
    // the current bar), none after endTime or the clock's current bar.
    ScriptedHttpReply klinePage(const RecordedHttpRequest &request) const
    {
        const QUrlQuery query = request.query();
        const int limit = std::clamp(query.queryItemValue(QStringLiteral("limit")).toInt(), 1, 1500);
        const qint64 now = clock->nowMs();
        const qint64 current = now - now % kQuarterHour;
        qint64 last = current;
        if (query.hasQueryItem(QStringLiteral("endTime")))
            last = std::min(last, query.queryItemValue(QStringLiteral("endTime")).toLongLong());
        qint64 first = last - last % kQuarterHour - qint64(limit - 1) * kQuarterHour;
        if (query.hasQueryItem(QStringLiteral("startTime"))) {
            const qint64 start = query.queryItemValue(QStringLiteral("startTime")).toLongLong();
            first = start + (kQuarterHour - start % kQuarterHour) % kQuarterHour;
        }
        const bool history = query.hasQueryItem(QStringLiteral("startTime"));
        QStringList rows;
        for (qint64 open = first; open <= last && rows.size() < limit; open += kQuarterHour) {
            const KLineEntity c = shownBarAt(open);
            if (history)
                servedHistory.insert(open, c);
            rows << QStringLiteral(R"([%1,"%2","%3","%4","%5","%6",%7,"1000",10,"5","500","0"])")
                        .arg(open)
                        .arg(c.open, 0, 'f', 1)
                        .arg(c.high, 0, 'f', 1)
                        .arg(c.low, 0, 'f', 1)
                        .arg(c.close, 0, 'f', 1)
                        .arg(c.volume)
                        .arg(open + kQuarterHour - 1);
        }
        ScriptedHttpReply reply = ScriptedHttpReply::json(
            QStringLiteral("[%1]").arg(rows.join(QLatin1Char(','))).toUtf8());
        reply.delayMs = historyDelayMs;
        return reply;
    }

    // The history page requests (those with a start time) the harness received.
    QList<RecordedHttpRequest> historyRequests()
    {
        QList<RecordedHttpRequest> pages;
        for (const RecordedHttpRequest &request : rest(QStringLiteral("Binance")).requests())
            if (request.path == QLatin1String("/fapi/v1/klines")
                && request.query().hasQueryItem(QStringLiteral("startTime")))
                pages << request;
        return pages;
    }

    // Signs in and adds a Binance account the way a new trader does: the
    // order window's key on the BTCUSDT tile asks for both; the order window
    // it opens at the end is closed again.
    void signInWithAccount()
    {
        vendor.route("POST", QStringLiteral("/api/auth/login"),
                     ScriptedHttpReply::json(R"({"code":0,"data":{"accessToken":"tok-1","email":"trader@mail.io"}})"));
        vendor.route("GET", QStringLiteral("/api/user/info"),
                     ScriptedHttpReply::json(R"({"code":0,"data":{"email":"trader@mail.io"}})"));
        ChartTilePanel *btc = tile(QStringLiteral("BTCUSDT"));
        ASSERT_NE(btc, nullptr);
        clickOn(btc->header(), QPoint(40, btc->header()->height() / 2));
        pressKey(Qt::Key_N, Qt::ControlModifier);
        auto *login = visible<LoginDialog>();
        ASSERT_NE(login, nullptr) << "no sign-in offered";
        fillSignIn(login);
        clickOn(login->loginButton());
        settleUntil([&] { return !visible<LoginDialog>(); });
        settle(20);
        auto *add = visible<AccountAddDialog>();
        if (!add) {
            pressKey(Qt::Key_N, Qt::ControlModifier);
            add = visible<AccountAddDialog>();
        }
        ASSERT_NE(add, nullptr) << "no way to add an account was offered";
        fillAccountForm(add, QStringLiteral("vmPUZE6mv9SD5VNHk4HlWFsOr6aKE2zvsw0MuIgwCIPy6utIco14y7Ju91duEh8A"),
                        QStringLiteral("NhqPtmdSJYdKjVHjA7PZj4Mge3R5YNiP1e3UZjInClVN65XAbvqqM6A7H5fATj0j"));
        if (HasFatalFailure())
            return;
        clickOn(add->verifyButton());
        auto *check = visible<AccountApiVerifyDialog>();
        ASSERT_NE(check, nullptr);
        settleUntil([&] { return check->actionButton()->isEnabled() && check->actionButton()->isVisible(); });
        settle(20);
        clickOn(check->actionButton());
        settleUntil([&] { return add->verifyStatus() != AccountAddDialog::VerifyButtonStatus::verifying; });
        ASSERT_EQ(add->verifyStatus(), AccountAddDialog::VerifyButtonStatus::success);
        clickOn(add->confirmButton());
        settleUntil([&] { return !visible<AccountAddDialog>(); });
        ASSERT_EQ(visible<AccountAddDialog>(), nullptr) << "the account was not saved";
        settle(50);
        CreateOrderPage *order = nullptr;
        settleUntil([&] { return (order = visible<CreateOrderPage>()) && order->contentRevealed(); });
        if (order) {
            QApplication::setActiveWindow(order->window());
            pressKey(Qt::Key_Escape);
            settleUntil([&] { return !visible<CreateOrderPage>(); }, 100);
            EXPECT_EQ(visible<CreateOrderPage>(), nullptr) << "Escape left the order window open";
        }
        QApplication::setActiveWindow(mainWindow);
        settle(20);
        picture(QStringLiteral("account_added"));
    }

    // Drags `row` onto the centre of `target` as a hand does: a press and a
    // move past the drag distance start the row's own drag (its QDrag and
    // payload). The offscreen platform runs no drag loop, so the payload is
    // then carried to the widget under the pointer the way the window system
    // delivers a drag: enter, move, drop. Dropped at `point` of the target
    // (its centre when none). False when nothing took it.
    bool dragOnto(QWidget *row, QWidget *target, const QString &hoverPicture = {},
                  std::optional<QPoint> point = std::nullopt)
    {
        QWidget *top = row->window();
        // A hand presses the row where it is drawn: on a busy machine the
        // layout may not have put a new row there yet.
        settleUntil(
            [&] {
                QWidget *under = top->childAt(row->mapTo(top, row->rect().center()));
                return row->isVisible() && under && (under == row || row->isAncestorOf(under));
            },
            200);
        const QPoint from = row->mapTo(top, row->rect().center());
        // The drag's payload as the drag object carries it, read before the
        // object goes (the platform ends the drag at once and deletes it later).
        struct DragWatch : QObject {
            QMimeData payload;
            bool eventFilter(QObject *watched, QEvent *event) override
            {
                auto *drag = qobject_cast<QDrag *>(watched);
                if (drag && drag->mimeData() && payload.formats().isEmpty())
                    for (const QString &format : drag->mimeData()->formats())
                        payload.setData(format, drag->mimeData()->data(format));
                return QObject::eventFilter(watched, event);
            }
        } watch;
        qApp->installEventFilter(&watch);
        QTest::mousePress(top->windowHandle(), Qt::LeftButton, Qt::NoModifier, from);
        QTest::mouseMove(top->windowHandle(), from + QPoint(QApplication::startDragDistance() + 6, 2));
        // The drag object shows itself to the filter with the events it gets
        // on its way out, which a busy machine may deliver a little later.
        settleUntil([&] { return !watch.payload.formats().isEmpty(); }, 50);
        qApp->removeEventFilter(&watch);
        QTest::mouseRelease(top->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                            from + QPoint(QApplication::startDragDistance() + 6, 2));
        QMimeData &payload = watch.payload;
        if (payload.formats().isEmpty()) {
            ADD_FAILURE() << "the row started no drag";
            return false;
        }
        QWidget *window = target->window();
        const QPoint at = target->mapTo(window, point.value_or(target->rect().center()));
        QWidget *under = window->childAt(at);
        while (under && !under->acceptDrops())
            under = under->parentWidget();
        if (!under) {
            ADD_FAILURE() << "nothing under the pointer takes drops";
            return false;
        }
        const QPoint local = under->mapFrom(window, at);
        QDragEnterEvent enter(local, Qt::CopyAction, &payload, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(under, &enter);
        if (!enter.isAccepted()) {
            ADD_FAILURE() << under->metaObject()->className() << " refused the drag";
            return false;
        }
        QDragMoveEvent move(local, Qt::CopyAction, &payload, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(under, &move);
        settle(2);
        if (!hoverPicture.isEmpty())
            picture(hoverPicture);
        QDropEvent drop(QPointF(local), Qt::CopyAction, &payload, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(under, &drop);
        settle(5);
        return true;
    }

    BlueprintPage *blueprintPage() const { return mainWindow ? mainWindow->findChild<BlueprintPage *>() : nullptr; }

    // The navigation's blueprint entry, as a trader clicks it.
    void openBlueprintTab()
    {
        auto *nav = mainWindow->findChild<QWidget *>(QStringLiteral("nav_blueprint"));
        ASSERT_NE(nav, nullptr);
        clickOn(nav);
        settleUntil([&] { return blueprintPage() && blueprintPage()->isVisible(); }, 100);
        ASSERT_TRUE(blueprintPage() && blueprintPage()->isVisible()) << "the blueprint tab did not open";
        settle(10);
        picture(QStringLiteral("blueprint_tab"));
    }

    // Every node of `document` in the canvas's view and clear of its minimap,
    // the nodes' bounds centred.
    static void expectNodesFitted(const BlueprintCanvasView &canvas, const BlueprintDocument &document)
    {
        const QRect miniMap(canvas.width() - 192, canvas.height() - 132, 180, 120);
        QRectF bounds;
        for (const BlueprintNodeInstance &node : document.nodes()) {
            const QRectF rect = BlueprintNodeGeometry::rect(node,
                                                            BlueprintNodeCatalog::instance().schemaForNode(node).get());
            bounds = bounds.isNull() ? rect : bounds.united(rect);
            const QRectF onScreen(canvas.canvasToView(rect.topLeft()), canvas.canvasToView(rect.bottomRight()));
            EXPECT_TRUE(QRectF(canvas.rect()).contains(onScreen)) << node.id().toStdString() << " is out of view";
            EXPECT_FALSE(onScreen.intersects(miniMap)) << node.id().toStdString() << " lies under the minimap";
        }
        const QPointF centre = canvas.canvasToView(bounds.center());
        EXPECT_NEAR(centre.x(), canvas.width() / 2.0, 1);
        EXPECT_NEAR(centre.y(), canvas.height() / 2.0, 1);
    }

    // The template tab under the list, Create on the trend template's card,
    // and the name dialog confirmed with `name`.
    void createFromTrendTemplate(const QString &name)
    {
        MyBlueprintPage *list = blueprintPage()->myBlueprints();
        clickOn(list->bottomTabs(), list->bottomTabRect(MyBlueprintBottomTab::template_).center());
        settleUntil([&] { return list->templateList()->isVisible(); }, 50);
        // Every card is told apart by the template it makes.
        QSet<QString> names;
        int cards = 0;
        for (QWidget *candidate : list->templateList()->findChildren<QWidget *>())
            if (candidate->objectName().startsWith(QLatin1String("templateCard:"))) {
                ++cards;
                names.insert(candidate->objectName());
            }
        EXPECT_EQ(names.size(), cards) << "template cards share a name";
        QWidget *card = list->templateList()->findChild<QWidget *>(
            QStringLiteral("templateCard:tpl_simple_trend_trading"));
        ASSERT_TRUE(card && card->isVisible()) << "no trend template in the list";
        // The card reads as the trend template in the trader's language.
        QStringList texts;
        for (TextWidget *title : card->findChildren<TextWidget *>())
            texts << title->displayText();
        EXPECT_TRUE(texts.contains(i18n(QStringLiteral("blueprint_template_simple_trend_trading_name"))))
            << texts.join('|').toStdString();
        picture(QStringLiteral("templates"));
        auto *create = card->findChild<QWidget *>(QStringLiteral("templateCreate"));
        ASSERT_NE(create, nullptr);
        clickOn(create);
        auto *dialog = visible<AppAlertDialog>();
        ASSERT_NE(dialog, nullptr) << "Create asked for no name";
        auto *field = dialog->findChild<InputWidget *>(QStringLiteral("blueprintNameInput"));
        ASSERT_NE(field, nullptr);
        clickOn(field->editor());
        pressKey(Qt::Key_A, Qt::ControlModifier);
        typeText(name);
        picture(QStringLiteral("template_named"));
        clickOn(dialog->confirmButton());
        settleUntil([&] { return !visible<AppAlertDialog>() && canvasShows(name); }, 200);
        ASSERT_TRUE(canvasShows(name)) << "the new blueprint is not on the canvas";
        settle(20);
        picture(QStringLiteral("created"));
    }

    // The canvas's tab title names the open blueprint (whole in its tooltip,
    // as the title itself may be cut short).
    bool canvasShows(const QString &name) const
    {
        BlueprintPage *page = blueprintPage();
        QWidget *title = page ? page->canvas()->findChild<QWidget *>(QStringLiteral("blueprintTabTitle")) : nullptr;
        return title && title->isVisible() && title->toolTip() == name;
    }

    QWidget *canvasTool(const QString &name) const
    {
        return blueprintPage() ? blueprintPage()->canvas()->findChild<QWidget *>(name) : nullptr;
    }

    // One Alt+wheel notch at `at` of the canvas, as X11 sends it: Alt turns
    // the vertical wheel into a horizontal delta, (-120, 0) towards the user
    // (zooming out) and (120, 0) away from them (zooming in).
    void altWheelNotch(QWidget *canvas, QPoint at, bool zoomIn = false)
    {
        QWidget *top = canvas->window();
        const QPointF local = canvas->mapTo(top, at);
        // The Alt key goes down before the wheel turns, and up after it.
        QTest::keyPress(top->windowHandle(), Qt::Key_Alt, Qt::AltModifier);
        QWheelEvent wheel(local, top->mapToGlobal(local), QPoint(), QPoint(zoomIn ? 120 : -120, 0), Qt::NoButton,
                          Qt::AltModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(top->windowHandle(), &wheel);
        QTest::keyRelease(top->windowHandle(), Qt::Key_Alt);
        settle(5);
    }

    // The canvas toolbar's Backtest button clicked; the backtest window once
    // its run has completed (null when none opened).
    BackTestPage *openCompletedBacktest()
    {
        clickOn(canvasTool(QStringLiteral("backtestButton")));
        BackTestPage *page = nullptr;
        settleUntil(
            [&] {
                page = visible<BackTestPage>();
                return page && page->controller()->backtestCompleted() && !page->controller()->isLaunching();
            },
            6000);
        return page;
    }

    // The canvas toolbar's Debug button clicked; the debug window once its
    // replay has ended and left frames to step through (null when none came).
    BluePrintsDebugPage *openDebugWindow()
    {
        clickOn(canvasTool(QStringLiteral("debugButton")));
        BluePrintsDebugPage *debug = nullptr;
        settleUntil(
            [&] {
                debug = visible<BluePrintsDebugPage>();
                return debug && !debug->controller()->isLaunching()
                       && !BlueprintController::to().runs().debugReplayRunning()
                       && !debug->controller()->frames().isEmpty();
            },
            3000);
        return debug;
    }

    std::unique_ptr<BinanceFuturesExchange> binance;
    int historyDelayMs = 0;
    // Every bar served to a history request, by open time.
    mutable QMap<qint64, KLineEntity> servedHistory;
    // Closes a journey scripted, by bar open time.
    QMap<qint64, double> scriptedCloses;
};

} // namespace journey
