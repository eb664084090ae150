#include "ui/pages/chart_window/chart_window_controller.h"

#include "chart/src/core/lumtra_chart_controller.h"
#include "chart/src/indicators/indicator_instance.h"
#include "chart/src/indicators/indicator_renderer.h"
#include "chart/src/kline_style/lumtra_chart_style.h"
#include "core/format/general_utils.h"
#include "core/i18n/translation.h"
#include "core/market/stream_service.h"
#include "core/market/web_socket_stream_service.h"
#include "core/net/exchange_refusal.h"
#include "core/shell/chart_tile_bindings.h"
#include "core/storage/config_service.h"
#include "framework/async.h"
#include "framework/debug_printer.h"

#include <cmath>

namespace {

template <class T>
T *findService()
{
    return ServiceLocator::instance().find<T>();
}

ChartWindowModelArgs modelArgs(const ChartWindowArgs &args)
{
    ChartWindowModelArgs model;
    model.symbol = args.symbol.trimmed().toUpper();
    model.prefix = args.prefix.trimmed().toUpper();
    model.suffix = args.suffix.trimmed().toUpper();
    model.interval = ChartWindowController::normalizeInterval(args.interval);
    const QString type = args.type.trimmed();
    model.type = type.isEmpty() ? QStringLiteral("Spot") : type;
    if (args.mode && !args.mode->trimmed().isEmpty())
        model.mode = args.mode->trimmed();
    model.tradeLineSource = QStringLiteral("window");
    return model;
}

} // namespace

QString ChartWindowController::normalizeInterval(const QString &interval)
{
    const QString canonical = WebSocketStreamService::canonicalInterval(interval);
    return canonical.isEmpty() ? QStringLiteral("15m") : canonical;
}

ChartWindowController::ChartWindowController(ChartWindowArgs args)
    : m_chart(std::make_shared<ChartWindowModel>(modelArgs(args)))
{
    if (args.initialIndicators)
        m_chart->indicators.set(*args.initialIndicators);
    if (auto *config = findService<ConfigService>())
        chartStyle.set(config->buildDefaultChartStyle());
    else
        chartStyle.set(std::make_shared<LumtraChartStyle>());
    m_chart->chartStyleConfig = chartStyle();
}

ChartWindowController::~ChartWindowController()
{
    if (!m_closed)
        onClose();
}

// ---- Life cycle ----------------------------------------------------------------

void ChartWindowController::onInit()
{
    if (auto *config = findService<ConfigService>()) {
        m_settingsWorker = config->chartSettings.listen([this](const AppChartSettings &settings) {
            rebuildChartStyle();
            m_chart->pointerMode.set(settings.pointerMode);
            m_chart->showTradeLines.set(settings.showTradeLines);
        });
    }
}

void ChartWindowController::onReady()
{
    if (m_ready || m_closed)
        return;
    m_ready = true;
    bindKlinePayloadStream();
    bindSubscriptionReset();
    runDetached([](ChartWindowController *self, std::weak_ptr<int> alive) -> QCoro::Task<> {
        QCoro::Task<> refresh = self->refreshChartData();
        co_await self->subscribeKlineStream();
        if (alive.expired())
            co_return;
        co_await std::move(refresh);
    }(this, m_alive));
}

void ChartWindowController::onClose()
{
    if (m_closed)
        return;
    m_closed = true;
    m_alive.reset();
    m_klineSubscription.cancel();
    m_resetSubscription.cancel();
    m_settingsWorker.cancel();
    m_historyRetry.reset();
    if (m_ready)
        runDetached(unsubscribeKlineStream());
    m_chart->dispose();
}

// ---- History -------------------------------------------------------------------

