#pragma once

#include "chart/src/core/kline_entity.h"
#include "core/shell/chart_history_retry.h"
#include "core/shell/chart_window_model.h"
#include "framework/reactive.h"
#include "framework/service_locator.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class IndicatorInstance;
class IndicatorRenderer;
class LumtraChartStyle;

struct ChartWindowArgs {
    QString symbol;
    QString prefix;
    QString suffix;
    QString type;
    QString interval;
    std::optional<QString> mode;
    std::optional<QList<std::shared_ptr<IndicatorRenderer>>> initialIndicators;
};

// The controller of one standalone chart window, registered under
// "chart_window_<window id>". It keeps its own candle list (never a home
// tile's), loads history page by page, keeps it live from the candle stream
// of its symbol and interval (candles parked while a load runs), and holds
// the chart state the window's view, tools bar and menu drive. The chart
// state is the same model a home tile uses, built with the trade-line
// source "window", so trade lines, quick-trade prices, tools and the
// mounted scene behave as on the home page. Holds no widgets.
class ChartWindowController : public Service {
public:
    static constexpr int kMaxKlines = 1500;

    explicit ChartWindowController(ChartWindowArgs args);
    ~ChartWindowController() override;

    static QString serviceTag(const QString &windowId) { return QStringLiteral("chart_window_") + windowId; }

    // The interval as the window keeps it: trimmed and lower-cased, except
    // the month "1M", which never becomes the minute "1m"; "15m" when blank.
    static QString normalizeInterval(const QString &interval);

    QString symbol() const { return m_chart->symbol; }
    QString prefix() const { return m_chart->prefix; }
    QString suffix() const { return m_chart->suffix; }
    QString type() const { return m_chart->type; }
    QString interval() const { return m_chart->interval; }
    std::optional<QString> mode() const { return m_chart->mode; }
    bool isFutures() const { return type().trimmed().toUpper() == QLatin1String("FUTURES"); }
    QString symbolName() const { return prefix() + suffix(); }
    bool isClosed() const { return m_closed; }

    // Candles, prices, flags, tools, indicators, trade lines and controllers.
    ChartWindowModel &chart() const { return *m_chart; }
    // The chart style the window draws with (settings' default; the grid
    // toggle is local to the window).
    Rx<std::shared_ptr<LumtraChartStyle>> chartStyle;
    // Raised by every interval change.
    Broadcast<QString> intervalChanged;

    // Failures the window shows as an error alert (installed by the page):
    // a failed page of older candles. A full load that brings no candles is
    // said quietly on the empty page instead (`chart().historyFailure`) and
    // tried again by itself.
    std::function<void(const QString &message)> showError;

    QCoro::Task<> refreshChartData();
    bool isRetryPending() const { return m_historyRetry.isPending(); }
    QCoro::Task<> changeInterval(QString interval);
    QCoro::Task<> loadMoreHistory();
    void toggleGrid();
    void removeIndicatorFromWidget(const std::shared_ptr<IndicatorInstance> &instance);
    // Applies one realtime candle (replace by open time, else merge in, cap 1500).
    void applyRealtimeKline(const KLineEntity &kline);

    void onInit() override;
    void onReady() override;
    void onClose() override;

private:
    void bindKlinePayloadStream();
    void bindSubscriptionReset();
    void flushPendingRealtimeKlines();
    QCoro::Task<> subscribeKlineStream(std::optional<QString> intervalOverride = std::nullopt);
    QCoro::Task<> unsubscribeKlineStream(std::optional<QString> intervalOverride = std::nullopt);
    void rebuildChartStyle();

    std::shared_ptr<ChartWindowModel> m_chart;
    bool m_closed = false;
    bool m_ready = false;
    Subscription m_klineSubscription;
    Subscription m_resetSubscription;
    Subscription m_settingsWorker;
    ChartHistoryRetry m_historyRetry;
    // Expires at close, so coroutines that resume later stop.
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};
