// The run driver's execution settings, backtest seeding, compile gates and
// trade-mount operations.
#include "strategy/editor/blueprint_run_driver.h"

#include "core/i18n/translation.h"
#include "core/storage/config_service.h"
#include "framework/async.h"
#include "framework/clock.h"
#include "framework/completion_event.h"
#include "strategy/backtest/blueprint_backtest_isolate_service.h"
#include "strategy/editor/blueprint_document_editor.h"
#include "strategy/editor/blueprint_editor_files.h"
#include "strategy/editor/blueprint_editor_log.h"
#include "strategy/model/blueprint_json.h"
#include "strategy/mounts/blueprint_live_runtime_manager.h"
#include "strategy/mounts/blueprint_mount_binding.h"
#include "strategy/mounts/blueprint_trade_mount_service.h"
#include "strategy/runtime/blueprint_runtime_values.h"

#include <QCborArray>

#include <algorithm>
#include <cmath>

namespace {

QString text(const QCborValue &value)
{
    return BlueprintJson::text(value);
}

std::optional<double> number(const QCborValue &value)
{
    if (value.isInteger() || value.isDouble())
        return value.toDouble();
    bool ok = false;
    const double parsed = text(value).trimmed().toDouble(&ok);
    return ok && std::isfinite(parsed) ? std::optional<double>(parsed) : std::nullopt;
}

QString configuredInterval()
{
    if (auto *config = ServiceLocator::instance().find<ConfigService>()) {
        const QString interval = config->chartInterval().trimmed();
        if (!interval.isEmpty())
            return interval;
    }
    return QStringLiteral("15m");
}

} // namespace

BlueprintRunDriver::BlueprintRunDriver(BlueprintLiveRuntimeManager &runtime, BlueprintTradeMountService &mounts,
                                       BlueprintEditorFiles &files, BlueprintDocumentEditor &documents,
                                       BlueprintEditorLog &log, std::shared_ptr<BlueprintHistoryCandleSource> candles)
    : m_runtime(runtime),
      m_mounts(mounts),
      m_files(files),
      m_documents(documents),
      m_log(log),
      m_candles(std::move(candles))
{
}

BlueprintRunDriver::~BlueprintRunDriver()
{
    *m_alive = false;
}

// ---- execution settings ---------------------------------------------------------

QCborMap BlueprintRunDriver::activeExecutionMetadata() const
{
    const std::optional<BlueprintDocument> document = m_documents.activeDocument();
    if (!document)
        return {};
    const QCborValue execution = document->metadata().value(QStringLiteral("execution"));
    return execution.isMap() ? execution.toMap() : QCborMap();
}

QString BlueprintRunDriver::activeExecutionInterval() const
{
    const std::optional<BlueprintDocument> document = m_documents.activeDocument();
    QString interval = document ? text(document->metadata().value(QStringLiteral("interval"))).trimmed() : QString();
    if (interval.isEmpty())
        interval = text(activeExecutionMetadata().value(QStringLiteral("interval"))).trimmed();
    return interval.isEmpty() ? configuredInterval() : interval;
}

QString BlueprintRunDriver::activeExecutionMarketType() const
{
    const std::optional<BlueprintDocument> document = m_documents.activeDocument();
    QString market = document ? text(document->metadata().value(QStringLiteral("marketType"))) : QString();
    if (market.trimmed().isEmpty())
        market = text(activeExecutionMetadata().value(QStringLiteral("marketType")));
    return normalizeBlueprintTradeMountMarketTypeName(market);
}

QString BlueprintRunDriver::activeExecutionContractMode() const
{
    const QString mode = text(activeExecutionMetadata().value(QStringLiteral("contractMode"))).trimmed().toUpper();
    return mode == u"COIN" ? mode : QStringLiteral("USDT");
}

