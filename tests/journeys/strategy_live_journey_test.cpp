// A trader mounts a blueprint live on a Binance futures account: dragged
// onto the ETHUSDT tile, switched to live in the editor, the caution asked
// and answered; the harness's candles make the trend template trade, the one
// order goes to Binance as its socket API documents it and shows among the
// positions; a stop from the mount's menu sends nothing more.

#include "strategy/editor/blueprint_controller.h"
#include "strategy/live/blueprint_runtime_live_gateway.h"
#include "strategy/mounts/blueprint_live_runtime_manager.h"
#include "strategy/mounts/blueprint_trade_mount_service.h"
#include "tests/journeys/strategy_journey.h"
#include "ui/kit/collapsible_tree.h"
#include "ui/kit/context_menu_host.h"
#include "ui/pages/blueprint/trade_mount/blueprint_trade_mount_dialog.h"
#include "ui/pages/home/blueprint_tile_mount.h"

#include <QDir>
#include <QFile>
#include <QLabel>

#include <cmath>

namespace {

using namespace journey;

class StrategyLiveJourney : public StrategyJourney {
protected:
    QString journeyName() const override { return QStringLiteral("strategy_live_mount"); }

    static QWidget *liveCaution(QWidget *editor)
    {
        for (QWidget *w : editor->window()->findChildren<QWidget *>(QStringLiteral("mountLiveConfirmation")))
            if (w->isVisible())
                return w;
        return visible<QWidget>(QStringLiteral("mountLiveConfirmation"));
    }
};

TEST_F(StrategyLiveJourney, ALiveMountPlacesOneOrderAtBinanceShowsItAndStops)
{
    scriptRisingMarket();
    binance->positionSymbol = QStringLiteral("ETHUSDT");
    ASSERT_NE(startApplication(), nullptr);
    settleUntil([&] { return rest(QStringLiteral("Binance")).countOf(QStringLiteral("/fapi/v1/klines")) >= 4; });
    signInWithAccount();
    openBlueprintTab();
    createFromTrendTemplate(QStringLiteral("Trend live"));
    const QString blueprintId = BlueprintController::to().activeBlueprintId();
    clickOn(mainWindow->findChild<QWidget *>(QStringLiteral("nav_trade_nav")));
    settleUntil([&] { return tile(QStringLiteral("ETHUSDT")) != nullptr; }, 100);

    // Dragged onto the ETHUSDT tile; the editor switched to live.
    ChartTilePanel *eth = tile(QStringLiteral("ETHUSDT"));
    ASSERT_NE(eth, nullptr);
    QWidget *row = resourceRow(QStringLiteral("resource_blueprint_") + blueprintId);
    ASSERT_NE(row, nullptr) << "the blueprint is not in the resource tree";
    ASSERT_TRUE(dragOnto(row, eth->findChild<BlueprintTradeMountDropTarget *>()));
    BlueprintTradeMountEditor *editor = nullptr;
    settleUntil([&] { return (editor = visible<BlueprintTradeMountEditor>()) != nullptr; }, 300);
    ASSERT_NE(editor, nullptr) << "the drop opened no trade-mount editor";
    settle(10);
    EXPECT_EQ(editor->findChild<InputWidget *>(QStringLiteral("mountSymbolReadOnly"))->text(),
              QStringLiteral("ETHUSDT"));
    choose(editor, QStringLiteral("mountRuntimeModeSelect"), QStringLiteral("live"));
    picture(QStringLiteral("live_editor"));

    // The caution names what goes live; Cancel stores and sends nothing.
    clickOn(editor->confirmButton());
    QWidget *caution = nullptr;
    settleUntil([&] { return (caution = liveCaution(editor)) != nullptr; }, 200);
    ASSERT_NE(caution, nullptr) << "going live asked nothing";
    settle(10);
    const QString text = caution->findChild<QLabel *>(QStringLiteral("alertMessage"))->text();
    for (const char *part : {"Trend live", "main", "ETHUSDT", "Futures"})
        EXPECT_TRUE(text.contains(QLatin1String(part))) << part << " not in " << text.toStdString();
    picture(QStringLiteral("live_caution"));
    clickOn(caution->findChild<QWidget *>(QStringLiteral("mountLiveCancel")));
    settleUntil([&] { return liveCaution(editor) == nullptr && !editor->state().saving(); }, 200);
    picture(QStringLiteral("live_cancelled"));
    EXPECT_TRUE(storedMounts().isEmpty()) << "a cancelled live mount was stored";
    ASSERT_NE(visible<BlueprintTradeMountEditor>(), nullptr) << "Cancel closed the editor";

    // Confirmed: stored live and running.
    clickOn(editor->confirmButton());
    settleUntil([&] { return (caution = liveCaution(editor)) != nullptr; }, 200);
    ASSERT_NE(caution, nullptr);
    clickOn(caution->findChild<QWidget *>(QStringLiteral("mountLiveConfirm")));
    settleUntil([&] { return !visible<BlueprintTradeMountEditor>() && !storedMounts().isEmpty(); }, 300);
    ASSERT_EQ(storedMounts().size(), 1);
    const BlueprintTradeMount mount = storedMounts().first();
    EXPECT_EQ(mount.runtimeMode, BlueprintTradeMountRuntimeMode::live);
    EXPECT_TRUE(mount.liveConfirmed());
    settleUntil([&] { return BlueprintLiveRuntimeManager::to().isRunning(mount.id); }, 100);
    scriptLongEntry();
    ASSERT_TRUE(BlueprintLiveRuntimeManager::to().isRunning(mount.id)) << "the live mount is not running";
    EXPECT_TRUE(binance->orderCalls(QStringLiteral("order.place")).isEmpty()) << "an order went out before a signal";
    picture(QStringLiteral("live_mounted"));

    // The candles make the template go long: one order at Binance.
    ASSERT_TRUE(runBarsUntil([&] { return !binance->orderCalls(QStringLiteral("order.place")).isEmpty(); }, 30))
        << "the live mount placed no order: " << logLines(mount.id).join('\n').toStdString();
    settle(20);
    const QList<QJsonObject> placed = binance->orderCalls(QStringLiteral("order.place"));
    ASSERT_EQ(placed.size(), 1) << "one signal, more than one request";
    const QJsonObject order = placed.first();
    EXPECT_EQ(order.value(QStringLiteral("symbol")).toString(), QStringLiteral("ETHUSDT"));
    EXPECT_TRUE(QStringList({QStringLiteral("BUY"), QStringLiteral("SELL")})
                    .contains(order.value(QStringLiteral("side")).toString()));
    EXPECT_EQ(order.value(QStringLiteral("type")).toString(), QStringLiteral("MARKET"));
    // The quantity as Binance takes it: a decimal text on the symbol's 0.001 step.
    const QString quantity = order.value(QStringLiteral("quantity")).toString();
    const double qty = quantity.toDouble();
    EXPECT_GT(qty, 0) << quantity.toStdString();
    EXPECT_NEAR(qty * 1000, std::round(qty * 1000), 1e-6) << quantity.toStdString();
    EXPECT_FALSE(quantity.contains(QLatin1Char('e'), Qt::CaseInsensitive)) << quantity.toStdString();
    EXPECT_TRUE(
        BlueprintRuntimeLiveOrderIds::isMountClientOrderId(mount.id,
                                                           order.value(QStringLiteral("newClientOrderId")).toString()))
        << order.value(QStringLiteral("newClientOrderId")).toString().toStdString();

    // The filled order shows among the positions under the tiles.
    openList(positions);
    settleUntil([&] { return shownRows().join(QLatin1Char('\n')).contains(QLatin1String("ETHUSDT")); }, 300);
    EXPECT_TRUE(shownRows().join(QLatin1Char('\n')).contains(QLatin1String("ETHUSDT")))
        << shownRows().join(QLatin1Char('\n')).toStdString();
    picture(QStringLiteral("live_order_position"));

    // Stop from the mount's menu: nothing more is sent.
    QWidget *mountRow = resourceRow(QStringLiteral("resource_account_mount_") + mount.id);
    ASSERT_NE(mountRow, nullptr) << "the mount is not in the resource tree";
    QTest::mouseClick(mountRow->window()->windowHandle(), Qt::RightButton, Qt::NoModifier,
                      mountRow->mapTo(mountRow->window(), mountRow->rect().center()));
    settle(5);
    ContextMenuHost *menus = ContextMenuHost::openHost();
    ASSERT_TRUE(menus && menus->menuPanel()) << "the mount has no menu";
    clickOn(menus->menuPanel(), QPoint(40, int(ContextMenuHost::kPanelPadding) + 18));
    settleUntil([&] { return storedMounts().first().status == BlueprintTradeMountStatus::stopped; }, 200);
    EXPECT_EQ(storedMounts().first().status, BlueprintTradeMountStatus::stopped);
    const int sentAtStop = binance->orderCalls(QStringLiteral("order.place")).size()
                           + binance->orderCalls(QStringLiteral("order.cancel")).size();
    runBarsUntil([] { return false; }, 3);
    EXPECT_EQ(binance->orderCalls(QStringLiteral("order.place")).size()
                  + binance->orderCalls(QStringLiteral("order.cancel")).size(),
              sentAtStop)
        << "a stopped mount sent orders";
    picture(QStringLiteral("live_stopped"));
}

} // namespace