QCoro::Task<> ChartWindowController::refreshChartData()
{
    if (m_closed)
        co_return;
    const std::weak_ptr<int> alive = m_alive;
    const int token = m_chart->beginKlineHistoryLoad();
    m_chart->isLoading.set(true);
    m_chart->hasMoreHistory.set(true);

    QList<KLineEntity> page;
    std::optional<QString> failure;
    std::optional<ExchangeRefusal> refusal;
    if (auto *history = findService<StreamService>()) {
        try {
            const QString symbol = m_chart->symbol;
            const QString interval = m_chart->interval;
            const QString mode = m_chart->mode.value_or(QString());
            const QString type = m_chart->type;
            page = co_await history->fetchKlineWithRetry(symbol, std::nullopt, interval, mode, type);
        } catch (const std::exception &error) {
            failure = QString::fromUtf8(error.what());
            refusal = ExchangeRefusal::of(std::current_exception());
            debugPrint(QStringLiteral("[ChartWindow] history failed: ") + *failure);
        }
    }
    if (alive.expired() || m_closed)
        co_return;
    ChartWindowModel &chart = *m_chart;
    if (!chart.markKlineHistoryLoaded(token))
        co_return; // a newer load owns the list
    const bool hadData = !chart.klines().isEmpty();
    if (failure && hadData) {
        // The candles the chart had stay and take the live candles parked
        // meanwhile, so the chart keeps moving while the exchange fails.
        flushPendingRealtimeKlines();
        chart.isLoading.set(false);
        co_return;
    }
    auto *config = findService<ConfigService>();
    const QString platform = config ? config->defaultDataSource() : QString();
    if (refusal) {
        // The exchange's final answer (a pair it does not list): said on the
        // empty page, not asked again.
        QString reason = refusal->message.isEmpty() ? failure.value_or(QString()) : refusal->message;
        if (reason.size() > 160)
            reason = reason.left(157) + QStringLiteral("…");
        chart.historyFailure.set(
            i18n(QStringLiteral("chart_history_refused"), {{QStringLiteral("platform"), platform},
                                                           {QStringLiteral("symbol"), chart.symbol},
                                                           {QStringLiteral("reason"), reason},
                                                           {QStringLiteral("code"), refusal->code}}));
        m_historyRetry.reset();
    } else if (page.isEmpty()) {
        // The empty page says why and loads again after a pause, until the
        // exchange answers; its Refresh button loads at once.
        chart.historyFailure.set(ChartHistoryRetry::retryingText(platform, failure.value_or(QString())));
        m_historyRetry.schedule([this, alive] {
            if (!alive.expired() && !m_closed && m_chart->klines().isEmpty())
                runDetached(refreshChartData());
        });
    } else {
        chart.historyFailure.set(QString());
        m_historyRetry.reset();
    }

    if (page.size() > kMaxKlines)
        page = page.mid(page.size() - kMaxKlines);
    if (!failure)
        chart.klines.set(page);
    if (!page.isEmpty()) {
        chart.lastPrice.set(page.last().close);
        chart.chartController->setInitialDataLength(static_cast<int>(page.size()));
    }
    flushPendingRealtimeKlines();
    chart.isLoading.set(false);
}

QCoro::Task<> ChartWindowController::loadMoreHistory()
{
    ChartWindowModel &chart = *m_chart;
    if (m_closed || chart.isLoading() || chart.isLoadingMore() || !chart.hasMoreHistory() || chart.klines().isEmpty())
        co_return;
    const std::weak_ptr<int> alive = m_alive;
    chart.isLoadingMore.set(true);
    const qint64 first = chart.klines().first().timestamp;
    if (first <= 0) {
        chart.hasMoreHistory.set(false);
        chart.isLoadingMore.set(false);
        co_return;
    }
    std::optional<QString> failure;
    QList<KLineEntity> older;
    try {
        auto &history = StreamService::to();
        const QString symbol = chart.symbol;
        const QString interval = chart.interval;
        const QString mode = chart.mode.value_or(QString());
        const QString type = chart.type;
        older = co_await history.fetchKlineWithRetry(symbol, first - 1, interval, mode, type);
    } catch (const std::exception &error) {
        failure = QString::fromUtf8(error.what());
    }
    if (alive.expired() || m_closed)
        co_return;
    if (failure) {
        if (showError)
            showError(Translation::text(QStringLiteral("load_earlier_candles_failed")) + *failure);
        chart.isLoadingMore.set(false);
        co_return;
    }
    if (older.isEmpty()) {
        chart.hasMoreHistory.set(false);
        chart.isLoadingMore.set(false);
        co_return;
    }
    QList<KLineEntity> kept;
    for (const KLineEntity &kline : std::as_const(older))
        if (kline.timestamp < first)
            kept.append(kline);
    if (!kept.isEmpty()) {
        chart.klines.mutate([&](QList<KLineEntity> &klines) { klines = kept + klines; });
        chart.chartController->handleLoadedMore(static_cast<int>(kept.size()));
    }
    chart.isLoadingMore.set(false);
}

QCoro::Task<> ChartWindowController::changeInterval(QString interval)
{
    if (m_closed || interval.trimmed().isEmpty())
        co_return;
    const QString next = normalizeInterval(interval);
    const QString old = m_chart->interval;
    if (next == old)
        co_return;
    const std::weak_ptr<int> alive = m_alive;
    m_chart->interval = next;
    // Realtime candles of the new interval wait for its history.
    m_chart->beginKlineHistoryLoad();
    intervalChanged.publish(next);
    co_await unsubscribeKlineStream(old);
    if (alive.expired())
        co_return;
    QCoro::Task<> refresh = refreshChartData();
    co_await subscribeKlineStream(next);
    if (alive.expired())
        co_return;
    co_await std::move(refresh);
}

// ---- Realtime candles ---------------------------------------------------------------

