// The run driver's replays: history candles (cached per page), the background
// replay worker and its progress.
#include "strategy/editor/blueprint_run_driver.h"

#include "core/i18n/translation.h"
#include "core/orders/contract/trade_platform_service.h"
#include "core/storage/atomic_file.h"
#include "core/storage/config_service.h"
#include "framework/clock.h"
#include "framework/completion_event.h"
#include "framework/heap_release.h"
#include "strategy/backtest/blueprint_backtest_isolate_service.h"
#include "strategy/backtest/blueprint_backtest_replay.h"
#include "strategy/editor/blueprint_candle_page.h"
#include "strategy/editor/blueprint_document_editor.h"
#include "strategy/editor/blueprint_editor_files.h"
#include "strategy/editor/blueprint_editor_log.h"
#include "strategy/model/blueprint_json.h"
#include "strategy/mounts/blueprint_live_runtime_manager.h"
#include "strategy/mounts/blueprint_mount_binding.h"
#include "strategy/runtime/blueprint_runtime_values.h"

#include <QCborArray>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <optional>

namespace {

constexpr char kPageSuffix[] = ".candles";
constexpr char kJsonPageSuffix[] = ".json"; // the pages of earlier versions

// The run's candles as the pages bring them: those in its span, each later
// than the one before, written straight into the seed's columns. These are
// made once for the rows the span should hold (more when more come) and cut
// to the rows that came at the end.
class SpanCandles {
public:
    SpanCandles(qint64 startMs, qint64 endMs, qsizetype expected, BlueprintCandleColumns &into)
        : m_startMs(startMs), m_endMs(endMs), m_into(into)
    {
        resize(expected);
    }

    void offer(const KLineEntity &candle)
    {
        if (candle.timestamp < m_startMs || candle.timestamp > m_endMs || (m_rows > 0 && candle.timestamp <= m_lastMs))
            return;
        if (m_rows == m_into.size())
            resize(std::max<qsizetype>(2 * m_rows, BlueprintRunDriver::kCandlePage));
        m_places.write(m_rows++, candle);
        m_lastMs = candle.timestamp;
    }
    void offer(const QList<KLineEntity> &candles)
    {
        for (const KLineEntity &candle : candles)
            offer(candle);
    }
    void offer(const BlueprintCandlePage::Rows &rows)
    {
        for (qsizetype row = 0; row < rows.size(); ++row)
            offer(rows.at(row));
    }
    void finish() { m_into.resize(m_rows); }

private:
    void resize(qsizetype rows)
    {
        m_into.resize(rows);
        m_places = m_into.rows();
    }