double BlueprintRunDriver::activeExecutionInitialCapital() const
{
    return std::clamp(number(activeExecutionMetadata().value(QStringLiteral("initialCapital"))).value_or(10000.0), 10.0,
                      1e9);
}

double BlueprintRunDriver::activeExecutionMargin() const
{
    return std::clamp(number(activeExecutionMetadata().value(QStringLiteral("margin")))
                          .value_or(activeExecutionInitialCapital()),
                      10.0, 1e9);
}

int BlueprintRunDriver::activeExecutionLeverage() const
{
    const double leverage = number(activeExecutionMetadata().value(QStringLiteral("leverage"))).value_or(10.0);
    return static_cast<int>(std::clamp(std::round(leverage), 1.0, 125.0));
}

double BlueprintRunDriver::activeExecutionFeeBps() const
{
    // One reader for the basis points and the percent: 2 bps when none is set.
    const QCborMap execution = activeExecutionMetadata();
    for (const char *key : {"feeBps", "takerFeeBps", "makerFeeBps"})
        if (const std::optional<double> fee = number(execution.value(QLatin1String(key))))
            return std::clamp(*fee, 0.0, 500.0);
    return 2.0;
}

QStringList BlueprintRunDriver::executionIntervals() const
{
    QStringList intervals{configuredInterval()};
    for (const char *interval :
         {"1m", "3m", "5m", "15m", "30m", "1h", "2h", "4h", "6h", "8h", "12h", "1d", "3d", "1w", "1M"})
        if (!intervals.contains(QLatin1String(interval)))
            intervals.append(QLatin1String(interval));
    return intervals;
}

BlueprintExecutionSettings BlueprintRunDriver::activeExecutionSettings() const
{
    return {activeExecutionInterval(),
            activeExecutionMarketType(),
            activeExecutionContractMode(),
            activeExecutionInitialCapital(),
            static_cast<double>(activeExecutionLeverage()),
            activeExecutionMargin()};
}

BlueprintCandleColumns BlueprintCandleColumns::of(const QList<KLineEntity> &candles)
{
    BlueprintCandleColumns columns;
    columns.resize(candles.size());
    const Rows rows = columns.rows();
    for (qsizetype row = 0; row < candles.size(); ++row)
        rows.write(row, candles.at(row));
    return columns;
}

void BlueprintCandleColumns::resize(qsizetype count)
{
    times.resize(count);
    for (QList<double> *column : {&open, &high, &low, &close})
        column->resize(count);
}

bool BlueprintCandleColumns::canTake(qsizetype rows) const
{
    const auto fits = [rows](const auto &column) {
        return column.isDetached() && column.capacity() >= rows && column.capacity() <= 2 * rows;
    };
    return rows > 0 && fits(times) && fits(open) && fits(high) && fits(low) && fits(close);
}

