#include "tests/ui/pages/chart_window/chart_window_ui_support.h"

#include "chart/src/widget/indicator_overlay.h"
#include "chart/src/widget/lumtra_chart_widget.h"
#include "core/shell/chart_window_model.h"
#include "core/shell/home_presentation_bridge_service.h"
#include "ui/shortcuts/command_service.h"
#include "ui/shortcuts/shortcut_service.h"
#include "ui/windowing/windowing_startup.h"

#include <QKeyEvent>

using namespace chart_window_test;

namespace {

// Commands of the chart scope that act on no chart of their own.
const QStringList kNotOnAChart{"chart.arrange.grid", "chart.arrange.column", "chart.auto_trading.toggle",
                               "chart.settings"};

// The key press of a definition's activator on this platform.
QKeyEvent keyPressOf(const ShortcutDefinition &definition)
{
    const auto single = std::get<SingleActivator>(definition.activators.value(currentShortcutPlatform()));
    Qt::KeyboardModifiers modifiers;
    modifiers.setFlag(Qt::ControlModifier, single.control);
    modifiers.setFlag(Qt::AltModifier, single.alt);
    modifiers.setFlag(Qt::ShiftModifier, single.shift);
    modifiers.setFlag(Qt::MetaModifier, single.meta);
    return QKeyEvent(QEvent::KeyPress, single.trigger, modifiers);
}

// Real key presses in a chart window while the home page shows another
// symbol's tile: each chart command reaches the window's own chart.
class ChartWindowShortcutsTest : public ChartWindowUiTest {
protected:
    void SetUp() override
    {
        ChartWindowUiTest::SetUp();
        auto &locator = ServiceLocator::instance();
        locator.put<CommandService>(std::make_unique<CommandService>());
        locator.put<ShortcutService>(std::make_unique<ShortcutService>());
        ChartPresentation home;
        auto tile = std::make_shared<ChartWindowModel>();
        tile->symbol = QStringLiteral("XRPUSDT");
        home.chartWindowsSnapshot = [tile] { return QList<ChartTile>{tile}; };
        home.activeChartWindowKey = [] { return QString(); };
        home.chartWindowKey = [](const ChartTile &t) { return t->symbol; };
        HomePresentationBridgeService::install().registerChartPresentation(home);
        WindowingStartup::registerShortcuts();

        // Every chart a command resolves is written down, then acted on as usual.
        auto &actions = WindowShortcutActions::instance();
        actions.targetForHomeTile = [this](const ChartTile &t) -> std::optional<ChartShortcutTarget> {
            resolved << QStringLiteral("home ") + t->symbol;
            return std::nullopt;
        };
        const auto ownTarget = actions.targetForChartWindow;
        actions.targetForChartWindow = [this, ownTarget](const QString &windowId) {
            auto target = ownTarget(windowId);
            resolved << QStringLiteral("window ") + (target ? target->symbol : QStringLiteral("none"));
            return target;
        };
        const auto opened = [this](QString what) {
            return [this, what](QWidget *, ChartShortcutTarget target) -> QCoro::Task<> {
                journal << what + u' ' + target.symbol;
                co_return;
            };
        };
        actions.showDepth = opened(QStringLiteral("depth"));
        actions.showCreateOrder = opened(QStringLiteral("order"));
        actions.showBlueprintTradeMount = opened(QStringLiteral("mount"));
        actions.saveChartImage = opened(QStringLiteral("image"));
        actions.showIndicators = [this](QWidget *, ChartShortcutTarget target, auto) -> QCoro::Task<> {
            journal << QStringLiteral("indicators ") + target.symbol;
            co_return;
        };
    }

    void press(QWidget *focus, const ShortcutDefinition &definition)
    {
        QKeyEvent event = keyPressOf(definition);
        QApplication::sendEvent(focus, &event);
        QKeyEvent release(QEvent::KeyRelease, event.key(), event.modifiers());
        QApplication::sendEvent(focus, &release);
        settle();
    }

    QStringList resolved;
    QStringList journal;
};

TEST_F(ChartWindowShortcutsTest, EveryChartShortcutActsOnTheWindowItIsPressedIn)
{
    ChartWindowPage *page = openChart();
    ASSERT_TRUE(page);
    page->window()->activateWindow();
    ui_events::press(page->chart(), QPoint(200, 200));
    settle();
    QWidget *focus = page->window()->focusWidget();
    ASSERT_TRUE(focus);

    page->controller()->chart().pointerMode.set(ChartPointerMode::mouse);
    int pressed = 0;
    for (const ShortcutDefinition &definition : ShortcutService::to().definitions()) {
        const bool chartCommand = definition.scope == ShortcutScope::chart()
                                  && !kNotOnAChart.contains(definition.commandId);
        if (!chartCommand && definition.commandId != u"order.create")
            continue;
        resolved.clear();
        press(focus, definition);
        ++pressed;
        EXPECT_FALSE(resolved.isEmpty()) << definition.commandId.toStdString() << " did not run";
        for (const QString &chart : resolved)
            EXPECT_EQ(chart, "window BTCUSDT") << definition.commandId.toStdString();
    }
    EXPECT_EQ(pressed, 17);
    EXPECT_EQ(journal,
              (QStringList{"order BTCUSDT", "depth BTCUSDT", "mount BTCUSDT", "indicators BTCUSDT", "image BTCUSDT"}));
    // The pointer keys changed the window's own chart.
    EXPECT_EQ(page->controller()->chart().pointerMode(), ChartPointerMode::crosshair);
}

} // namespace