    qint64 m_startMs;
    qint64 m_endMs;
    BlueprintCandleColumns &m_into;
    BlueprintCandleColumns::Rows m_places{};
    qsizetype m_rows = 0;
    qint64 m_lastMs = 0;
};

// Offers the page the cache keeps at `path` (the page's file in the current
// form); false when it is not there or does not read (it is then fetched
// again). A page an earlier version kept as JSON text is kept again in the
// current form at `path`, so later runs read it at once.
bool offerCachedPage(const QString &folder, const QString &stem, const QString &path, bool complete,
                     SpanCandles &inSpan)
{
    const auto bytesOf = [](const QString &path) {
        QFile in(path);
        return !path.isEmpty() && in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
    };
    const QByteArray kept = bytesOf(path);
    if (const std::optional<BlueprintCandlePage::Rows> rows = BlueprintCandlePage::rows(kept)) {
        inSpan.offer(*rows);
        return true;
    }
    // No bytes are no page: a page not cached yet costs no parse (the JSON
    // reader gives up on empty text by an exception, some 35 thousand instructions).
    const QByteArray text = bytesOf(BlueprintWorkspaceFiles::pathInside(folder, stem + QLatin1String(kJsonPageSuffix)));
    if (text.isEmpty())
        return false;
    const std::optional<QList<KLineEntity>> page = BlueprintCandlePage::decodeJson(text);
    if (!page)
        return false;
    if (complete && !page->isEmpty() && !path.isEmpty())
        AtomicFile::write(path, BlueprintCandlePage::encode(*page));
    inSpan.offer(*page);
    return true;
}

class ExchangeHistoryCandles final : public BlueprintHistoryCandleSource {
public:
    QCoro::Task<QList<KLineEntity>> fetchPage(QString symbol, QString interval, QString marketType, qint64 startMs,
                                              qint64 endMs, int limit) override
    {
        auto *exchange = ServiceLocator::instance().find<TradePlatformService>(ConfigService::builtInDataSource());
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

// The plan of a blueprint's backtest, with its parameters as the document's
// metadata gives them (a backtest runs on no mount). Runs of a blueprint
// nobody changed in between compile the same document with the same
// parameters: the thread's last plan is given again while the document and
// the texts (the issues are translated) stay the same.
BlueprintMountBinding::CompileOutcome compileForBacktest(const BlueprintDocument &document,
                                                         const BlueprintCompilerService &compiler)
{
    struct Kept {
        BlueprintDocument document;
        quint64 textsRevision = 0;
        BlueprintMountBinding::CompileOutcome outcome;
    };
    thread_local std::optional<Kept> kept;
    const quint64 revision = Translation::revision();
    if (kept && kept->textsRevision == revision && kept->document == document)
        return kept->outcome;
    const QList<QCborMap> maps = BlueprintMountBinding::projectParameterMapsWithMountValues(document.metadata(),
                                                                                            BlueprintTradeMount());
    kept = Kept{document, revision,
                BlueprintMountBinding::compileWithParameters(document, maps, document.metadata(), compiler)};
    return kept->outcome;
}

} // namespace

QString BlueprintRunDriver::candleCacheDirectory() const
{
    return QDir(QFileInfo(m_files.localDirectory()).absolutePath()).filePath(QStringLiteral("backtest_kline_cache"));
}

QCoro::Task<BlueprintCandleColumns> BlueprintRunDriver::prepareCandles(QString symbol, QString interval, QString market,
                                                                       qint64 startMs, qint64 endMs,
                                                                       BlueprintCandleColumns reused)
{
    const std::shared_ptr<bool> alive = m_alive;
    if (!m_candles)
        m_candles = std::make_shared<ExchangeHistoryCandles>();
    const std::shared_ptr<BlueprintHistoryCandleSource> source = m_candles;
    const qint64 step = BlueprintLiveRuntimeManager::intervalToMilliseconds(interval);
    const qint64 pageSpan = step * kCandlePage;
    const qint64 first = startMs - startMs % pageSpan;
    // A page that opens after the current time holds no bar yet: it is not asked for.
    const qint64 until = std::min(std::max(endMs, startMs), Clock::current().nowMs());
    const int pages = until < first ? 0 : static_cast<int>((until - first) / pageSpan + 1);
    const QString folder = candleCacheDirectory();
    QDir().mkpath(folder);
    const QString prefix = BlueprintWorkspaceFiles::sanitizeName(symbol) + QLatin1Char('_')
                           + BlueprintWorkspaceFiles::sanitizeName(interval) + QLatin1Char('_')
                           + BlueprintWorkspaceFiles::sanitizeName(market) + QLatin1Char('_');
    backtestDataProgress.set({0, pages});
    // Room for every bar of the span the pages cover, made once (or the last run's, when it fits).
    const qint64 spanFrom = std::max(startMs, first);
    const qint64 spanTo = std::min(endMs, until);
    const qsizetype expected = spanTo >= spanFrom && step > 0
                                   ? std::min<qint64>((spanTo - spanFrom) / step + 1, qint64(pages) * kCandlePage)
                                   : 0;
    BlueprintCandleColumns candles = reused.canTake(expected) ? std::move(reused) : BlueprintCandleColumns();
    reused = {};
    SpanCandles inSpan(startMs, endMs, expected, candles);
    for (int page = 0; page < pages; ++page) {
        if (m_stopRequested)
            throw BlueprintBacktestCancelledException();
        const qint64 pageStart = first + page * pageSpan;
        const qint64 pageEnd = pageStart + pageSpan - 1;
        const QString stem = prefix + QString::number(pageStart);
        const QString path = BlueprintWorkspaceFiles::pathInside(folder, stem + QLatin1String(kPageSuffix));
        // Only a page that lies wholly in the past is cached: a later bar may still come.
        const bool complete = pageEnd < Clock::current().nowMs();
        if (!offerCachedPage(folder, stem, path, complete, inSpan)) {
            auto fetching = fetchPageOrStop(source, symbol, interval, market, pageStart, pageEnd);
            const QList<KLineEntity> fetched = co_await std::move(fetching);
            if (!*alive || m_stopRequested)
                throw BlueprintBacktestCancelledException(); // nothing of a stopped run is cached
            if (complete && !path.isEmpty() && !fetched.isEmpty())
                AtomicFile::write(path, BlueprintCandlePage::encode(fetched));
            inSpan.offer(fetched);
        }
        backtestDataProgress.set({page + 1, pages});
    }
    inSpan.finish();
    co_return candles;
}

void BlueprintRunDriver::setRuntimeState(const QString &blueprintId, BlueprintRuntimeState state)
{
    // A state put in whole holds its scene as it is: no points wait beside it.
    m_heldTails.remove(blueprintId);
    m_backtestStates.insert(blueprintId, std::move(state));
    publishRuntimeState(blueprintId);
}

void BlueprintRunDriver::publishRuntimeState(const QString &blueprintId)
{
    backtestRuntimeBlueprintId.set(blueprintId);
    backtestRuntimeRevision.set(backtestRuntimeRevision() + 1);
}

void BlueprintRunDriver::mergeReplayProgress(BlueprintRuntimeState &state,
                                             const BlueprintBacktestReplayProgress &progress,
                                             QList<QCborValue> *dropped)
{
    mergeReplayState(state, progress.runtimeStateDelta, dropped);
    mergeReplayTails(state, progress.pointTails, progress.bandTails);
}

void BlueprintRunDriver::mergeReplayTails(BlueprintRuntimeState &state,
                                          const std::vector<BlueprintRuntimeChartScene::HeldPointTail> &points,
                                          const std::vector<BlueprintRuntimeChartScene::HeldBandTail> &bands)
{
    static const BlueprintRuntimeStateKey sceneKey(QStringLiteral("chart.visual.scene"));
    if ((points.empty() && bands.empty()) || !state.value(sceneKey).isMap())
        return;
    // Taken out of the state (its key keeps its place), the scene is edited in place.
    QCborValue held = state.exchange(sceneKey, QCborValue());
    QCborMap scene = held.toMap();
    held = QCborValue();
    BlueprintRuntimeChartScene::withSharedAnchors([&] {
        for (const BlueprintRuntimeChartScene::HeldPointTail &tail : points)
            BlueprintRuntimeChartScene::appendHeldPoints(scene, tail);
        for (const BlueprintRuntimeChartScene::HeldBandTail &tail : bands)
            BlueprintRuntimeChartScene::applyBandTail(scene, tail);
    });
    state.insert(sceneKey, scene);
}

BlueprintRuntimeState BlueprintRunDriver::backtestStateOf(const QString &blueprintId) const
{
    const auto waiting = m_heldTails.find(blueprintId);
    if (waiting == m_heldTails.end())
        return m_backtestStates.value(blueprintId);
    const BlueprintRuntimeChartScene::HeldTails tails = std::move(*waiting);
    m_heldTails.erase(waiting);
    // Taken out while the points go in: held once, the scene's lists grow in place.
    BlueprintRuntimeState state = m_backtestStates.take(blueprintId);
    mergeReplayTails(state, tails.points, tails.bands);
    m_backtestStates.insert(blueprintId, state);
    return state;
}

void BlueprintRunDriver::holdTails(const QString &blueprintId,
                                   std::vector<BlueprintRuntimeChartScene::HeldPointTail> points,
                                   const std::vector<BlueprintRuntimeChartScene::HeldBandTail> &bands)
{
    if (points.empty() && bands.empty())
        return;
    BlueprintRuntimeChartScene::HeldTails &held = m_heldTails[blueprintId];
    // A band's change joins its node's waiting one: what they leave of the band is at most a list's worth.
    for (const BlueprintRuntimeChartScene::HeldBandTail &tail : bands) {
        const auto kept = std::find_if(held.bands.begin(), held.bands.end(), [&](const auto &waiting) {
            return waiting.nodeId == tail.nodeId && waiting.layerId == tail.layerId;
        });
        if (kept != held.bands.end())
            BlueprintRuntimeChartScene::joinBandTails(*kept, tail);
        else
            held.bands.push_back(tail);
    }
    std::vector<BlueprintRuntimeChartScene::HeldPointTail> &waiting = held.points;
    for (BlueprintRuntimeChartScene::HeldPointTail &tail : points) {
        // A node's points of one colour join its newest waiting ones, no more than a list's worth kept standing.
        const auto newest = std::find_if(waiting.rbegin(), waiting.rend(), [&](const auto &kept) {
            return kept.nodeId == tail.nodeId && kept.layerId == tail.layerId;
        });
        if (newest != waiting.rend() && newest->prototype == tail.prototype) {
            newest->points.insert(newest->points.end(), tail.points.begin(), tail.points.end());
            if (qsizetype(newest->points.size()) >= 2 * BlueprintRuntimeChartScene::kPointCap)
                BlueprintRuntimeChartScene::dropPointsBeyond(newest->points, BlueprintRuntimeChartScene::kPointCap);
        } else {
            waiting.push_back(std::move(tail));
        }
    }
}

QCoro::Task<QList<KLineEntity>> BlueprintRunDriver::fetchPageOrStop(
    std::shared_ptr<BlueprintHistoryCandleSource> source, QString symbol, QString interval, QString market,
    qint64 startMs, qint64 endMs)
{
    // The page request runs on its own; a stop wakes this wait at once and
    // whatever the request brings later is dropped.
    struct Outcome {
        CompletionEvent done;
        QList<KLineEntity> candles;
        std::exception_ptr failure;
    };
    const auto outcome = std::make_shared<Outcome>();
    const std::shared_ptr<CompletionEvent> wake = std::make_shared<CompletionEvent>();
    m_stopWake = wake;
    [](std::shared_ptr<BlueprintHistoryCandleSource> from, QString sym, QString iv, QString mk, qint64 start,
       qint64 end, std::shared_ptr<Outcome> into, std::shared_ptr<CompletionEvent> wakeUp) -> QCoro::Task<> {
        try {
            into->candles = co_await from->fetchPage(sym, iv, mk, start, end, kCandlePage);
        } catch (...) {
            into->failure = std::current_exception();
        }
        into->done.complete();
        wakeUp->complete();
    }(std::move(source), symbol, interval, market, startMs, endMs, outcome, wake);
    co_await *wake;
    if (m_stopWake == wake)
        m_stopWake.reset();
    if (!outcome->done.isComplete() || m_stopRequested)
        throw BlueprintBacktestCancelledException();
    if (outcome->failure)
        std::rethrow_exception(outcome->failure);
    co_return std::move(outcome->candles);
}

namespace {

const QStringList &sceneListKeys()
{
    static const QStringList keys = {QStringLiteral("spans"), QStringLiteral("points"), QStringLiteral("levels"),
                                     QStringLiteral("lines"), QStringLiteral("boxes"),  QStringLiteral("bars"),
                                     QStringLiteral("rows"),  QStringLiteral("items")};
    return keys;
}

QString idOf(const QCborValue &value)
{
    return BlueprintJson::text(value.toMap().value(QStringLiteral("id")));
}

QCborMap withoutPatchMarks(QCborMap map)
{
    for (const char *key : {"replace", "__listLimits", "__replaceLists", "__sent"})
        map.remove(QLatin1String(key));
    return map;
}

// The value under the key, taken out of the map: the key keeps its place
// (holding null until written back), so a map held once leaves the value
// held once too, and editing it copies nothing.
QCborValue takeValue(QCborMap &map, const QString &key)
{
    const auto found = map.find(key);
    if (found == map.end())
        return QCborValue(QCborValue::Undefined);
    QCborValue value = found.value();
    found.value() = QCborValue();
    return value;
}

QCborArray takeList(QCborMap &map, const QString &key)
{
    QCborValue value = takeValue(map, key);
    if (!value.isArray())
        return {};
    QCborArray list = value.toArray();
    value = QCborValue();
    return list;
}

QCborMap takeEntry(QCborArray &list, qsizetype position)
{
    QCborMap entry = list.at(position).toMap();
    list[position] = QCborValue();
    return entry;
}

// The key's value set to `value`; with `dropped`, a list or map it held goes there instead of being freed here.
void replaceValue(QCborMap &map, const QString &key, const QCborValue &value, QList<QCborValue> *dropped)
{
    if (!dropped) {
        map.insert(key, value);
        return;
    }
    const auto found = map.find(key);
    if (found == map.end()) {
        map.insert(key, value);
        return;
    }
    if (found.value().isArray() || found.value().isMap())
        dropped->append(found.value());
    found.value() = value;
}

// One node of a scene patch onto the node the receiver holds, in place: list
// tails are appended (kept to the sender's limit), marked lists and meta keys
// replaced. (The maps and lists of this Qt have no moves: one passed on by
// value stays shared with the caller's, and the first edit copies it whole.)
// With `dropped`, what falls off a list or is replaced whole goes there
// instead of being freed here.
void patchNode(QCborMap &node, const QCborMap &entry, QList<QCborValue> *dropped)
{
    if (entry.value(QStringLiteral("replace")).isTrue()) {
        if (dropped && !node.isEmpty())
            dropped->append(node);
        node = withoutPatchMarks(entry);
        return;
    }
    const QCborMap limits = entry.value(QStringLiteral("__listLimits")).toMap();
    const QCborArray replaced = entry.value(QStringLiteral("__replaceLists")).toArray();
    for (auto it = entry.cbegin(); it != entry.cend(); ++it) {
        const QString key = it.key().toString();
        if (key.startsWith(QLatin1String("__")) || key == u"replace")
            continue;
        if (!sceneListKeys().contains(key) || !it.value().isArray()) {
            replaceValue(node, key, it.value(), dropped);
            continue;
        }
        const qint64 limit = limits.value(key).toInteger(0);
        if (limit <= 0 || replaced.contains(QCborValue(key))) {
            replaceValue(node, key, it.value(), dropped);
            continue;
        }
        QCborArray list = takeList(node, key);
        const QCborArray tail = it.value().toArray();
        // Edited in place: the items that fall off go from the head (its
        // storage opens there, so nothing after them moves) and the new ones
        // are appended; the items kept are neither copied nor made again.
        const qsizetype over = std::max<qsizetype>(0, list.size() + tail.size() - qsizetype(limit));
        const qsizetype overHeld = std::min(over, list.size());
        for (qsizetype i = 0; i < overHeld; ++i) {
            if (dropped)
                dropped->append(list.takeAt(0));
            else
                list.removeFirst();
        }
        for (qsizetype i = over - overHeld; i < tail.size(); ++i)
            list.append(tail.at(i));
        node.insert(key, list);
    }
}

// The patch onto the scene the receiver holds, in place. Each level is taken
// out of the one above while it is edited, so a scene held once grows its
// lists in place instead of copying them every message. With `dropped`, the
// nodes and layers dropped go there instead of being freed here.
void patchScene(QCborMap &scene, const QCborMap &patch, QList<QCborValue> *dropped)
{
    const auto drop = [dropped](QCborArray &list, qsizetype at) {
        if (dropped)
            dropped->append(list.takeAt(at));
        else
            list.removeAt(at);
    };
    QCborArray layers = takeList(scene, QStringLiteral("layers"));
    for (const QCborValue &layerEntryValue : patch.value(QStringLiteral("layers")).toArray()) {
        const QCborMap layerEntry = layerEntryValue.toMap();
        const QString layerId = idOf(layerEntry);
        qsizetype at = -1;
        for (qsizetype i = 0; i < layers.size(); ++i)
            if (idOf(layers.at(i)) == layerId)
                at = i;
        if (layerEntry.value(QStringLiteral("replace")).isTrue()) {
            const QCborMap layer = layerEntry.value(QStringLiteral("layer")).toMap();
            if (at < 0)
                layers.append(layer);
            else
                layers[at] = layer;
            continue;
        }
        QCborMap layer = at < 0 ? QCborMap{{QStringLiteral("id"), layerId}} : takeEntry(layers, at);
        QCborArray nodes = takeList(layer, QStringLiteral("nodes"));
        // Nodes the run's scene dropped (a capped layer's oldest) go here too.
        QSet<QString> removed;
        for (const QCborValue &id : layerEntry.value(QStringLiteral("removed")).toArray())
            removed.insert(BlueprintJson::text(id));
        if (!removed.isEmpty())
            for (qsizetype i = nodes.size() - 1; i >= 0; --i)
                if (removed.contains(idOf(nodes.at(i))))
                    drop(nodes, i);
        const QCborArray nodeEntries = layerEntry.value(QStringLiteral("nodes")).toArray();
        // Where each id stands (the last of equals), read once: a layer of
        // many order plots is not walked again for every node patched.
        QHash<QString, qsizetype> positions;
        if (!nodeEntries.isEmpty())
            for (qsizetype i = 0; i < nodes.size(); ++i)
                positions.insert(idOf(nodes.at(i)), i);
        for (const QCborValue &nodeEntryValue : nodeEntries) {
            const QCborMap nodeEntry = nodeEntryValue.toMap();
            const QString nodeId = idOf(nodeEntry);
            const qsizetype nodeAt = positions.value(nodeId, -1);
            if (nodeAt < 0) {
                positions.insert(nodeId, nodes.size());
                QCborMap node;
                patchNode(node, nodeEntry, dropped);
                nodes.append(node);
            } else {
                QCborMap node = takeEntry(nodes, nodeAt);
                patchNode(node, nodeEntry, dropped);
                nodes[nodeAt] = node;
            }
        }
        layer.insert(QStringLiteral("nodes"), nodes);
        if (at < 0)
            layers.append(layer);
        else
            layers[at] = layer;
    }
    // Layers the run's scene dropped with their last node go here too.
    for (const QCborValue &removed : patch.value(QStringLiteral("removedLayers")).toArray())
        for (qsizetype i = layers.size() - 1; i >= 0; --i)
            if (idOf(layers.at(i)) == BlueprintJson::text(removed))
                drop(layers, i);
    scene.insert(QStringLiteral("layers"), layers);
}

double numberOf(const QCborValue &value)
{
    if (value.isInteger() || value.isDouble())
        return value.toDouble();
    bool ok = false;
    const double parsed = BlueprintJson::text(value).trimmed().toDouble(&ok);
    return ok && std::isfinite(parsed) ? parsed : 0.0;
}

double numberIn(const BlueprintRuntimeState &state, const BlueprintRuntimeStateKey &key)
{
    return numberOf(state.value(key));
}

double numberIn(const QCborMap &map, const QString &key)
{
    return numberOf(map.value(key));
}

// The state's statistics, positions and variables, each keyed by what
// follows its prefix, in the state's order: one walk over the keys for the
// three (every progress message with a result takes them), a key's first
// letter telling most keys apart before its prefix is compared.
struct FrameEntries {
    QCborMap stats, positions, variables;
};

FrameEntries frameEntries(const BlueprintRuntimeState &state)
{
    static constexpr QLatin1StringView kStats("stats."), kPosition("position."), kVariable("var.");
    FrameEntries entries;
    for (const QString &key : state.keys()) {
        if (key.isEmpty())
            continue;
        const auto take = [&](QCborMap &into, QLatin1StringView prefix) {
            if (key.startsWith(prefix))
                into.insert(key.mid(prefix.size()), state.value(key));
        };
        switch (key.front().unicode()) {
        case 's':
            take(entries.stats, kStats);
            break;
        case 'p':
            take(entries.positions, kPosition);
            break;
        case 'v':
            take(entries.variables, kVariable);
            break;
        default:
            break;
        }
    }
    return entries;
}

// The close at the index, none outside the series. The numbers kept beside
// the series are read when the state keeps them: its list may be unmade.
QCborValue closeAt(const BlueprintRuntimeState &state, const QString &key, qint64 index)
{
    if (const auto kept = BlueprintRuntimeValues::keptNumbers(state, key); kept && kept->exact)
        return index >= 0 && index < kept->values.size() ? QCborValue(kept->values.at(index)) : QCborValue();
    const QCborArray closes = state.value(key).toArray();
    return index >= 0 && index < closes.size() ? closes.at(index) : QCborValue();
}

// What a debug frame keeps of the state: small, without the candle series.
// The frames of one progress message see the same state, so it is read
// once for them all and each frame puts in its own bar and time.
QCborMap compactFrameSnapshot(const BlueprintRuntimeState &state)
{
    const QString symbol = BlueprintJson::text(state.value(QStringLiteral("backtest.primarySymbol")));
    const qint64 index = state.value(QStringLiteral("backtest.index")).toInteger(-1);
    const QCborMap scene = state.value(QStringLiteral("chart.visual.scene")).toMap();
    FrameEntries entries = frameEntries(state);
    return {{QStringLiteral("barIndex"), index},
            {QStringLiteral("timeMs"), QCborValue()},
            {QStringLiteral("primarySymbol"), symbol},
            {QStringLiteral("currentPrice"), closeAt(state, QStringLiteral("backtest.close.") + symbol, index)},
            {QStringLiteral("stats"), std::move(entries.stats)},
            {QStringLiteral("chart"),
             QCborMap{{QStringLiteral("layers"), scene.value(QStringLiteral("layers")).toArray().size()}}},
            {QStringLiteral("positions"), std::move(entries.positions)},
            {QStringLiteral("variables"), std::move(entries.variables)}};
}

// The result's fills into the records, newest first: an opening fill adds a
// record, a closing one settles the symbol's newest open record.
void appendOrderFills(QList<BlueprintOrderRecord> &records, double balance, const BlueprintRuntimeExecuteResult &result)
{
    for (const BlueprintRuntimeOrderIntent &intent : result.orderIntents) {
        if (!intent.status.startsWith(QLatin1String("FILLED")))
            continue;
        const QString symbol = intent.symbol.trimmed().toUpper();
        const QCborMap &extra = intent.extra;
        // A close also carries the position's entry ("openPrice" is its average).
        const bool closing = intent.orderType.trimmed().toLower() == u"close_position"
                             || (extra.contains(QStringLiteral("closeTimeMs"))
                                 && !extra.contains(QStringLiteral("openTimeMs")));
        if (closing) {
            // A close settles the newest open record of the symbol.
            auto open = std::find_if(records.begin(), records.end(), [&](const BlueprintOrderRecord &record) {
                return record.symbol == symbol && record.closeTimeMs < 1;
            });
            if (open == records.end()) {
                BlueprintOrderRecord orphan;
                orphan.timeMs = result.timeMs;
                orphan.symbol = symbol;
                orphan.side = intent.side.trimmed().toUpper();
                orphan.quantity = intent.qty;
                orphan.price = intent.fillPrice;
                orphan.openPrice = numberIn(extra, QStringLiteral("openPrice"));
                orphan.openAmount = std::abs(intent.qty) * orphan.openPrice;
                orphan.timeMs = extra.value(QStringLiteral("positionOpenTimeMs")).toInteger(result.timeMs);
                records.prepend(orphan);
                open = records.begin();
            }
            open->closePrice = numberIn(extra, QStringLiteral("closePrice"));
            if (!(open->closePrice > 0))
                open->closePrice = intent.fillPrice;
            open->closeTimeMs = extra.value(QStringLiteral("closeTimeMs")).toInteger(result.timeMs);
            open->profit += intent.realizedPnl;
            open->fee += intent.fee;
            open->balance = balance;
            open->remark = intent.reason;
            continue;
        }
        BlueprintOrderRecord record;
        record.timeMs = extra.value(QStringLiteral("openTimeMs")).toInteger(result.timeMs);
        record.symbol = symbol;
        record.side = intent.side.trimmed().toUpper();
        record.quantity = intent.qty;
        record.price = intent.fillPrice;
        // The fill's own price and size stand in when the matcher's extras do not read as numbers.
        record.openPrice = numberIn(extra, QStringLiteral("openPrice"));
        if (!(record.openPrice > 0))
            record.openPrice = intent.fillPrice;
        record.openAmount = numberIn(extra, QStringLiteral("openAmount"));
        if (!(record.openAmount > 0))
            record.openAmount = std::abs(intent.qty) * record.openPrice;
        record.profit = intent.realizedPnl;
        record.fee = intent.fee;
        record.balance = balance;
        record.remark = intent.reason;
        records.prepend(record);
    }
}

} // namespace

namespace {

// Whether the patch edits a layer any of the tails' nodes stand in.
bool patchTouches(const QCborMap &patch, const BlueprintRuntimeChartScene::HeldTails &tails)
{
    if (patch.isEmpty())
        return false;
    const auto named = [&](const QCborValue &id) {
        const auto ofLayer = [&](const auto &tail) { return id == QCborValue(tail.layerId); };
        return std::any_of(tails.points.begin(), tails.points.end(), ofLayer)
               || std::any_of(tails.bands.begin(), tails.bands.end(), ofLayer);
    };
    for (const QCborValue &layer : patch.value(QStringLiteral("layers")).toArray())
        if (named(layer.toMap().value(QStringLiteral("id"))))
            return true;
    for (const QCborValue &id : patch.value(QStringLiteral("removedLayers")).toArray())
        if (named(id))
            return true;
    return false;
}

// What the fold does with a key of a progress message's state, and the key
// as the state takes it (hashed once, its place among the state's keys kept).
struct DeltaKey {
    enum class Kind { scene, scenePatch, merged, ignored };
    QCborValue text;
    BlueprintRuntimeStateKey key;
    Kind kind = Kind::ignored;
};

DeltaKey deltaKeyOf(const QCborValue &text)
{
    const QString key = text.toString();
    DeltaKey::Kind kind = DeltaKey::Kind::ignored;
    if (key == u"chart.visual.scene")
        kind = DeltaKey::Kind::scene;
    else if (key == u"chart.visual.scene.patch")
        kind = DeltaKey::Kind::scenePatch;
    else if (key.startsWith(QLatin1String("stats.")) || key.startsWith(QLatin1String("position.")))
        kind = DeltaKey::Kind::merged;
    // The text is held as a value of its own: the key read from a message
    // points into that message and would keep it, scene and all, alive.
    return {QCborValue(key),
            kind == DeltaKey::Kind::scenePatch ? BlueprintRuntimeStateKey(QStringLiteral("chart.visual.scene"))
                                               : BlueprintRuntimeStateKey(key),
            kind};
}

// The keys of the messages folded last on this thread, by their place in the
// message: a run's messages hold the same keys in the same order, so a key
// is told by comparing it with the one at its place instead of reading it
// out as text each time.
const DeltaKey &deltaKeyAt(qsizetype place, const QCborValue &text)
{
    thread_local std::vector<DeltaKey> keys;
    if (place >= qsizetype(keys.size()))
        keys.resize(size_t(place) + 1);
    DeltaKey &known = keys[size_t(place)];
    if (!(known.text == text))
        known = deltaKeyOf(text);
    return known;
}

} // namespace

void BlueprintRunDriver::mergeReplayState(BlueprintRuntimeState &state, const QCborMap &delta,
                                          QList<QCborValue> *dropped)
{
    qsizetype place = 0;
    for (auto it = delta.cbegin(); it != delta.cend(); ++it, ++place) {
        const DeltaKey &key = deltaKeyAt(place, it.key());
        switch (key.kind) {
        case DeltaKey::Kind::scene:
            state.insert(key.key, it.value());
            break;
        case DeltaKey::Kind::scenePatch: {
            // Taken out of the state (its key keeps its place), the scene is patched in place.
            QCborValue held = state.exchange(key.key, QCborValue());
            QCborMap scene = held.toMap();
            held = QCborValue();
            patchScene(scene, it.value().toMap(), dropped);
            state.insert(key.key, scene);
            break;
        }
        case DeltaKey::Kind::merged:
            it.value().isNull() ? state.remove(key.key) : state.insert(key.key, it.value());
            break;
        case DeltaKey::Kind::ignored:
            break;
        }
    }
}

void BlueprintRunDriver::recordOrderFills(const BlueprintRuntimeState &state,
                                          const QList<BlueprintRuntimeExecuteResult> &results)
{
    const bool filled = std::any_of(results.begin(), results.end(), [](const BlueprintRuntimeExecuteResult &result) {
        return std::any_of(result.orderIntents.begin(), result.orderIntents.end(),
                           [](const BlueprintRuntimeOrderIntent &intent) {
                               return intent.status.startsWith(QLatin1String("FILLED"));
                           });
    });
    if (!filled)
        return;
    // In place: copying the records for every fill made a long run's cost grow with its trades.
    const double balance = numberIn(state, QStringLiteral("stats.marginBalance"));
    backtestOrderRecords.mutate([&](QList<BlueprintOrderRecord> &records) {
        for (const BlueprintRuntimeExecuteResult &result : results)
            appendOrderFills(records, balance, result);
    });
}

void BlueprintRunDriver::publishSummary(const BlueprintRuntimeState &state)
{
    // Prepared once: every progress message reads them.
    static const BlueprintRuntimeStateKey winTrades(QStringLiteral("stats.winTrades"));
    static const BlueprintRuntimeStateKey lossTrades(QStringLiteral("stats.lossTrades"));
    static const BlueprintRuntimeStateKey equity(QStringLiteral("stats.equity"));
    static const BlueprintRuntimeStateKey equityBase(QStringLiteral("stats.equityBase"));
    static const BlueprintRuntimeStateKey maxDrawdownPct(QStringLiteral("stats.maxDrawdownPct"));
    static const BlueprintRuntimeStateKey totalFees(QStringLiteral("stats.totalFees"));
    const double wins = numberIn(state, winTrades);
    const double losses = numberIn(state, lossTrades);
    BlueprintBacktestSummary summary;
    summary.pnl = numberIn(state, equity) - numberIn(state, equityBase);
    summary.maxDrawdownPct = numberIn(state, maxDrawdownPct);
    summary.closedTrades = static_cast<int>(wins + losses);
    summary.winRatePct = wins + losses > 0 ? wins / (wins + losses) * 100.0 : 0.0;
    summary.totalFees = numberIn(state, totalFees);
    backtestSummary.set(summary);
}

void BlueprintRunDriver::applyReplayProgress(const QString &blueprintId,
                                             const BlueprintBacktestReplayProgress &progress)
{
    // The points waiting beside the scene go in before a patch of their layers, and go with a whole scene.
    if (const auto waiting = m_heldTails.constFind(blueprintId); waiting != m_heldTails.cend()) {
        if (progress.runtimeStateDelta.contains(QLatin1StringView("chart.visual.scene")))
            m_heldTails.erase(waiting);
        else if (patchTouches(progress.runtimeStateDelta.value(QLatin1StringView("chart.visual.scene.patch")).toMap(),
                              *waiting))
            backtestStateOf(blueprintId);
    }
    // Taken out while the delta goes in: held once, the state and its scene are edited in place.
    BlueprintRuntimeState state = m_backtestStates.take(blueprintId);
    // What the fold drops was made on the worker's thread and goes back there to be freed.
    QList<QCborValue> dropped;
    mergeReplayState(state, progress.runtimeStateDelta, progress.leftovers ? &dropped : nullptr);
    state.insert(QStringLiteral("backtest.index"), progress.processedBars - 1);
    m_backtestStates.insert(blueprintId, state);
    recordOrderFills(state, progress.results);
    QList<BlueprintBacktestDebugFrame> &frames = m_debugFrames[blueprintId];
    // A frame the cap drops holds what the worker made (its traces, intents,
    // diagnostics and tables): that goes back too. Its snapshot was made here.
    QList<BlueprintRuntimeExecuteResult> droppedResults;
    const auto dropFrame = [&](BlueprintBacktestDebugFrame &&old) {
        if (!progress.leftovers)
            return;
        BlueprintRuntimeExecuteResult &parts = droppedResults.emplace_back();
        parts.nodeTraces = std::move(old.nodeTraces);
        parts.orderIntents = std::move(old.orderIntents);
        parts.diagnostics = std::move(old.diagnostics);
        if (!old.sceneTables.isEmpty())
            dropped.append(std::move(old.sceneTables));
    };
    std::optional<QCborMap> snapshot;
    for (qsizetype i = 0; i < progress.results.size(); ++i) {
        const BlueprintRuntimeExecuteResult &result = progress.results.at(i);
        if (result.nodeTraces.isEmpty() && result.orderIntents.isEmpty() && result.diagnostics.isEmpty())
            continue;
        if (!snapshot)
            snapshot = compactFrameSnapshot(state);
        BlueprintBacktestDebugFrame frame{result.timeMs,
                                          result.barIndex,
                                          result.nodeTraces,
                                          result.orderIntents,
                                          result.diagnostics,
                                          *snapshot,
                                          progress.sceneTables.value(i)};
        frame.runtimeSnapshot.insert(QStringLiteral("timeMs"), result.timeMs);
        frame.runtimeSnapshot.insert(QStringLiteral("barIndex"), result.barIndex);
        if (!frames.isEmpty() && frames.last().backtestIndex == frame.backtestIndex
            && frames.last().timeMs == frame.timeMs)
            dropFrame(std::exchange(frames.last(), std::move(frame)));
        else
            frames.append(std::move(frame));
        while (frames.size() > kMaxDebugFrames)
            dropFrame(frames.takeFirst());
    }
    if (progress.leftovers) {
        progress.leftovers->hand(std::move(dropped));
        progress.leftovers->hand(std::move(droppedResults));
        // The message's own results go with the last of their holders: the worker, unless a frame keeps them.
        progress.leftovers->hand(QList(progress.results));
    }
    holdTails(blueprintId, progress.pointTails, progress.bandTails);
    publishSummary(state);
    backtestStatusText.set(
        i18n(QStringLiteral("blueprint_visualizing_replay_progress"),
             {{QStringLiteral("processed"), QString::number(progress.processedBars)},
              {QStringLiteral("total"), QString::number(progress.totalBars)},
              {QStringLiteral("percent"),
               QString::number(progress.totalBars ? progress.processedBars * 100 / progress.totalBars : 0)}}));
    // Let go of first: a reader told of the state writes the waiting points into the one held in the map.
    state = BlueprintRuntimeState();
    publishRuntimeState(blueprintId);
}

QCoro::Task<> BlueprintRunDriver::runBacktestReplay(QString symbol, qint64 startMs, qint64 endMs,
                                                    BlueprintReplayOptions options)
{
    if (backtestReplayRunning() || debugReplayRunning()) {
        m_log.append(QStringLiteral("WARN"),
                     i18n(QStringLiteral("blueprint_running_task_retry_later_log"),
                          {{QStringLiteral("stage"), i18n(QStringLiteral("backtest_running_label"))}}));
        co_return;
    }
    const std::optional<BlueprintDocument> document = m_documents.activeDocument();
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
    backtestOrderRecords.set({});
    backtestSummary.set({});
    dropOwedScene();
    // The last run's state goes before this run's candles come: two histories
    // are never held at once, nor the memory a long one took. That memory is
    // handed back once this run's candles are in: they take what they can of
    // it first, instead of faulting in new pages.
    bool releaseLastRun = false;
    BlueprintCandleColumns lastCandles = std::exchange(m_lastCandles, {});
    if (m_backtestStates.contains(blueprintId)) {
        const qint64 lastBars =
            m_backtestStates.value(blueprintId).value(QStringLiteral("backtest.index")).toInteger(-1) + 1;
        setRuntimeState(blueprintId, {});
        releaseLastRun = lastBars >= BlueprintBacktestReplay::kBarsWorthReleasing;
    }
    mapLargeBlocksApart();
    QString failure;
    bool dataUnavailable = false;
    try {
        const BlueprintMountBinding::CompileOutcome compiled = compileForBacktest(*document, m_compiler);
        if (!compiled.compiled)
            throw std::runtime_error(compiled.error.toStdString());
        const QString normalized = symbol.trimmed().toUpper();
        BlueprintCandleColumns candles;
        try {
            auto preparing = prepareCandles(normalized, activeExecutionInterval(), activeExecutionMarketType(), startMs,
                                            endMs, std::exchange(lastCandles, {}));
            candles = co_await std::move(preparing);
        } catch (const BlueprintBacktestCancelledException &) {
            throw;
        } catch (const std::exception &error) {
            // A page that failed to come (an error status, a lost connection)
            // leaves the history short: no run over part of it.
            m_log.append(QStringLiteral("ERROR"), QString::fromUtf8(error.what()));
            candles = {};
        }
        if (!*alive)
            co_return;
        if (std::exchange(releaseLastRun, false))
            releaseFreedHeap();
        if (candles.isEmpty()) {
            dataUnavailable = true;
        } else {
            // The seed holds the candles from here on (shared, not copied).
            m_lastCandles = candles;
            BlueprintRuntimeState seed = prepareBacktestData(normalized, {{normalized, std::exchange(candles, {})}});
            seed.insert(QStringLiteral("backtest.index"), 0);
            BlueprintBacktestReplayRequest request;
            request.compiled = *compiled.compiled;
            // The bar times are the seed's own time column (shared, not copied).
            request.timeline = BlueprintRuntimeValues::stateIntSeries(seed,
                                                                      QStringLiteral("backtest.time.") + normalized);
            // Handed over as it is: the worker reads the series' numbers kept beside them.
            request.seedState = seed;
            setRuntimeState(blueprintId, std::move(seed));
            request.replayBars = request.timeline.size();
            request.emitProgress = true;
            request.progressChunkBars = std::max<qint64>(1, request.replayBars / 100);
            request.enableDebugTrace = options.debugTrace;
            request.enableReplayControl = true;
            request.chartWatching = options.debugReplay || m_backtestChartWatching;
            // What a chart shown after the run would need to build the scene it missed.
            BlueprintBacktestReplayRequest sceneRequest = request;
            if (!m_replayWorker)
                m_replayWorker = std::make_unique<BlueprintBacktestIsolateService>();
            auto replaying = m_replayWorker->runReplay(std::move(request),
                                                       [this,
                                                        blueprintId](const BlueprintBacktestReplayProgress &progress) {
                                                           applyReplayProgress(blueprintId, progress);
                                                       });
            const BlueprintBacktestReplayResponse response = co_await std::move(replaying);
            if (!*alive)
                co_return;
            // The final state carries what the replay changed; the seeded series stay.
            BlueprintRuntimeState finalState = backtestStateOf(blueprintId);
            mergeReplayState(finalState, response.finalRuntimeState);
            recordOrderFills(finalState, response.results);
            publishSummary(finalState);
            setRuntimeState(blueprintId, finalState);
            if (response.sceneMissing) {
                m_owedScene = OwedScene{blueprintId, std::move(sceneRequest)};
                // A chart that came back as the last bars ran gets it now.
                if (m_backtestChartWatching)
                    co_await showBacktestScene(blueprintId);
            }
        }
    } catch (const BlueprintBacktestCancelledException &) {
        // a stop ends the run quietly
    } catch (const std::exception &error) {
        failure = QString::fromUtf8(error.what());
    }
    if (!*alive)
        co_return;
    if (releaseLastRun) { // a run that ended before its candles came
        lastCandles = {};
        releaseFreedHeap();
    }
    // The worker ends a run without waiting for the caller, so a pause can
    // come in after its last bar, or during a download that found nothing:
    // no run takes it, and the next one must not start held by it.
    if (m_replayWorker)
        m_replayWorker->forgetIdleControl();
    if (backtestReplayPaused() && backtestStatusText() == i18n(QStringLiteral("replay_paused_label")))
        backtestStatusText.set(std::exchange(m_statusBeforePause, QString()));
    running.set(false);
    backtestReplayPaused.set(false);
    if (dataUnavailable)
        throw BlueprintReplayDataUnavailableException(i18n(QStringLiteral("blueprint_backtest_data_insufficient")));
    if (!failure.isEmpty()) {
        m_log.append(QStringLiteral("ERROR"), failure);
        m_log.alert(BlueprintEditorPresenter::AlertLevel::error, failure);
    }
}

QCoro::Task<> BlueprintRunDriver::showBacktestScene(QString blueprintId)
{
    if (!backtestSceneOwed(blueprintId))
        co_return;
    BlueprintBacktestReplayRequest request = std::exchange(m_owedScene, std::nullopt)->request;
    // The run's bars once more with the scene, which comes whole with the
    // one message after the last bar, as a watching chart's first one would.
    request.chartWatching = true;
    request.progressChunkBars = std::max<qint64>(1, request.replayBars);
    request.enableReplayControl = false;
    request.progressFrameDelayMs = 0;
    const std::shared_ptr<bool> alive = m_alive;
    const quint64 generation = m_sceneGeneration;
    if (!m_sceneWorker)
        m_sceneWorker = std::make_unique<BlueprintBacktestIsolateService>();
    try {
        const auto built = std::make_shared<BlueprintRuntimeState>();
        auto building = m_sceneWorker->runReplay(std::move(request),
                                                 [built](const BlueprintBacktestReplayProgress &progress) {
                                                     mergeReplayProgress(*built, progress);
                                                 });
        const BlueprintBacktestReplayResponse response = co_await std::move(building);
        if (!*alive || generation != m_sceneGeneration || !m_backtestStates.contains(blueprintId))
            co_return;
        mergeReplayState(*built, response.finalRuntimeState);
        const QString sceneKey = QStringLiteral("chart.visual.scene");
        BlueprintRuntimeState state = backtestStateOf(blueprintId);
        if (built->contains(sceneKey))
            state.insert(sceneKey, built->value(sceneKey));
        setRuntimeState(blueprintId, std::move(state));
    } catch (const BlueprintBacktestCancelledException &) {
        // a new run or session took its place
    } catch (const std::exception &error) {
        if (*alive)
            m_log.append(QStringLiteral("ERROR"), QString::fromUtf8(error.what()));
    }
}

void BlueprintRunDriver::dropOwedScene()
{
    ++m_sceneGeneration;
    m_owedScene.reset();
    if (m_sceneWorker)
        m_sceneWorker->cancelReplay();
}

void BlueprintRunDriver::pauseBacktestReplayRuntime()
{
    if (!backtestReplayRunning() || backtestReplayPaused())
        return;
    backtestReplayPaused.set(true);
    m_statusBeforePause = backtestStatusText();
    backtestStatusText.set(i18n(QStringLiteral("replay_paused_label")));
    if (m_replayWorker)
        m_replayWorker->pauseReplay();
}

void BlueprintRunDriver::setBacktestChartWatching(bool watching)
{
    if (m_backtestChartWatching == watching)
        return;
    m_backtestChartWatching = watching;
    if (m_replayWorker && backtestReplayRunning())
        m_replayWorker->setChartWatching(watching);
}

void BlueprintRunDriver::resumeBacktestReplayRuntime()
{
    if (!backtestReplayRunning() || !backtestReplayPaused())
        return;
    backtestReplayPaused.set(false);
    backtestStatusText.set(m_statusBeforePause.isEmpty() ? i18n(QStringLiteral("blueprint_visualizing_replay"))
                                                         : std::exchange(m_statusBeforePause, QString()));
    if (m_replayWorker)
        m_replayWorker->resumeReplay();
}

QCoro::Task<> BlueprintRunDriver::stopToolbarExecution()
{
    const bool sessionActive = m_documents.runtimeSession.isActive();
    if (sessionActive) {
        m_documents.runtimeSession.stopSession();
        m_log.append(QStringLiteral("INFO"), i18n(QStringLiteral("runtime_session_stopped")));
    }
    if (!backtestReplayRunning() && !debugReplayRunning()) {
        if (!sessionActive)
            m_log.append(QStringLiteral("INFO"), i18n(QStringLiteral("no_stoppable_execution_task")));
        co_return;
    }
    backtestReplayPaused.set(false);
    backtestStatusText.set(i18n(QStringLiteral("stopping_backtest")));
    m_log.append(QStringLiteral("INFO"), i18n(QStringLiteral("received_stop_backtest_request")));
    requestStop();
}

void BlueprintRunDriver::requestStop()
{
    // Ends the candle download at once (no further request, nothing of it
    // cached) or cancels the replay worker.
    m_stopRequested = true;
    if (m_replayWorker)
        m_replayWorker->cancelReplay();
    if (const std::shared_ptr<CompletionEvent> wake = std::exchange(m_stopWake, nullptr))
        wake->complete();
}

QCoro::Task<> BlueprintRunDriver::stopDebugReplay()
{
    if (!debugReplayRunning()) {
        m_log.append(QStringLiteral("INFO"), i18n(QStringLiteral("no_stoppable_debug_replay_task")));
        co_return;
    }
    backtestStatusText.set(i18n(QStringLiteral("stopping_debug_replay")));
    m_log.append(QStringLiteral("INFO"), i18n(QStringLiteral("received_stop_debug_replay_request")));
    requestStop();
    if (m_documents.runtimeSession.isActive()) {
        m_documents.runtimeSession.stopSession();
        m_log.append(QStringLiteral("INFO"), i18n(QStringLiteral("debug_runtime_session_stopped")));
    }
}

void BlueprintRunDriver::pauseDebugReplayRuntime()
{
    if (debugReplayRunning() && m_replayWorker)
        m_replayWorker->pauseReplay();
}

void BlueprintRunDriver::resumeDebugReplayRuntime()
{
    if (debugReplayRunning() && m_replayWorker)
        m_replayWorker->resumeReplay();
}