BlueprintRuntimeState BlueprintRunDriver::prepareBacktestData(
    const QString &primarySymbol, const QHash<QString, BlueprintCandleColumns> &candles) const
{
    BlueprintRuntimeState state;
    const QString symbol = primarySymbol.trimmed().toUpper();
    const bool futures = activeExecutionMarketType() == u"futures";
    const double capital = activeExecutionInitialCapital();
    const double margin = activeExecutionMargin();
    const int leverage = activeExecutionLeverage();
    const qsizetype bars = candles.value(symbol).size();
    state.insert(QStringLiteral("backtest.enabled"), true);
    state.insert(QStringLiteral("backtest.index"), std::max<qsizetype>(0, bars - 1));
    state.insert(QStringLiteral("backtest.startIndex"), 0);
    state.insert(QStringLiteral("backtest.interval"), activeExecutionInterval());
    state.insert(QStringLiteral("backtest.primarySymbol"), symbol);
    state.insert(QStringLiteral("context.symbol"), symbol);
    state.insert(QStringLiteral("context.interval"), activeExecutionInterval());
    state.insert(QStringLiteral("context.marketType"), futures ? QStringLiteral("futures") : QStringLiteral("spot"));
    if (futures)
        state.insert(QStringLiteral("context.contractMode"), activeExecutionContractMode());
    state.insert(QStringLiteral("backtest.initialCapital"), capital);
    state.insert(QStringLiteral("backtest.margin"), margin);
    state.insert(QStringLiteral("backtest.leverage"), leverage);
    for (auto it = candles.cbegin(); it != candles.cend(); ++it) {
        const QString sym = it.key().toUpper();
        // Their CBOR lists are made only when something reads one (a chart's candles).
        using BlueprintRuntimeValues::insertUnmadeSeries;
        insertUnmadeSeries(state, {QStringLiteral("backtest.open.") + sym}, it->open);
        insertUnmadeSeries(state, {QStringLiteral("backtest.high.") + sym}, it->high);
        insertUnmadeSeries(state, {QStringLiteral("backtest.low.") + sym}, it->low);
        insertUnmadeSeries(state, {QStringLiteral("backtest.close.") + sym, QStringLiteral("backtest.series.") + sym},
                           it->close);
        BlueprintRuntimeValues::insertUnmadeIntSeries(state, QStringLiteral("backtest.time.") + sym, it->times);
    }
    state.insert(QStringLiteral("backtest.equityCurve"), QCborArray());
    // Futures start from the margin the leverage puts to work: 1000 at 10x is 100.
    const double base = futures ? margin / std::clamp(leverage, 1, 125) : capital;
    for (const char *key : {"stats.equityBase", "stats.equity", "stats.equityPeak", "stats.marginBalance"})
        state.insert(QLatin1String(key), base);
    for (const char *key :
         {"stats.realizedPnl", "stats.maxDrawdownPct", "stats.winTrades", "stats.lossTrades", "stats.totalFees"})
        state.insert(QLatin1String(key), 0.0);
    state.insert(QStringLiteral("stats.liquidated"), false);
    return state;
}

void BlueprintRunDriver::resetBacktestSession(const QString &blueprintId)
{
    const QString id = blueprintId.isEmpty() ? m_documents.activeBlueprintId() : blueprintId;
    if (id.isEmpty())
        return;
    m_backtestStates.insert(id, {});
    m_heldTails.remove(id);
    m_lastCandles = {};
    dropOwedScene();
    m_debugFrames.remove(id);
    backtestOrderRecords.set({});
    backtestSummary.set({});
    backtestRuntimeBlueprintId.set(id);
    backtestRuntimeRevision.set(backtestRuntimeRevision() + 1);
}

QCborMap BlueprintRunDriver::chartVisualSceneFor(const QString &blueprintId) const
{
    const QCborValue scene = backtestStateOf(blueprintId).value(QStringLiteral("chart.visual.scene"));
    return scene.isMap() ? scene.toMap() : QCborMap();
}

QList<KLineEntity> BlueprintRunDriver::backtestChartCandlesFor(const QString &blueprintId) const
{
    const BlueprintRuntimeState state = m_backtestStates.value(blueprintId);
    const QString symbol = text(state.value(QStringLiteral("backtest.primarySymbol"))).trimmed().toUpper();
    if (symbol.isEmpty())
        return {};
    const QCborArray times = state.value(QStringLiteral("backtest.time.") + symbol).toArray();
    QCborArray closes = state.value(QStringLiteral("backtest.close.") + symbol).toArray();
    if (closes.isEmpty())
        closes = state.value(QStringLiteral("backtest.series.") + symbol).toArray();
    const QCborArray opens = state.value(QStringLiteral("backtest.open.") + symbol).toArray();
    const QCborArray highs = state.value(QStringLiteral("backtest.high.") + symbol).toArray();
    const QCborArray lows = state.value(QStringLiteral("backtest.low.") + symbol).toArray();
    qsizetype n = std::min(times.size(), closes.size());
    for (const QCborArray *series : {&opens, &highs, &lows})
        if (!series->isEmpty())
            n = std::min(n, series->size());
    if (n <= 0)
        return {};
    const qsizetype first = std::clamp<qsizetype>(state.value(QStringLiteral("backtest.startIndex")).toInteger(0), 0,
                                                  n - 1);
    const qsizetype last = std::clamp<qsizetype>(state.value(QStringLiteral("backtest.index")).toInteger(n - 1), 0,
                                                 n - 1);
    QList<KLineEntity> candles;
    for (qsizetype i = first; i <= last; ++i) {
        const double close = number(closes.at(i)).value_or(0.0);
        const double open = opens.isEmpty() ? close : number(opens.at(i)).value_or(close);
        const double high = highs.isEmpty() ? std::max(open, close) : number(highs.at(i)).value_or(close);
        const double low = lows.isEmpty() ? std::min(open, close) : number(lows.at(i)).value_or(close);
        candles.append(KLineEntity{open, high, low, close, 0.0, times.at(i).toInteger()});
    }
    return candles;
}

