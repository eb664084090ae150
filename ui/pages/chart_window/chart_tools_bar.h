#pragma once

#include "chart/src/kline_style/chart_style.h"
#include "core/storage/chart_setting_types.h"
#include "framework/reactive.h"
#include "ui/pages/chart_window/chart_indicator_options.h"

#include <QCoroTask>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QString>
#include <QVariantMap>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class BaseTool;
class ChartWindowModel;
class ChartWindowPage;
class DrawingController;
class LumtraChartController;
class QHBoxLayout;
class QToolButton;

// How the tools bar and the chart menus drive one chart: the chart owner's
// observables and controllers and the actions the owner offers. Built anew
// on every use; it owns nothing.
struct ChartToolsBarContext {
    Rx<QString> *activeTool = nullptr;
    RxMap<QString, QString> *groupSelections = nullptr;
    std::shared_ptr<LumtraChartController> chartController;
    std::shared_ptr<DrawingController> drawingController;
    IndicatorList *indicators = nullptr;
    std::function<ChartStyle()> readChartStyle;
    std::function<void(ChartStyle)> onChartStyleChanged;
    std::function<void()> onRefresh;
    std::function<void()> onCreateOrder;
    std::function<QString()> readInterval;
    std::function<void(const QString &)> onIntervalChanged;
    std::function<void()> onGridArrange;   // home only
    std::function<void()> onColumnArrange; // home only
    std::function<void(const ChartIndicatorOption &)> onToggleIndicator;

    // The chart window's context: over its controller, no arrange actions.
    static std::optional<ChartToolsBarContext> forChartWindow(ChartWindowPage *page);
    // A home tile's context: over the tile's own state, with the home actions.
    struct HomeActions {
        std::function<void(const std::shared_ptr<ChartWindowModel> &)> refresh;
        std::function<void(const QString &interval, const std::shared_ptr<ChartWindowModel> &)> changeInterval;
        std::function<void()> gridArrange;
        std::function<void()> columnArrange;
    };
    static ChartToolsBarContext forHomeTile(const std::shared_ptr<ChartWindowModel> &tile, QWidget *context,
                                            HomeActions actions);
};

// The interval options of the data-source exchange ({"name": "M15", "value": "15m"}, ...).
QList<QVariantMap> resolveChartIntervalOptions();
// The ten offered styles, in offer order, and their icons and labels.
const QList<ChartStyle> &offeredChartStyles();
QMap<ChartStyle, QString> resolveChartStyleIcons();
QString resolveChartStyleIcon(ChartStyle style);  // "assets/svg/candle.svg" when none
QString resolveChartStyleLabel(ChartStyle style); // translated

// Asks before auto trading is switched on while blueprint mounts run live,
// naming how many; answers true at once when none runs.
QCoro::Task<bool> confirmAutoTradingWithRunningMounts(QWidget *context);

// One drawing tool of the bar: label key, icon and a factory of fresh tools.
struct ChartDrawingToolMeta {
    QString labelKey;
    QString iconAsset;
    std::function<std::shared_ptr<BaseTool>(DrawingController &)> createTool;
};

namespace ChartDrawingTools {

// The 28 tools by name, in catalogue order.
const QList<std::pair<QString, ChartDrawingToolMeta>> &catalogue();
const ChartDrawingToolMeta *find(const QString &name);
// "line", "fib", "shape" and "text" with their tools in drop-down order.
const QList<std::pair<QString, QStringList>> &groups();
// The tool a group's main button shows: the active tool when the group
// lists it, else the group's remembered tool, else its first.
QString shownTool(const QString &groupId, const QString &activeTool, const QString &remembered);

// Takes a tool (a fresh one) or, with an empty name, puts the tool away.
void take(const ChartToolsBarContext &context, const QString &name, const std::optional<QString> &groupId);
void putAway(const ChartToolsBarContext &context);

} // namespace ChartDrawingTools

// The strip of controls above a chart: pointer modes, the four drawing tool
// groups, measure and clear, interval, zoom, arrangement (home), move to
// latest, auto trading, new order, chart style, indicators and refresh.
// It holds no chart: each control asks `contextResolver` when it builds and
// is absent or inert without a context.
class ChartToolsBarCore : public QWidget {
    Q_OBJECT
public:
    using ContextResolver = std::function<std::optional<ChartToolsBarContext>()>;

    ChartToolsBarCore(Rx<ChartPointerMode> &pointerMode, ContextResolver contextResolver, QWidget *parent = nullptr);

    // Builds the controls again from the current context.
    void rebuild();
    QToolButton *control(const QString &name) const;

private:
    void build();
    void addDivider();
    void addPointerButtons();
    void addToolGroup(const QString &groupId, const std::optional<ChartToolsBarContext> &context);
    void addMeasureAndClear(const std::optional<ChartToolsBarContext> &context);
    void addIntervalControl(const ChartToolsBarContext &context);
    void addStyleControl(const ChartToolsBarContext &context);
    QToolButton *addButton(const QString &name, const QString &icon, const QString &tooltip, const QString &text = {});
    void watch(const std::optional<ChartToolsBarContext> &context);
    void toggleAutoTrading();

    Rx<ChartPointerMode> &m_pointerMode;
    ContextResolver m_contextResolver;
    QWidget *m_row = nullptr;
    QHBoxLayout *m_layout = nullptr;
    Subscription m_pointerWatch;
    SubscriptionBag m_contextWatches;
};

// The home page's tools bar: the same bar driving the active home tile.
class ChartToolsBar : public ChartToolsBarCore {
    Q_OBJECT
public:
    struct Options {
        std::function<std::shared_ptr<ChartWindowModel>()> activeWindowResolver;
        ChartToolsBarContext::HomeActions actions;
    };
    ChartToolsBar(Rx<ChartPointerMode> &pointerMode, Options options, QWidget *parent = nullptr);
};