void ChartWindowController::bindKlinePayloadStream()
{
    auto *streams = findService<WebSocketStreamService>();
    if (!streams)
        return;
    m_klineSubscription = streams->klinePayloadStream().listen([this](const KlinePayload &payload) {
        if (m_closed)
            return;
        if (GeneralUtils::normalizeSymbolPair(payload.symbol) != GeneralUtils::normalizeSymbolPair(m_chart->symbol))
            return;
        if (WebSocketStreamService::canonicalInterval(payload.interval) != m_chart->interval)
            return;
        if (m_chart->isKlineHistoryLoaded())
            applyRealtimeKline(payload.kline);
        else
            m_chart->parkRealtimeKline(payload.kline);
    });
}

void ChartWindowController::bindSubscriptionReset()
{
    auto *streams = findService<WebSocketStreamService>();
    if (!streams)
        return;
    // A mode or data-source switch forgets every subscription: take ours again.
    m_resetSubscription = streams->klineSubscriptionReset().listen([this](const int &) {
        if (!m_closed)
            runDetached(subscribeKlineStream());
    });
}

void ChartWindowController::flushPendingRealtimeKlines()
{
    if (!m_chart->isKlineHistoryLoaded())
        return;
    for (const KLineEntity &kline : m_chart->takePendingRealtimeKlines())
        applyRealtimeKline(kline);
}

void ChartWindowController::applyRealtimeKline(const KLineEntity &kline)
{
    if (m_closed)
        return;
    ChartWindowModel &chart = *m_chart;
    // The price first: the page waits for the candles and refreshes once for
    // both, so the tick is painted in one pass.
    if (std::isnan(chart.lastPrice()) || std::isnan(kline.close) || chart.lastPrice() != kline.close)
        chart.lastPrice.set(kline.close);
    bool appended = false;
    chart.klines.mutate([&](QList<KLineEntity> &klines) {
        // An older candle goes to its place, so the list stays in time order.
        appended = WebSocketStreamService::mergeKline(klines, kline);
        if (klines.size() > kMaxKlines)
            klines.remove(0, klines.size() - kMaxKlines);
    });
    if (chart.isLoading() && !chart.klines().isEmpty())
        chart.isLoading.set(false);
    chart.chartController->requestDataRefresh(true);
    const int length = static_cast<int>(chart.klines().size());
    if (appended && chart.chartController->isNearEnd(length))
        chart.chartController->setInitialDataLength(length);
}

// ---- Subscriptions ------------------------------------------------------------------

QCoro::Task<> ChartWindowController::subscribeKlineStream(std::optional<QString> intervalOverride)
{
    auto *streams = findService<WebSocketStreamService>();
    if (!streams)
        co_return;
    const QString symbol = m_chart->symbol;
    const QString interval = intervalOverride.value_or(m_chart->interval);
    try {
        co_await streams->subscribeKline(symbol, interval);
    } catch (const std::exception &) {
        // The stream service's watchdog subscribes again.
    }
}

QCoro::Task<> ChartWindowController::unsubscribeKlineStream(std::optional<QString> intervalOverride)
{
    auto *streams = findService<WebSocketStreamService>();
    if (!streams)
        co_return;
    const QString symbol = m_chart->symbol;
    const QString interval = intervalOverride.value_or(m_chart->interval);
    // A running blueprint on this market takes the reference over instead.
    if (auto *runtime = findService<BlueprintMountRuntime>())
        if (runtime->retainChartKlineSubscriptionIfRunning(interval, m_chart->type, symbol))
            co_return;
    try {
        co_await streams->unsubscribeKline(interval, symbol);
    } catch (const std::exception &) {
    }
}

// ---- Chart state ---------------------------------------------------------------------

void ChartWindowController::rebuildChartStyle()
{
    if (auto *config = findService<ConfigService>()) {
        chartStyle.set(config->buildDefaultChartStyle());
        m_chart->chartStyleConfig = chartStyle();
    }
}

void ChartWindowController::toggleGrid()
{
    const std::shared_ptr<LumtraChartStyle> current = chartStyle();
    if (!current)
        return;
    chartStyle.set(current->copyWith(std::nullopt, !current->showGrid()));
    m_chart->chartStyleConfig = chartStyle();
    m_chart->klines.refresh();
}

void ChartWindowController::removeIndicatorFromWidget(const std::shared_ptr<IndicatorInstance> &instance)
{
    if (!instance)
        return;
    const std::shared_ptr<IndicatorRenderer> renderer = instance->renderer();
    if (!renderer)
        return;
    const IndicatorRenderer &removed = *renderer;
    const std::type_info &wanted = typeid(removed);
    m_chart->indicators.mutate([&](QList<std::shared_ptr<IndicatorRenderer>> &list) {
        list.removeIf([&](const std::shared_ptr<IndicatorRenderer> &item) {
            if (!item)
                return false;
            const IndicatorRenderer &candidate = *item;
            return item == renderer || typeid(candidate) == wanted;
        });
    });
}