BlueprintBacktestRuntimeSnapshot BlueprintRunDriver::backtestRuntimeSnapshotFromState(
    const BlueprintRuntimeState &state, const QString &symbol)
{
    BlueprintBacktestRuntimeSnapshot snapshot;
    const QString sym = symbol.trimmed().toUpper();
    const QCborArray closes = state.value(QStringLiteral("backtest.close.") + sym).toArray();
    const QCborArray times = state.value(QStringLiteral("backtest.time.") + sym).toArray();
    if (sym.isEmpty() || closes.isEmpty() || times.isEmpty())
        return snapshot;
    const auto read = [&](const QString &key) { return number(state.value(key)).value_or(0.0); };
    const qsizetype index =
        std::clamp<qsizetype>(state.value(QStringLiteral("backtest.index")).toInteger(closes.size() - 1), 0,
                              std::min(closes.size(), times.size()) - 1);
    snapshot.barTimeMs = times.at(index).toInteger();
    snapshot.price = number(closes.at(index)).value_or(0.0);
    const QString position = QStringLiteral("position.") + sym + QLatin1Char('.');
    snapshot.positionQty = read(position + QStringLiteral("qty"));
    snapshot.side = snapshot.positionQty > 1e-7    ? QStringLiteral("LONG")
                    : snapshot.positionQty < -1e-7 ? QStringLiteral("SHORT")
                                                   : QStringLiteral("FLAT");
    snapshot.avgPrice = read(position + QStringLiteral("avgPrice"));
    snapshot.positionOpenTimeMs = static_cast<qint64>(read(position + QStringLiteral("openTimeMs")));
    snapshot.balance = read(QStringLiteral("stats.marginBalance"));
    snapshot.realizedPnl = read(QStringLiteral("stats.realizedPnl"));
    snapshot.unrealizedPnl = read(QStringLiteral("stats.unrealizedPnl"));
    const bool spot = text(state.value(QStringLiteral("context.marketType"))).trimmed().toLower() == u"spot";
    if (snapshot.hasPosition() && snapshot.avgPrice > 0 && snapshot.price > 0) {
        const double qty = snapshot.positionQty;
        snapshot.symbolUnrealizedPnl = qty > 0 ? (snapshot.price - snapshot.avgPrice) * qty
                                       : spot  ? 0.0
                                               : (snapshot.avgPrice - snapshot.price) * std::abs(qty);
    }
    snapshot.totalPnl = snapshot.realizedPnl + snapshot.unrealizedPnl;
    snapshot.totalFees = read(QStringLiteral("stats.totalFees"));
    return snapshot;
}

// ---- execution setters ---------------------------------------------------------

