// A trader mounts a blueprint live on a Binance futures account: dragged
// onto the ETHUSDT tile, switched to live in the editor with its leverage
// typed, the caution asked and answered; a second live mount on BTCUSDT caps
// its order value in the Risk tab. The harness's candles make the trend
// template trade: the one order goes to Binance as its socket API documents
// it, its fill comes back to the mount and it shows among the positions,
// while the capped mount refuses its order before anything is sent; a stop
// from the mount's menu sends nothing more.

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

    // The blueprint's row dragged from the resource tree onto the tile of
    // `symbol`: the trade-mount editor it opens, switched to live.
    BlueprintTradeMountEditor *openLiveEditor(const QString &blueprintId, const QString &symbol)
    {
        ChartTilePanel *panel = tile(symbol);
        QWidget *row = resourceRow(QStringLiteral("resource_blueprint_") + blueprintId);
        if (!panel || !row) {
            ADD_FAILURE() << "no " << symbol.toStdString() << " tile or no blueprint in the resource tree";
            return nullptr;
        }
        if (!dragOnto(row, panel->findChild<BlueprintTradeMountDropTarget *>()))
            return nullptr;
        BlueprintTradeMountEditor *editor = nullptr;
        settleUntil([&] { return (editor = visible<BlueprintTradeMountEditor>()) != nullptr; }, 300);
        if (!editor) {
            ADD_FAILURE() << "the drop opened no trade-mount editor";
            return nullptr;
        }
        settle(10);
        EXPECT_EQ(editor->findChild<InputWidget *>(QStringLiteral("mountSymbolReadOnly"))->text(), symbol);
        choose(editor, QStringLiteral("mountRuntimeModeSelect"), QStringLiteral("live"));
        return editor;
    }
    // Confirm in the editor, then in the caution: the mount stored as the
    // `count`th, or none.
    std::optional<BlueprintTradeMount> confirmLive(BlueprintTradeMountEditor *editor, qsizetype count)
    {
        const QString symbol = editor->state().symbol(); // the editor goes with the confirmation
        clickOn(editor->confirmButton());
        QWidget *caution = nullptr;
        settleUntil([&] { return (caution = liveCaution(editor)) != nullptr; }, 200);
        if (!caution) {
            ADD_FAILURE() << "going live asked nothing";
            return std::nullopt;
        }
        clickOn(caution->findChild<QWidget *>(QStringLiteral("mountLiveConfirm")));
        settleUntil([&] { return !visible<BlueprintTradeMountEditor>() && storedMounts().size() == count; }, 300);
        const QList<BlueprintTradeMount> mounts = storedMounts();
        if (mounts.size() != count) {
            ADD_FAILURE() << mounts.size() << " mounts stored, not " << count;
            return std::nullopt;
        }
        for (const BlueprintTradeMount &mount : mounts)
            if (mount.symbol == symbol)
                return mount;
        ADD_FAILURE() << "no mount stored on " << symbol.toStdString();
        return std::nullopt;
    }
    static BlueprintTradeMount storedMount(const QString &id)
    {
        for (const BlueprintTradeMount &mount : storedMounts())
            if (mount.id == id)
                return mount;
        return {};
    }

    void mountLiveTradeAndStop();
};

