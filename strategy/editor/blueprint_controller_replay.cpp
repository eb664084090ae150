// Replays of the blueprint editor controller: history candles (cached per
// page), the background replay worker and its progress.
#include "strategy/editor/blueprint_controller.h"

#include "core/i18n/translation.h"
#include "core/orders/contract/trade_platform_service.h"
#include "core/storage/atomic_file.h"
#include "framework/clock.h"
#include "strategy/backtest/blueprint_backtest_isolate_service.h"
#include "strategy/model/blueprint_json.h"
#include "strategy/mounts/blueprint_mount_binding.h"

#include <QCborArray>
#include <QDir>
#include <QFile>

namespace {

QCborArray candlesToJson(const QList<KLineEntity> &candles)
{
    QCborArray rows;
    for (const KLineEntity &candle : candles)
        rows.append(QCborArray{candle.timestamp, candle.open, candle.high, candle.low, candle.close, candle.volume});
    return rows;
}

// None when the file is not a page this driver wrote.
std::optional<QList<KLineEntity>> candlesFromJson(const QByteArray &bytes)
{
    try {
        const QCborValue root = BlueprintJson::decode(bytes);
        if (!root.isArray())
            return std::nullopt;
        QList<KLineEntity> candles;
        for (const QCborValue &row : root.toArray()) {
            const QCborArray values = row.toArray();
            if (!row.isArray() || values.size() != 6)
                return std::nullopt;
            for (const QCborValue &value : values)
                if (!value.isInteger() && !value.isDouble())
                    return std::nullopt;
            candles.append(KLineEntity{values[1].toDouble(), values[2].toDouble(), values[3].toDouble(),
                                       values[4].toDouble(), values[5].toDouble(), values[0].toInteger()});
        }
        return candles;
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

class ExchangeHistoryCandles final : public BlueprintHistoryCandleSource {
public:
    QCoro::Task<QList<KLineEntity>> fetchPage(QString symbol, QString interval, QString marketType, qint64 startMs,
                                              qint64 endMs, int limit) override
    {
        auto *exchange = ServiceLocator::instance().find<TradePlatformService>(QStringLiteral("Binance"));
        if (!exchange)
            co_return {};
        TradePlatformService::KlineQuery query;
        query.symbol = symbol;
        query.interval = interval; // "1M" stays a month
        query.count = limit;
        query.market = marketType == u"spot" ? QStringLiteral("Spot") : QStringLiteral("Futures");
        query.startTime = startMs;
        query.endTime = endMs;
        co_return co_await exchange->fetchKline(query);
    }
};

} // namespace

QString BlueprintController::candleCacheDirectory() const
{
    return QDir(QFileInfo(m_localDir).absolutePath()).filePath(QStringLiteral("backtest_kline_cache"));
}

QCoro::Task<QList<KLineEntity>> BlueprintController::prepareCandles(QString symbol, QString interval, QString market,
                                                                    qint64 startMs, qint64 endMs)
{
    const std::shared_ptr<bool> alive = m_alive;
    if (!m_options.candles)
        m_options.candles = std::make_shared<ExchangeHistoryCandles>();
    const std::shared_ptr<BlueprintHistoryCandleSource> source = m_options.candles;
    const qint64 step = BlueprintLiveRuntimeManager::intervalToMilliseconds(interval);
    const qint64 pageSpan = step * kCandlePage;
    const qint64 first = startMs - startMs % pageSpan;
    const int pages = static_cast<int>((std::max(endMs, startMs) - first) / pageSpan + 1);
    const QString folder = candleCacheDirectory();
    QDir().mkpath(folder);
    const QString prefix = BlueprintWorkspaceFiles::sanitizeName(symbol) + QLatin1Char('_')
                           + BlueprintWorkspaceFiles::sanitizeName(interval) + QLatin1Char('_')
                           + BlueprintWorkspaceFiles::sanitizeName(market) + QLatin1Char('_');
    backtestDataProgress.set({0, pages});
    QList<KLineEntity> candles;
    for (int page = 0; page < pages; ++page) {
        if (m_stopRequested)
            throw BlueprintBacktestCancelledException();
        const qint64 pageStart = first + page * pageSpan;
        const qint64 pageEnd = pageStart + pageSpan - 1;
        const QString path = BlueprintWorkspaceFiles::pathInside(folder, prefix + QString::number(pageStart) + QStringLiteral(".json"));
        std::optional<QList<KLineEntity>> cached;
        QFile in(path);
        if (!path.isEmpty() && in.open(QIODevice::ReadOnly))
            cached = candlesFromJson(in.readAll()); // an unreadable page is fetched again
        // Only a page that lies wholly in the past is cached: a later bar may still come.
        const bool complete = pageEnd < Clock::current().nowMs();
        if (!cached) {
            auto fetching = source->fetchPage(symbol, interval, market, pageStart, pageEnd, kCandlePage);
            QList<KLineEntity> fetched = co_await std::move(fetching);
            if (!*alive || m_stopRequested)
                throw BlueprintBacktestCancelledException(); // nothing of a stopped run is cached
            if (complete && !path.isEmpty() && !fetched.isEmpty())
                AtomicFile::write(path, BlueprintJson::encode(candlesToJson(fetched)));
            cached = std::move(fetched);
        }
        for (const KLineEntity &candle : *cached)
            if (candle.timestamp >= startMs && candle.timestamp <= endMs
                && (candles.isEmpty() || candle.timestamp > candles.last().timestamp))
                candles.append(candle);
        backtestDataProgress.set({page + 1, pages});
    }
    co_return candles;
}

void BlueprintController::setRuntimeState(const QString &blueprintId, BlueprintRuntimeState state)
{
    m_backtestStates.insert(blueprintId, std::move(state));
    backtestRuntimeBlueprintId.set(blueprintId);
    backtestRuntimeRevision.set(backtestRuntimeRevision() + 1);
}

void BlueprintController::applyReplayProgress(const QString &blueprintId, const BlueprintBacktestReplayProgress &progress)
{
    BlueprintRuntimeState state = m_backtestStates.value(blueprintId);
    const QCborMap delta = progress.runtimeStateDelta;
    for (auto it = delta.cbegin(); it != delta.cend(); ++it) {
        const QString key = it.key().toString();
        if (key.startsWith(QLatin1String("stats.")) || key.startsWith(QLatin1String("position.")))
            it.value().isNull() ? state.remove(key) : state.insert(key, it.value());
    }
    state.insert(QStringLiteral("backtest.index"), progress.processedBars - 1);
    QList<BlueprintBacktestDebugFrame> &frames = m_debugFrames[blueprintId];
    for (const BlueprintRuntimeExecuteResult &result : progress.results) {
        if (result.nodeTraces.isEmpty() && result.orderIntents.isEmpty() && result.diagnostics.isEmpty())
            continue;
        BlueprintBacktestDebugFrame frame{result.timeMs, result.barIndex, result.nodeTraces, result.orderIntents,
                                          result.diagnostics};
        if (!frames.isEmpty() && frames.last().backtestIndex == frame.backtestIndex && frames.last().timeMs == frame.timeMs)
            frames.last() = frame;
        else
            frames.append(frame);
        while (frames.size() > kMaxDebugFrames)
            frames.removeFirst();
    }
    backtestStatusText.set(i18n(QStringLiteral("blueprint_visualizing_replay_progress"),
                                {{QStringLiteral("processed"), QString::number(progress.processedBars)},
                                 {QStringLiteral("total"), QString::number(progress.totalBars)},
                                 {QStringLiteral("percent"),
                                  QString::number(progress.totalBars ? progress.processedBars * 100 / progress.totalBars : 0)}}));
    setRuntimeState(blueprintId, state);
}

QCoro::Task<> BlueprintController::runBacktestReplay(QString symbol, qint64 startMs, qint64 endMs,
                                                     BlueprintReplayOptions options)
{
    if (backtestReplayRunning() || debugReplayRunning()) {
        appendLog(QStringLiteral("WARN"), i18n(QStringLiteral("blueprint_running_task_retry_later_log"),
                                                 {{QStringLiteral("stage"), i18n(QStringLiteral("backtest_running_label"))}}));
        co_return;
    }
    const std::optional<BlueprintDocument> document = activeDocument();
    if (!document) {
        co_await validateBacktestLaunchCompile(); // logs and alerts the missing blueprint
        co_return;
    }
    const std::shared_ptr<bool> alive = m_alive;
    Rx<bool> &running = options.debugReplay ? debugReplayRunning : backtestReplayRunning;
    running.set(true);
    backtestReplayPaused.set(false);
    m_stopRequested = false;
    const QString blueprintId = document->id();
    if (options.debugTrace)
        m_debugFrames.remove(blueprintId);
    QString failure;
    bool dataUnavailable = false;
    try {
        BlueprintTradeMount noMount;
        const QList<QCborMap> maps = BlueprintMountBinding::projectParameterMapsWithMountValues(document->metadata(), noMount);
        const BlueprintMountBinding::CompileOutcome compiled =
            BlueprintMountBinding::compileWithParameters(*document, maps, document->metadata(), m_compiler);
        if (!compiled.compiled)
            throw std::runtime_error(compiled.error.toStdString());
        const QString normalized = symbol.trimmed().toUpper();
        auto preparing = prepareCandles(normalized, activeExecutionInterval(), activeExecutionMarketType(), startMs, endMs);
        const QList<KLineEntity> candles = co_await std::move(preparing);
        if (!*alive)
            co_return;
        if (candles.isEmpty()) {
            dataUnavailable = true;
        } else {
            BlueprintRuntimeState seed = prepareBacktestData(normalized, {{normalized, candles}});
            seed.insert(QStringLiteral("backtest.index"), 0);
            setRuntimeState(blueprintId, seed);
            BlueprintBacktestReplayRequest request;
            request.compiled = *compiled.compiled;
            request.runtimeSeed = seed.toJson();
            for (const KLineEntity &candle : candles)
                request.timeline.append(candle.timestamp);
            request.replayBars = candles.size();
            request.emitProgress = true;
            request.progressChunkBars = std::max<qint64>(1, candles.size() / 100);
            request.enableDebugTrace = options.debugTrace;
            request.enableReplayControl = true;
            if (!m_replayWorker)
                m_replayWorker = std::make_unique<BlueprintBacktestIsolateService>();
            auto replaying = m_replayWorker->runReplay(request, [this, blueprintId](const BlueprintBacktestReplayProgress &progress) {
                applyReplayProgress(blueprintId, progress);
            });
            const BlueprintBacktestReplayResponse response = co_await std::move(replaying);
            if (!*alive)
                co_return;
            // The final state carries what the replay changed; the seeded series stay.
            BlueprintRuntimeState finalState = m_backtestStates.value(blueprintId);
            const QCborMap changed = response.finalRuntimeState;
            for (auto it = changed.cbegin(); it != changed.cend(); ++it)
                finalState.insert(it.key().toString(), it.value());
            setRuntimeState(blueprintId, finalState);
        }
    } catch (const BlueprintBacktestCancelledException &) {
        // a stop ends the run quietly
    } catch (const std::exception &error) {
        failure = QString::fromUtf8(error.what());
    }
    if (!*alive)
        co_return;
    running.set(false);
    backtestReplayPaused.set(false);
    if (dataUnavailable)
        throw BlueprintReplayDataUnavailableException(i18n(QStringLiteral("blueprint_backtest_data_insufficient")));
    if (!failure.isEmpty()) {
        appendLog(QStringLiteral("ERROR"), failure);
        alert(BlueprintEditorPresenter::AlertLevel::error, failure);
    }
}

void BlueprintController::pauseBacktestReplayRuntime()
{
    if (!backtestReplayRunning() || backtestReplayPaused())
        return;
    backtestReplayPaused.set(true);
    backtestStatusText.set(i18n(QStringLiteral("replay_paused_label")));
    if (m_replayWorker)
        m_replayWorker->pauseReplay();
}

void BlueprintController::resumeBacktestReplayRuntime()
{
    if (!backtestReplayRunning() || !backtestReplayPaused())
        return;
    backtestReplayPaused.set(false);
    backtestStatusText.set(i18n(QStringLiteral("blueprint_visualizing_replay")));
    if (m_replayWorker)
        m_replayWorker->resumeReplay();
}

QCoro::Task<> BlueprintController::stopToolbarExecution()
{
    const bool sessionActive = runtimeSession.isActive();
    if (sessionActive) {
        runtimeSession.stopSession();
        appendLog(QStringLiteral("INFO"), i18n(QStringLiteral("runtime_session_stopped")));
    }
    if (!backtestReplayRunning() && !debugReplayRunning()) {
        if (!sessionActive)
            appendLog(QStringLiteral("INFO"), i18n(QStringLiteral("no_stoppable_execution_task")));
        co_return;
    }
    m_stopRequested = true; // also ends the candle download before its next request
    backtestReplayPaused.set(false);
    backtestStatusText.set(i18n(QStringLiteral("stopping_backtest")));
    appendLog(QStringLiteral("INFO"), i18n(QStringLiteral("received_stop_backtest_request")));
    if (m_replayWorker)
        m_replayWorker->cancelReplay();
}