void BlueprintRunDriver::updateExecutionMetadata(const std::function<void(QCborMap &top, QCborMap &execution)> &change)
{
    const std::optional<BlueprintDocument> document = m_documents.activeDocument();
    if (!document)
        return;
    QCborMap metadata = document->metadata();
    QCborMap execution = metadata.value(QStringLiteral("execution")).toMap();
    const QCborMap before = metadata;
    change(metadata, execution);
    metadata.insert(QStringLiteral("execution"), execution);
    if (metadata == before)
        return;
    const BlueprintDocument next = document->copyWith({.updatedAtMs = Clock::current().nowMs(), .metadata = metadata});
    m_files.replaceDocument(next);
    runDetached(ignoreFailure(m_files.saveDocument(next)));
}

void BlueprintRunDriver::setExecutionMarketType(const QString &marketType)
{
    const QString market = normalizeBlueprintTradeMountMarketTypeName(marketType);
    updateExecutionMetadata([&](QCborMap &top, QCborMap &execution) {
        top.insert(QStringLiteral("marketType"), market);
        execution.insert(QStringLiteral("marketType"), market);
    });
}

void BlueprintRunDriver::setExecutionContractMode(const QString &contractMode)
{
    const QString mode = contractMode.trimmed().toUpper() == u"COIN" ? QStringLiteral("COIN") : QStringLiteral("USDT");
    updateExecutionMetadata([&](QCborMap &top, QCborMap &execution) {
        top.insert(QStringLiteral("contractMode"), mode);
        execution.insert(QStringLiteral("contractMode"), mode);
        execution.insert(QStringLiteral("mode"), mode);
    });
}

void BlueprintRunDriver::setExecutionInterval(const QString &interval)
{
    const QString value = interval.trimmed();
    if (value.isEmpty())
        return;
    updateExecutionMetadata([&](QCborMap &top, QCborMap &execution) {
        top.insert(QStringLiteral("interval"), value);
        execution.insert(QStringLiteral("interval"), value);
    });
}

namespace {

std::optional<double> parseRaw(const QString &raw)
{
    bool ok = false;
    const double value = raw.trimmed().toDouble(&ok);
    return ok && std::isfinite(value) ? std::optional<double>(value) : std::nullopt;
}

} // namespace

void BlueprintRunDriver::setExecutionInitialCapitalFromRaw(const QString &raw)
{
    const std::optional<double> value = parseRaw(raw);
    if (!value || std::abs(std::clamp(*value, 10.0, 1e9) - activeExecutionInitialCapital()) <= 1e-9)
        return;
    updateExecutionMetadata([&](QCborMap &, QCborMap &execution) {
        execution.insert(QStringLiteral("initialCapital"), std::clamp(*value, 10.0, 1e9));
    });
}

void BlueprintRunDriver::setExecutionMarginFromRaw(const QString &raw)
{
    const std::optional<double> value = parseRaw(raw);
    if (!value || std::abs(std::clamp(*value, 10.0, 1e9) - activeExecutionMargin()) <= 1e-9)
        return;
    updateExecutionMetadata([&](QCborMap &, QCborMap &execution) {
        execution.insert(QStringLiteral("margin"), std::clamp(*value, 10.0, 1e9));
    });
}

void BlueprintRunDriver::setExecutionLeverageFromRaw(const QString &raw)
{
    const std::optional<double> value = parseRaw(raw);
    if (!value)
        return;
    const double leverage = std::clamp(std::round(*value), 1.0, 125.0);
    if (std::abs(leverage - activeExecutionLeverage()) <= 1e-9)
        return;
    updateExecutionMetadata(
        [&](QCborMap &, QCborMap &execution) { execution.insert(QStringLiteral("leverage"), leverage); });
}