void StrategyLiveJourney::mountLiveTradeAndStop()
{
    scriptRisingMarket();
    binance->positionSymbol = QStringLiteral("ETHUSDT");
    ASSERT_NE(startApplication(), nullptr);
    settleUntil([&] { return rest(QStringLiteral("Binance")).countOf(QStringLiteral("/fapi/v1/klines")) >= 4; });
    signInWithAccount();
    openBlueprintTab();
    createFromTrendTemplate(QStringLiteral("Trend live"));
    const QString blueprintId = BlueprintController::to().documents().activeBlueprintId();
    clickOn(mainWindow->findChild<QWidget *>(QStringLiteral("nav_trade_nav")));
    settleUntil([&] { return tile(QStringLiteral("ETHUSDT")) != nullptr; }, 100);

    // Dragged onto the ETHUSDT tile; the editor switched to live, the
    // leverage typed.
    BlueprintTradeMountEditor *editor = openLiveEditor(blueprintId, QStringLiteral("ETHUSDT"));
    ASSERT_NE(editor, nullptr);
    typeInto(editor, QStringLiteral("mountLeverageField"), QStringLiteral("5"));
    EXPECT_EQ(editor->findChild<InputWidget *>(QStringLiteral("mountLeverageField"))->text(), QStringLiteral("5"));
    // The template's description reads in the trader's language.
    auto *description = editor->findChild<InputWidget *>(QStringLiteral("mountDescription"));
    ASSERT_NE(description, nullptr);
    EXPECT_EQ(description->text(), i18n(QStringLiteral("template_text_trend_summary")));
    picture(QStringLiteral("live_editor"));

    // The caution names what goes live; Cancel stores and sends nothing.
    clickOn(editor->confirmButton());
    QWidget *caution = nullptr;
    settleUntil([&] { return (caution = liveCaution(editor)) != nullptr; }, 200);
    ASSERT_NE(caution, nullptr) << "going live asked nothing";
    settle(10);
    const QString text = caution->findChild<QLabel *>(QStringLiteral("alertMessage"))->text();
    for (const QString &part : {QStringLiteral("Trend live"), QStringLiteral("main"), QStringLiteral("ETHUSDT"),
                                i18n(QStringLiteral("futures_label")), QStringLiteral(" 5×")})
        EXPECT_TRUE(text.contains(part)) << part.toStdString() << " not in " << text.toStdString();
    picture(QStringLiteral("live_caution"));
    clickOn(caution->findChild<QWidget *>(QStringLiteral("mountLiveCancel")));
    settleUntil([&] { return liveCaution(editor) == nullptr && !editor->state().saving(); }, 200);
    picture(QStringLiteral("live_cancelled"));
    EXPECT_TRUE(storedMounts().isEmpty()) << "a cancelled live mount was stored";
    ASSERT_NE(visible<BlueprintTradeMountEditor>(), nullptr) << "Cancel closed the editor";

    // Confirmed: stored live and running.
    const std::optional<BlueprintTradeMount> confirmed = confirmLive(editor, 1);
    ASSERT_TRUE(confirmed.has_value());
    const BlueprintTradeMount mount = *confirmed;
    EXPECT_EQ(mount.runtimeMode, BlueprintTradeMountRuntimeMode::live);
    EXPECT_TRUE(mount.liveConfirmed());
    EXPECT_EQ(mount.leverage(), 5);
    settleUntil([&] { return BlueprintLiveRuntimeManager::to().isRunning(mount.id); }, 100);
    ASSERT_TRUE(BlueprintLiveRuntimeManager::to().isRunning(mount.id)) << "the live mount is not running";
    // The tile's badge and the mount's row in the tree say it sends real orders.
    ChartTilePanel *eth = tile(QStringLiteral("ETHUSDT"));
    ASSERT_NE(eth, nullptr);
    settleUntil([&] { return eth->mountBadge() && eth->mountBadge()->isVisible(); }, 200);
    ASSERT_TRUE(eth->mountBadge() && eth->mountBadge()->isVisible()) << "the tile shows no mounted badge";
    EXPECT_EQ(eth->mountBadge()->modeText(), i18n(QStringLiteral("mount_mode_live")));
    QStringList rowModes;
    for (TextWidget *mode : mainWindow->findChildren<TextWidget *>(QStringLiteral("mountMode")))
        if (mode->isVisible())
            rowModes << mode->displayText();
    EXPECT_EQ(rowModes, QStringList{i18n(QStringLiteral("mount_mode_live"))});

    // A second live mount on BTCUSDT, its Max Order Value typed in the Risk
    // tab below the template's order of 200 USDT.
    BlueprintTradeMountEditor *capping = openLiveEditor(blueprintId, QStringLiteral("BTCUSDT"));
    ASSERT_NE(capping, nullptr);
    clickOn(capping->findChild<QWidget *>(QStringLiteral("mountTab_2")));
    settleUntil([&] { return capping->findChild<InputWidget *>(QStringLiteral("mountMaxOrderValue")) != nullptr; }, 50);
    typeInto(capping, QStringLiteral("mountMaxOrderValue"), QStringLiteral("50"));
    picture(QStringLiteral("live_max_order_value"));
    const std::optional<BlueprintTradeMount> capped = confirmLive(capping, 2);
    ASSERT_TRUE(capped.has_value());
    ASSERT_NE(capped->id, mount.id);
    EXPECT_EQ(capped->symbol, QStringLiteral("BTCUSDT"));
    EXPECT_DOUBLE_EQ(capped->maxOrderValue(), 50);
    settleUntil([&] { return BlueprintLiveRuntimeManager::to().isRunning(capped->id); }, 100);
    ASSERT_TRUE(BlueprintLiveRuntimeManager::to().isRunning(capped->id)) << "the capped mount is not running";
    scriptLongEntry();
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

    // Its fill comes back to the mount: the user stream's order event, routed
    // by the client id, is in the mount's log.
    const QString clientId = order.value(QStringLiteral("newClientOrderId")).toString();
    const auto filled = [&] {
        for (const QJsonObject &event : logged(mount.id, QStringLiteral("order_event")))
            if (event.value(QStringLiteral("clientOrderId")).toString() == clientId
                && event.value(QStringLiteral("status")).toString() == QLatin1String("FILLED"))
                return true;
        return false;
    };
    EXPECT_TRUE(settleUntil(filled, 200))
        << "the fill did not reach the mount: " << logLines(mount.id).join('\n').toStdString();

    // The capped mount refused its order with the reason, and sent nothing.
    const auto refusal = [&] {
        for (const QJsonObject &o : loggedOrders(capped->id))
            if (o.value(QStringLiteral("status")).toString() == QLatin1String("LIVE_REJECTED"))
                return o.value(QStringLiteral("reason")).toString();
        return QString();
    };
    settleUntil([&] { return !refusal().isEmpty(); }, 300);
    // A tick of the capped mount inside the reclaiming bar may take the cross
    // before the bar's close runs the entry; another dip and reclaim gives it
    // its entry, while the first mount, long now, waits for its exit.
    for (int again = 0; again < 2 && refusal().isEmpty(); ++again) {
        scriptLongEntry();
        runBarsUntil([&] { return !refusal().isEmpty(); }, 4);
    }
    EXPECT_EQ(refusal(), i18n(QStringLiteral("blueprint_runtime_live_rejected_order_value_limit"),
                              {{QStringLiteral("value"), QStringLiteral("200.00")},
                               {QStringLiteral("limit"), QStringLiteral("50.00")}}))
        << logLines(capped->id).join('\n').toStdString();
    for (const QJsonObject &o : binance->orderCalls(QStringLiteral("order.place")))
        EXPECT_FALSE(
            BlueprintRuntimeLiveOrderIds::isMountClientOrderId(capped->id,
                                                               o.value(QStringLiteral("newClientOrderId")).toString()))
            << "the capped mount's order reached Binance";
    EXPECT_EQ(binance->orderCalls(QStringLiteral("order.place")).size(), 1);

    // The filled order shows among the positions under the tiles.
    openList(positions);
    settleUntil([&] { return shownRows().join(QLatin1Char('\n')).contains(QLatin1String("ETHUSDT")); }, 300);
    EXPECT_TRUE(shownRows().join(QLatin1Char('\n')).contains(QLatin1String("ETHUSDT")))
        << shownRows().join(QLatin1Char('\n')).toStdString();
    // Order lines are off by default: the trader turns them on on the ETHUSDT
    // tile, and the position's entry line shows at the price it was filled at.
    const double entryPrice = binance->markPrice; // the harness fills and reports the entry at the mark
    const auto entryLine = [&] {
        for (QWidget *label : lineLabels(eth))
            if (labelPrice(label->accessibleName()) == entryPrice)
                return label;
        return static_cast<QWidget *>(nullptr);
    };
    clickOn(eth->chartView(), QPoint(eth->chartView()->width() / 2, eth->chartView()->height() - 40));
    pressKey(Qt::Key_O, Qt::ControlModifier | Qt::ShiftModifier);
    settleUntil([&] { return entryLine() != nullptr; }, 100);
    picture(QStringLiteral("live_order_position"));
    ASSERT_NE(entryLine(), nullptr) << "no line for the position on the ETHUSDT tile: "
                                    << lineTexts(eth).join(QLatin1Char(',')).toStdString();

    // Stop from the mount's menu: nothing more is sent.
    QWidget *mountRow = resourceRow(QStringLiteral("resource_account_mount_") + mount.id);
    ASSERT_NE(mountRow, nullptr) << "the mount is not in the resource tree";
    QTest::mouseClick(mountRow->window()->windowHandle(), Qt::RightButton, Qt::NoModifier,
                      mountRow->mapTo(mountRow->window(), mountRow->rect().center()));
    settle(5);
    ContextMenuHost *menus = ContextMenuHost::openHost();
    ASSERT_TRUE(menus && menus->menuPanel()) << "the mount has no menu";
    clickOn(menus->menuPanel(), QPoint(40, int(ContextMenuHost::kPanelPadding) + 18));
    settleUntil([&] { return storedMount(mount.id).status == BlueprintTradeMountStatus::stopped; }, 200);
    EXPECT_EQ(storedMount(mount.id).status, BlueprintTradeMountStatus::stopped);
    const int sentAtStop = binance->orderCalls(QStringLiteral("order.place")).size()
                           + binance->orderCalls(QStringLiteral("order.cancel")).size();
    runBarsUntil([] { return false; }, 3);
    EXPECT_EQ(binance->orderCalls(QStringLiteral("order.place")).size()
                  + binance->orderCalls(QStringLiteral("order.cancel")).size(),
              sentAtStop)
        << "a stopped mount sent orders";
    picture(QStringLiteral("live_stopped"));
}

TEST_F(StrategyLiveJourney, ALiveMountPlacesOneOrderAtBinanceShowsItAndStops)
{
    mountLiveTradeAndStop();
}

class StrategyLiveJourneyInChinese : public StrategyLiveJourney {
protected:
    QString locale() const override { return QStringLiteral("zh_CN"); }
};

TEST_F(StrategyLiveJourneyInChinese, ALiveMountPlacesOneOrderAtBinanceShowsItAndStops)
{
    mountLiveTradeAndStop();
    EXPECT_EQ(Translation::currentLocale(), QStringLiteral("zh_CN"));
}

} // namespace