void BlueprintRunDriver::setExecutionFeePercentFromRaw(const QString &raw)
{
    const std::optional<double> value = parseRaw(raw);
    if (!value)
        return;
    const double bps = std::clamp(*value * 100.0, 0.0, 500.0);
    if (std::abs(bps - activeExecutionFeeBps()) <= 1e-9)
        return;
    // The matcher reads the maker and taker fees before "feeBps": keep them one.
    updateExecutionMetadata([&](QCborMap &, QCborMap &execution) {
        execution.insert(QStringLiteral("feeBps"), bps);
        execution.remove(QStringLiteral("takerFeeBps"));
        execution.remove(QStringLiteral("makerFeeBps"));
    });
}

BlueprintRuntimeState BlueprintRunDriver::runtimeStateViewForBlueprint(const QString &blueprintId) const
{
    return backtestStateOf(blueprintId);
}

QString BlueprintRunDriver::backtestChartSymbolFor(const QString &blueprintId) const
{
    return text(m_backtestStates.value(blueprintId).value(QStringLiteral("backtest.primarySymbol"))).trimmed();
}

QCoro::Task<bool> BlueprintRunDriver::compileForUser(std::optional<BlueprintDocument> document, QString missingKey)
{
    if (!document) {
        m_log.append(QStringLiteral("WARN"), i18n(missingKey));
        m_log.alert(BlueprintEditorPresenter::AlertLevel::warning, i18n(missingKey));
        co_return false;
    }
    BlueprintTradeMount probe;
    probe.id = QStringLiteral("compile_check");
    const BlueprintMountRuntimeBinding binding{QStringLiteral("paper"),
                                               {},
                                               BlueprintMountBinding::resolveBlueprintInterval(*document),
                                               resolveBlueprintTradeMountMarketType(activeExecutionMarketType())};
    const BlueprintMountBinding::CompileOutcome outcome = BlueprintMountBinding::compileForMount(*document, probe,
                                                                                                 binding, m_compiler);
    if (outcome.compiled)
        co_return true;
    const QString message = i18n(QStringLiteral("blueprint_backtest_compile_failed_log"),
                                 {{QStringLiteral("name"), outcome.error}});
    m_log.append(QStringLiteral("ERROR"), message);
    m_log.alert(BlueprintEditorPresenter::AlertLevel::error, message);
    co_return false;
}

QCoro::Task<bool> BlueprintRunDriver::validateBacktestLaunchCompile()
{
    co_return co_await compileForUser(m_documents.activeDocument(), QStringLiteral("please_select_blueprint"));
}

QCoro::Task<bool> BlueprintRunDriver::validateBlueprintTradeMountCompile(QString blueprintId)
{
    co_return co_await compileForUser(m_files.blueprintById(blueprintId),
                                      QStringLiteral("blueprint_trade_mount_blueprint_missing"));
}

// ---- trade mounts ----------------------------------------------------------------

BlueprintTradeMount BlueprintRunDriver::reconcileMount(const BlueprintTradeMount &mount,
                                                       const BlueprintDocument &document) const
{
    // Parameters that still exist keep their values, new ones take theirs, others go.
    BlueprintTradeMount empty = mount;
    empty.parameterValues = {};
    QCborMap values;
    for (const QCborMap &map : BlueprintMountBinding::projectParameterMapsWithMountValues(document.metadata(), empty)) {
        const QString key = text(map.value(QStringLiteral("id")));
        values.insert(key, mount.parameterValues.contains(key) ? mount.parameterValues.value(key)
                                                               : map.value(QStringLiteral("value")));
    }
    return mount.copyWith({.blueprintHash = BlueprintMountBinding::blueprintDocumentHash(document),
                           .blueprintName = m_files.blueprintDisplayName(document),
                           .blueprintVersion = document.version(),
                           .parameterValues = values,
                           .updatedAtMs = Clock::current().nowMs()});
}

bool BlueprintRunDriver::isTradeMountRunning(const QString &mountId) const
{
    return m_runtime.isRunning(mountId);
}

QCoro::Task<> BlueprintRunDriver::markMissingBlueprint(QString mountId)
{
    co_await m_mounts.updateStatus(mountId, BlueprintTradeMountStatus::error,
                                   {.lastError = i18n(QStringLiteral("blueprint_trade_mount_blueprint_missing"))});
}

QCoro::Task<bool> BlueprintRunDriver::startTradeMount(QString mountId)
{
    const std::optional<BlueprintTradeMount> mount = co_await m_mounts.findById(mountId);
    if (!mount)
        co_return false;
    const std::optional<BlueprintDocument> document = m_files.readDocumentFromDisk(mount->blueprintId);
    if (!document) {
        co_await markMissingBlueprint(mountId);
        co_return false;
    }
    const bool started = co_await m_runtime.startMount(*document, *mount);
    const TranslationParams params{{QStringLiteral("blueprint"), mount->blueprintName},
                                   {QStringLiteral("symbol"), mount->symbol}};
    if (started)
        m_log.append(QStringLiteral("INFO"), i18n(QStringLiteral("blueprint_trade_mount_started_log"), params));
    else
        m_log.append(QStringLiteral("ERROR"), i18n(QStringLiteral("blueprint_trade_mount_start_failed_log"), params));
    co_return started;
}

QCoro::Task<> BlueprintRunDriver::stopTradeMount(QString mountId)
{
    co_await m_runtime.stopMount(mountId);
}

QCoro::Task<> BlueprintRunDriver::deleteTradeMount(QString mountId)
{
    co_await m_runtime.stopMount(mountId);
    co_await m_mounts.remove(mountId);
}

QCoro::Task<> BlueprintRunDriver::saveTradeMount(BlueprintTradeMount mount)
{
    if (const std::optional<BlueprintDocument> document = m_files.blueprintById(mount.blueprintId))
        mount = reconcileMount(mount, *document);
    co_await m_mounts.upsert(mount);
}

QCoro::Task<bool> BlueprintRunDriver::updateRunningTradeMount(BlueprintTradeMount mount)
{
    const std::optional<BlueprintDocument> document = m_files.readDocumentFromDisk(mount.blueprintId);
    if (!document) {
        co_await markMissingBlueprint(mount.id);
        co_return false;
    }
    const BlueprintTradeMount reconciled = reconcileMount(mount, *document);
    if (!co_await m_runtime.updateRunningMount(*document, reconciled))
        co_return false;
    co_await m_mounts.upsert(reconciled);
    m_log.append(QStringLiteral("INFO"), QStringLiteral("蓝图挂载参数已动态更新: ") + reconciled.blueprintName
                                             + QStringLiteral(" / ") + reconciled.symbol);
    co_return true;
}

QCoro::Task<> BlueprintRunDriver::reloadTradeMountBlueprint(QString mountId)
{
    const std::optional<BlueprintTradeMount> mount = co_await m_mounts.findById(mountId);
    if (!mount)
        co_return;
    const std::optional<BlueprintDocument> document = m_files.readDocumentFromDisk(mount->blueprintId);
    if (!document) {
        co_await markMissingBlueprint(mountId);
        co_return;
    }
    const bool wasRunning = mount->status == BlueprintTradeMountStatus::running || m_runtime.isRunning(mountId);
    const BlueprintTradeMount reconciled = reconcileMount(*mount, *document);
    co_await m_mounts.upsert(reconciled);
    if (wasRunning)
        co_await startTradeMount(mountId);
}

QCoro::Task<> BlueprintRunDriver::upgradeTradeMountBlueprintVersion(QString mountId)
{
    const std::optional<BlueprintTradeMount> mount = co_await m_mounts.findById(mountId);
    if (!mount)
        co_return;
    const std::optional<BlueprintDocument> document = m_files.readDocumentFromDisk(mount->blueprintId);
    if (!document) {
        co_await markMissingBlueprint(mountId);
        co_return;
    }
    // Never starts a mount: only its stored record follows the new version.
    co_await m_mounts.upsert(reconcileMount(*mount, *document));
}
