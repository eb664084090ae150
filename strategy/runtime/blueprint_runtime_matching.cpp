#include "strategy/runtime/blueprint_runtime_matching.h"

#include "core/i18n/translation.h"
#include "strategy/model/blueprint_runtime_state_names.h"
#include "strategy/runtime/blueprint_runtime_accounting.h"
#include "strategy/runtime/blueprint_runtime_order_intents.h"
#include "strategy/runtime/blueprint_runtime_same_bits.h"
#include "strategy/runtime/blueprint_runtime_timeframe.h"
#include "strategy/runtime/blueprint_runtime_values.h"
#include "strategy/scene/blueprint_runtime_chart_markers.h"

#include <QStringList>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

namespace BlueprintRuntimeMatching {

using namespace BlueprintRuntimeValues;
using BlueprintRuntimeAccounting::kFlatQty;

namespace {

// The text of a reason's message key (a literal), made once per language.
QString reason(const char *key)
{
    return keptText(key);
}

// The matcher's summary of a tick's fills; the same count comes back bar after bar.
QString matchingCompletedText(int filled)
{
    struct Kept {
        quint64 revision = 0;
        int filled = 0;
        QString text;
    };
    thread_local Kept kept;
    const quint64 revision = Translation::revision();
    if (kept.revision != revision || kept.filled != filled)
        kept = {revision, filled,
                i18n(QStringLiteral("blueprint_runtime_matching_completed"),
                     {{QStringLiteral("count"), QString::number(filled)}})};
    return kept.text;
}

double configValue(const QCborMap &execution, const char *key, double fallback, double max)
{
    return std::clamp(toDouble(execution.value(QLatin1String(key)), fallback), 0.0, max);
}

// Whether the mode is "backtest", asked every bar: its length first, then
// its eight UTF-16 units in one compare instead of a call.
bool isBacktestMode(const QString &mode)
{
    return mode.size() == 8 && std::memcmp(mode.constData(), u"backtest", 8 * sizeof(char16_t)) == 0;
}

// Reads the state's bar index, defaulting to the last bar of a series.
qint64 barIndex(const BlueprintRuntimeState &state, qsizetype length)
{
    return toInt(state.value(BlueprintRuntimeStateNames::backtestIndex), length - 1);
}

// The price, amount and time a fill writes into an order's extra (opening,
// then closing), kept in the order written until the extra's snapshot goes in
// with them (TailInserts), so the extra is copied once per order.
class FillWrites {
public:
    enum Key : size_t { OpenPrice, OpenAmount, OpenTimeMs, ClosePrice, CloseAmount, CloseTimeMs, KeyCount };
    static constexpr std::array<QLatin1StringView, KeyCount> kKeys{QLatin1StringView("openPrice"),
                                                                   QLatin1StringView("openAmount"),
                                                                   QLatin1StringView("openTimeMs"),
                                                                   QLatin1StringView("closePrice"),
                                                                   QLatin1StringView("closeAmount"),
                                                                   QLatin1StringView("closeTimeMs")};

    void add(QCborMap &map, Key key, const QCborValue &value)
    {
        // An intent writes each key once at most; one written more often is written out first.
        if (m_count == m_writes.size())
            applyTo(map);
        m_writes[m_count++] = {key, value};
    }
    size_t count() const { return m_count; }
    Key keyAt(size_t i) const { return m_writes[i].first; }
    const QCborValue &valueAt(size_t i) const { return m_writes[i].second; }
    void clear() { m_count = 0; }

    // The writes made into the map as map.insert makes them, in turn. An
    // order node's extra holds these keys already, at the same places order
    // after order: each is written there after one compare.
    void applyTo(QCborMap &map)
    {
        thread_local const std::array<KeyPlaceHint, KeyCount> hints{KeyPlaceHint(kKeys[0]), KeyPlaceHint(kKeys[1]),
                                                                    KeyPlaceHint(kKeys[2]), KeyPlaceHint(kKeys[3]),
                                                                    KeyPlaceHint(kKeys[4]), KeyPlaceHint(kKeys[5])};
        for (size_t i = 0; i < m_count; ++i)
            hints[m_writes[i].first].insert(map, m_writes[i].second);
        m_count = 0;
    }

private:
    std::array<std::pair<Key, QCborValue>, KeyCount> m_writes;
    size_t m_count = 0;
};

// One intent's position, prices and outcome while it is matched.
struct Matching {
    BlueprintRuntimeOrderIntent outcome;
    // Written into the outcome's extra with its snapshot.
    FillWrites fills;

    void finish(const QString &status, const QString &why, double requested, double fill)
    {
        outcome.status = status;
        outcome.reason = why;
        outcome.requestedPrice = requested;
        outcome.fillPrice = fill;
    }
    void writeOpen(double price, double qty, qint64 timeMs) { write(FillWrites::OpenPrice, price, qty, timeMs); }
    void writeClose(double price, double qty, qint64 timeMs) { write(FillWrites::ClosePrice, price, qty, timeMs); }
    // The fill writes made into the extra now (before it is read).
    void applyFills() { fills.applyTo(outcome.extra); }

private:
    // The price key's, then the amount's and the time's (the next two keys).
    void write(FillWrites::Key priceKey, double price, double qty, qint64 timeMs)
    {
        fills.add(outcome.extra, priceKey, price);
        fills.add(outcome.extra, FillWrites::Key(priceKey + 1), qty * price);
        fills.add(outcome.extra, FillWrites::Key(priceKey + 2), timeMs);
    }
};

// The open time of the symbol's position now, or the fallback when it has none.
qint64 positionOpenTime(const BlueprintRuntimeState &state, const BlueprintRuntimeAccounting::PositionKeys &keys,
                        qint64 fallback)
{
    const QCborValue value = state.value(keys.openTimeMs);
    return value.isUndefined() || value.isNull() ? fallback : toInt(value, fallback);
}

QCborMap executionConfigOf(const QCborMap &execution, const QString &mode)
{
    const bool backtest = mode == u"backtest";
    const double feeBps = toDouble(execution.value(QStringLiteral("feeBps")), -1.0);
    const double makerDefault = feeBps >= 0.0 ? feeBps : (backtest ? 1.0 : 2.0);
    const double takerDefault = feeBps >= 0.0 ? feeBps : (backtest ? 2.0 : 4.0);
    return {{QStringLiteral("slippageBps"), configValue(execution, "slippageBps", backtest ? 3.0 : 5.0, 150.0)},
            {QStringLiteral("makerFeeBps"), configValue(execution, "makerFeeBps", makerDefault, 80.0)},
            {QStringLiteral("takerFeeBps"), configValue(execution, "takerFeeBps", takerDefault, 120.0)}};
}

} // namespace

QCborMap resolveExecutionConfig(const QCborMap &metadata, const QString &mode)
{
    // Asked every tick with the same settings: the last answer of this thread
    // is handed out while the settings are the same to the bit.
    struct Last {
        QCborMap execution;
        QString mode;
        QCborMap config;
    };
    thread_local std::optional<Last> last;
    const QCborMap execution = metadata.value(QStringLiteral("execution")).toMap();
    if (last && last->mode == mode && BlueprintRuntimeValues::sameBits(last->execution, execution))
        return last->config;
    const QCborMap config = executionConfigOf(execution, mode);
    last = Last{execution, mode, config};
    return config;
}

QString normalizeCloseOrderType(const QCborValue &value)
{
    return textOr(value, QStringLiteral("market")).trimmed().toLower() == u"limit" ? QStringLiteral("limit")
                                                                                   : QStringLiteral("market");
}

double resolveBacktestMarketExecutionPrice(BlueprintRuntimeState &state, const QString &symbol, double fallback)
{
    thread_local SymbolStateKey opensKey;
    const QList<double> opens = stateSeries(state, opensKey.of(QLatin1StringView("backtest.open."), symbol));
    if (opens.isEmpty())
        return fallback;
    const qint64 index = barIndex(state, opens.size());
    if (index >= -1 && index + 1 < opens.size() && opens.at(index + 1) > 0.0)
        return opens.at(index + 1);
    if (index >= 0 && index < opens.size() && opens.at(index) > 0.0)
        return opens.at(index);
    return fallback;
}

qint64 resolveBacktestExecutionTimeMs(qint64 nowMs, BlueprintRuntimeState &state, const QString &symbol)
{
    thread_local SymbolStateKey timesKey;
    const QList<qint64> times = stateIntSeries(state, timesKey.of(QLatin1StringView("backtest.time."), symbol));
    if (times.isEmpty())
        return nowMs;
    const qint64 index = std::clamp<qint64>(barIndex(state, times.size()), 0, times.size() - 1);
    if (index + 1 < times.size() && times.at(index + 1) > 0)
        return times.at(index + 1);
    QCborValue interval = state.value(BlueprintRuntimeStateNames::backtestInterval);
    if (interval.isUndefined() || interval.isNull())
        interval = state.value(BlueprintRuntimeStateNames::contextInterval);
    const qint64 intervalMs = BlueprintRuntimeTimeframe::intervalToMilliseconds(textOr(interval, QStringLiteral("1m")));
    const qint64 barMs = times.at(index);
    if (barMs >= 1 && intervalMs >= 1)
        return barMs + intervalMs;
    return nowMs >= 1 ? nowMs : barMs;
}

namespace {

// The outcomes' extras made from a layout lately on this thread, each with
// its layout's serial and keys. An extra that shares one's container is that
// map unchanged (a write copies it first, and the container held here is
// neither freed nor reused), so it holds those keys in that order.
struct MadeOutcomes {
    struct Made {
        QCborMap extra;
        MadeOutcomeLayout layout;
    };
    std::array<Made, 4> made;
    size_t next = 0;
    quint64 serials = 0;

    void keep(const QCborMap &extra, quint64 serial, const QCborMap &keys)
    {
        made[next] = {extra, {serial, keys}};
        next = (next + 1) % made.size();
    }
};

MadeOutcomes &madeOutcomes()
{
    thread_local MadeOutcomes made;
    return made;
}

// Keys inserted in turn into maps that hold the same keys order after order
// (the extras of an order node's intents): once a map is found to hold the
// keys of one seen before (a compare per key), the map the inserts give is
// made from one holding the keys they gave then, its values written by
// place, instead of a walk over the keys for every key inserted.
template <size_t N>
class TailInserts {
public:
    explicit TailInserts(const std::array<QLatin1StringView, N> &keys) : m_keys(keys) {}

    // The map as the fills' writes, then map.insert(keys[i], values[i]) in
    // turn give it. The writes go in with the values when the map holds
    // each key they write; else they are made first.
    void insert(QCborMap &map, const std::array<QCborValue, N> &values, FillWrites &fills)
    {
        // The layouts' keys differ, so one at most holds the map's.
        if (const Layout *layout = layoutHolding(map); layout && writesInPlace(*layout, fills)) {
            map = fromLayout(map, *layout, values, fills);
            fills.clear();
            madeOutcomes().keep(map, layout->serial, layout->extended);
            return;
        }
        if (fills.count() > 0) {
            fills.applyTo(map);
            for (const Layout &layout : m_layouts) {
                if (holdsKeysOf(map, layout)) {
                    map = fromLayout(map, layout, values, fills);
                    madeOutcomes().keep(map, layout.serial, layout.extended);
                    return;
                }
            }
        }
        Layout layout;
        layout.keys.reserve(size_t(map.size()));
        for (auto it = map.constBegin(); it != map.constEnd(); ++it)
            layout.keys.push_back(it.key());
        for (size_t i = 0; i < N; ++i)
            map.insert(m_keys[i], values[i]);
        layout.extended = map;
        for (auto it = layout.extended.begin(); it != layout.extended.end(); ++it)
            it.value() = QCborValue();
        for (size_t i = 0; i < N; ++i)
            layout.places[i] = layout.extended.constFind(m_keys[i]) - layout.extended.constBegin();
        // Among the keys before the inserts (a key inserted here is not one of them).
        for (size_t key = 0; key < FillWrites::KeyCount; ++key) {
            const auto found = layout.extended.constFind(FillWrites::kKeys[key]);
            const qsizetype place = found - layout.extended.constBegin();
            layout.fillPlaces[key] = found != layout.extended.constEnd() && place < qsizetype(layout.keys.size())
                                         ? place
                                         : -1;
        }
        layout.serial = ++madeOutcomes().serials;
        madeOutcomes().keep(map, layout.serial, layout.extended);
        // A run's order nodes give few layouts.
        if (m_layouts.size() >= 4)
            m_layouts.erase(m_layouts.begin());
        m_layouts.push_back(std::move(layout));
    }

private:
    struct Layout {
        // The keys of the map before the inserts, in order.
        std::vector<QCborValue> keys;
        // Those keys and the inserted ones as the inserts left them, all null.
        QCborMap extended;
        // Where each inserted value landed.
        std::array<qsizetype, N> places{};
        // Where each key a fill writes is among the keys before the inserts (-1: not there).
        std::array<qsizetype, FillWrites::KeyCount> fillPlaces{};
        // The shape of the last made extra found to hold the keys (0: none).
        quint64 shape = 0;
        // This thread's number for these keys in this order, never reused.
        quint64 serial = 0;
    };

    // The layout holding the map's keys. An extra as an order node made it
    // holds its shape's keys, so a layout found to hold them once holds
    // them for every extra of that shape, told without a compare.
    const Layout *layoutHolding(const QCborMap &map)
    {
        const quint64 shape = BlueprintRuntimeOrderIntents::madeExtraShape(map);
        if (shape != 0) {
            for (const Layout &layout : m_layouts) {
                if (layout.shape == shape)
                    return &layout;
            }
        }
        for (Layout &layout : m_layouts) {
            if (holdsKeysOf(map, layout)) {
                if (shape != 0)
                    layout.shape = shape;
                return &layout;
            }
        }
        return nullptr;
    }

    static bool writesInPlace(const Layout &layout, const FillWrites &fills)
    {
        for (size_t i = 0; i < fills.count(); ++i) {
            if (layout.fillPlaces[fills.keyAt(i)] < 0)
                return false;
        }
        return true;
    }

    // Last key first: the extras of one node's entries and closes share
    // their sizing keys and differ in the params that follow them, so a
    // layout of the other kind is told apart after a few compares.
    static bool holdsKeysOf(const QCborMap &map, const Layout &layout)
    {
        if (map.size() != qsizetype(layout.keys.size()))
            return false;
        const auto begin = map.constBegin();
        for (qsizetype i = map.size() - 1; i >= 0; --i) {
            if ((begin + i).key() != layout.keys[size_t(i)])
                return false;
        }
        return true;
    }

    static QCborMap fromLayout(const QCborMap &map, const Layout &layout, const std::array<QCborValue, N> &values,
                               const FillWrites &fills)
    {
        QCborMap made = layout.extended;
        // Made its own once: the writes below keep to its places, so no write asks again.
        const QCborMap::Iterator first = made.begin();
        auto out = first;
        for (auto it = map.constBegin(), end = map.constEnd(); it != end; ++it, ++out)
            out.value() = it.value();
        for (size_t i = 0; i < fills.count(); ++i)
            (first + layout.fillPlaces[fills.keyAt(i)]).value() = fills.valueAt(i);
        for (size_t i = 0; i < N; ++i)
            (first + layout.places[i]).value() = values[i];
        return made;
    }

    std::array<QLatin1StringView, N> m_keys;
    std::vector<Layout> m_layouts;
};

// The snapshot's values, in the order they are written.
std::array<QCborValue, 6> accountingSnapshot(const BlueprintRuntimeState &state)
{
    static const BlueprintRuntimeStateKey realizedKey(QStringLiteral("stats.realizedPnl"));
    static const BlueprintRuntimeStateKey equityKey(QStringLiteral("stats.equity"));
    static const BlueprintRuntimeStateKey enabledKey(QStringLiteral("backtest.enabled"));
    static const BlueprintRuntimeStateKey feesKey(QStringLiteral("stats.totalFees"));
    const double realized = toDouble(state.value(realizedKey), 0.0);
    // Every fill writes the equity as a number: the base it falls back on is
    // worked out only without one.
    const QCborValue heldEquity = state.value(equityKey);
    const double equity = heldEquity.isDouble()
                              ? heldEquity.toDouble()
                              : toDouble(heldEquity, BlueprintRuntimeAccounting::resolveEquityBase(state) + realized);
    const bool spot = BlueprintRuntimeAccounting::isSpotRuntimeMarket(state);
    const QCborValue enabled = state.value(enabledKey);
    const double leverage = spot ? 1.0
                            : enabled.isBool() && enabled.toBool()
                                ? BlueprintRuntimeAccounting::resolveBacktestFuturesLeverage(state)
                                : BlueprintRuntimeAccounting::resolveRuntimeFuturesLeverage(state);
    // Copied from values made once: no text is built and thrown away per order.
    thread_local const QCborValue spotText(QStringLiteral("spot"));
    thread_local const QCborValue futuresText(QStringLiteral("futures"));
    return {equity, equity, realized, toDouble(state.value(feesKey), 0.0), spot ? spotText : futuresText, leverage};
}

// The snapshot's keys in that order, and the same after "positionOpenTimeMs".
constexpr std::array<QLatin1StringView, 6> kSnapshotKeys{QLatin1StringView("balance"),
                                                         QLatin1StringView("equity"),
                                                         QLatin1StringView("realizedPnl"),
                                                         QLatin1StringView("totalFees"),
                                                         QLatin1StringView("marketType"),
                                                         QLatin1StringView("leverage")};

constexpr std::array<QLatin1StringView, 7> openTimeAndSnapshotKeys()
{
    std::array<QLatin1StringView, 7> keys{QLatin1StringView("positionOpenTimeMs")};
    for (size_t i = 0; i < kSnapshotKeys.size(); ++i)
        keys[i + 1] = kSnapshotKeys[i];
    return keys;
}

// The fills' writes, then the snapshot after the outcome's "positionOpenTimeMs", in one go.
void attachOpenTimeAndSnapshot(QCborMap &extra, qint64 positionOpenTimeMs, const BlueprintRuntimeState &state,
                               FillWrites &fills)
{
    thread_local TailInserts<7> inserts(openTimeAndSnapshotKeys());
    const std::array<QCborValue, 6> snapshot = accountingSnapshot(state);
    inserts.insert(extra,
                   {positionOpenTimeMs, snapshot[0], snapshot[1], snapshot[2], snapshot[3], snapshot[4], snapshot[5]},
                   fills);
}

// The fills' writes, then the snapshot, in one go.
void attachAccountingSnapshot(QCborMap &extra, const BlueprintRuntimeState &state, FillWrites &fills)
{
    thread_local TailInserts<6> inserts(kSnapshotKeys);
    inserts.insert(extra, accountingSnapshot(state), fills);
}

} // namespace

MadeOutcomeLayout madeOutcomeLayout(const QCborMap &extra)
{
    for (const MadeOutcomes::Made &made : madeOutcomes().made) {
        if (!made.extra.isEmpty() && sharesData(made.extra, extra))
            return made.layout;
    }
    return {};
}

void attachOrderAccountingSnapshot(QCborMap &extra, const BlueprintRuntimeState &state)
{
    FillWrites none;
    attachAccountingSnapshot(extra, state, none);
}

BlueprintRuntimeMatchResult matchOrderIntents(const QCborMap &executionConfig,
                                              const QList<BlueprintRuntimeOrderIntent> &intents,
                                              const BlueprintRuntimeMarketSnapshot &snapshot, qint64 nowMs,
                                              const QString &mode, BlueprintRuntimeState &state)
{
    // Most backtest bars carry no intent: nothing below would be written or given back.
    const bool backtest = isBacktestMode(mode);
    if (backtest && intents.isEmpty())
        return {};
    const bool spot = BlueprintRuntimeAccounting::isSpotRuntimeMarket(state);
    if (!backtest)
        BlueprintRuntimeAccounting::ensurePaperSpotCashState(state);
    const double slippageBps = toDouble(executionConfig.value(QLatin1StringView("slippageBps")));
    const double makerFeeBps = toDouble(executionConfig.value(QLatin1StringView("makerFeeBps")));
    const double takerFeeBps = toDouble(executionConfig.value(QLatin1StringView("takerFeeBps")));

    BlueprintRuntimeMatchResult result;
    // A tick's orders name one symbol or a few: a list is searched without hashing.
    QStringList openFilledSymbols;
    int filled = 0;
    for (const BlueprintRuntimeOrderIntent &intent : intents) {
        Matching m{intent};
        const QString symbol = normalizeSymbol(intent.symbol.trimmed().isEmpty() ? QStringLiteral("BTCUSDT")
                                                                                 : intent.symbol);
        const QString side = intent.side.toUpper();
        const bool buy = side == u"BUY";
        const QString orderType = intent.orderType.toLower();
        const QString kind = orderType.trimmed();
        const double qty = std::abs(intent.qty);
        m.outcome.symbol = symbol;
        m.outcome.side = side;
        m.outcome.orderType = orderType;
        m.outcome.qty = qty;
        m.outcome.realizedPnl = 0.0;
        m.outcome.fee = 0.0;

        const BlueprintRuntimeAccounting::PositionKeys position = BlueprintRuntimeAccounting::positionKeys(symbol);
        const double qtyBefore = toDouble(state.value(position.qty));
        const double avgPrice = toDouble(state.value(position.avgPrice));
        const qint64 openTimeBefore = toInt(state.value(position.openTimeMs));
        const double closable = std::min(std::abs(qtyBefore), qty);
        const bool isClose = kind == u"close_position";
        if (isClose)
            m.writeOpen(avgPrice, closable, openTimeBefore);

        double executionPrice = 0.0;
        qint64 executionMs = nowMs;
        if (backtest) {
            const double close = resolveBacktestOrMockPrice(nowMs, mode, state, symbol).value_or(0.0);
            executionPrice = resolveBacktestMarketExecutionPrice(state, symbol, close);
            executionMs = resolveBacktestExecutionTimeMs(nowMs, state, symbol);
        } else {
            executionPrice = resolveMarketPrice(snapshot, symbol, mockPrice(nowMs, symbol)).value_or(0.0);
        }
        // A close node's extra holds its "orderType" param at the same place
        // close after close: it is read there after one compare.
        thread_local const KeyPlaceHint closeOrderTypeKey(QLatin1StringView("orderType"));
        const auto closeOrderType = [&] {
            const auto found = closeOrderTypeKey.find(intent.extra);
            return found == intent.extra.constEnd() ? QCborValue() : QCborValue(found.value());
        };
        const bool isLimit = kind == u"place_limit"
                             || (isClose && normalizeCloseOrderType(closeOrderType()) == u"limit");
        const bool isOpen = kind == u"place_market" || kind == u"place_limit";
        // The outcome's "positionOpenTimeMs" (when it has one) and snapshot go in together.
        const auto done = [&](std::optional<qint64> positionOpenTimeMs = std::nullopt) {
            if (positionOpenTimeMs)
                attachOpenTimeAndSnapshot(m.outcome.extra, *positionOpenTimeMs, state, m.fills);
            else
                attachAccountingSnapshot(m.outcome.extra, state, m.fills);
            // Each intent is done once, as its last step: its outcome is handed over, not copied.
            result.intents.append(std::move(m.outcome));
        };

        if (!(qty > kFlatQty)) {
            m.finish(QStringLiteral("REJECTED"), reason("blueprint_runtime_order_reason_qty_zero"),
                     intent.requestedPrice, intent.fillPrice);
            done();
            continue;
        }
        // An order whose size or value is no finite number would turn the
        // account's equity into one: refused, with its reason in the results.
        if (isOpen
            && (!std::isfinite(qty) || !std::isfinite(intent.requestedPrice)
                || !std::isfinite(qty * std::max(executionPrice, intent.requestedPrice)))) {
            m.finish(QStringLiteral("REJECTED"), reason("blueprint_runtime_order_reason_value_not_finite"), 0.0, 0.0);
            done();
            continue;
        }
        if (kind == u"cancel_order" || kind == u"cancel_all" || kind == u"set_tpsl") {
            const bool tpsl = kind == u"set_tpsl";
            m.finish(tpsl ? QStringLiteral("TPSL_SET") : QStringLiteral("CANCELLED"),
                     reason(tpsl                    ? "blueprint_runtime_order_reason_tpsl_updated"
                            : kind == u"cancel_all" ? "blueprint_runtime_order_reason_cancel_all_recorded"
                                                    : "blueprint_runtime_order_reason_cancel_recorded"),
                     intent.requestedPrice, intent.requestedPrice);
            done();
            continue;
        }
        if (isClose && !(std::abs(qtyBefore) > kFlatQty)) {
            m.finish(QStringLiteral("SKIPPED"), reason("blueprint_runtime_order_reason_no_position_to_close"),
                     executionPrice, executionPrice);
            done();
            continue;
        }
        if (isOpen && openFilledSymbols.contains(symbol)) {
            const bool backtestMarket = backtest && !isLimit;
            const double price = !backtestMarket && intent.requestedPrice > 0.0 ? intent.requestedPrice
                                                                                : executionPrice;
            m.finish(QStringLiteral("SKIPPED"), reason("blueprint_runtime_order_reason_open_filled_same_bar"), price,
                     price);
            m.writeOpen(price, qty, executionMs);
            done(positionOpenTime(state, position, executionMs));
            continue;
        }

        const double requested = (backtest && !isLimit) || !(intent.requestedPrice > 0.0) ? executionPrice
                                                                                          : intent.requestedPrice;
        double fillPrice = 0.0;
        double feeBps = takerFeeBps;
        QString filledStatus = QStringLiteral("FILLED_MARKET");
        QString filledReason = reason(backtest ? "blueprint_runtime_order_reason_backtest_open_fill"
                                               : "blueprint_runtime_order_reason_market_slippage_fill");
        if (isLimit) {
            BlueprintRuntimeMockBar bar = mockBar(nowMs, symbol);
            if (executionPrice > 0.0) {
                const double band = std::max(executionPrice * 0.0012, 0.01);
                bar.high = executionPrice + band;
                bar.low = std::max(executionPrice - band, 0.0001);
            }
            const bool touched = buy ? requested >= bar.low : requested <= bar.high;
            if (!touched) {
                m.finish(backtest ? QStringLiteral("UNFILLED") : QStringLiteral("PENDING"),
                         reason("blueprint_runtime_order_reason_limit_not_touched"), requested, requested);
                if (isClose) {
                    m.writeClose(requested, closable, executionMs);
                    done(openTimeBefore);
                } else {
                    m.writeOpen(requested, qty, executionMs);
                    done(positionOpenTime(state, position, executionMs));
                }
                continue;
            }
            fillPrice = requested;
            feeBps = makerFeeBps;
            filledStatus = QStringLiteral("FILLED_LIMIT");
            filledReason = reason("blueprint_runtime_order_reason_limit_touched_bar");
        } else {
            const double slip = backtest ? 0.0 : slippageBps / 10000.0;
            fillPrice = buy ? executionPrice * (1.0 + slip) : executionPrice * (1.0 - slip);
        }

        double fillQty = qty;
        if (spot && !isClose && !buy) {
            const double holdings = std::max(qtyBefore, 0.0);
            if (!(holdings > kFlatQty)) {
                m.finish(QStringLiteral("SKIPPED"), reason("blueprint_runtime_order_reason_spot_no_position_sell"),
                         requested, fillPrice);
                done();
                continue;
            }
            fillQty = std::min(qty, holdings);
        }
        if (spot && buy) {
            const double cash = BlueprintRuntimeAccounting::resolveSpotCashBalance(state);
            const double unitCost = fillPrice * (1.0 + feeBps / 10000.0);
            const double affordable = cash > kFlatQty && fillPrice > kFlatQty && unitCost > kFlatQty ? cash / unitCost
                                                                                                     : 0.0;
            if (!(affordable > kFlatQty)) {
                m.finish(QStringLiteral("REJECTED"), reason("blueprint_runtime_order_reason_spot_insufficient_funds"),
                         requested, fillPrice);
                done();
                continue;
            }
            fillQty = std::min(fillQty, affordable);
        }

        const double fee = fillQty * fillPrice * feeBps / 10000.0;
        const double gross = BlueprintRuntimeAccounting::applyFillToPosition(spot, executionMs, state, m.outcome.side,
                                                                             symbol, fee, fillPrice, fillQty);
        const double net = gross - fee;
        const double qtyAfter = toDouble(state.value(position.qty));
        BlueprintRuntimeAccounting::accumulatePerformanceStats(executionMs, state, symbol, fee, net, qtyAfter,
                                                               qtyBefore);
        qint64 openTime = openTimeBefore;
        if (isClose) {
            m.writeClose(fillPrice, std::min(std::abs(qtyBefore), fillQty), executionMs);
        } else {
            m.writeOpen(fillPrice, fillQty, executionMs);
            openTime = positionOpenTime(state, position, executionMs);
        }
        m.finish(filledStatus, filledReason, requested, fillPrice);
        m.outcome.qty = fillQty;
        // Only templates draw; most intents carry none (no chart watching).
        // The drawing reads the outcome with its open time.
        const bool draws = !BlueprintRuntimeOrderIntents::madeWithoutOrderPlots(m.outcome.extra)
                           && m.outcome.extra.contains(QLatin1StringView("plotTemplates"));
        if (draws) {
            m.applyFills();
            m.outcome.extra.insert(QLatin1StringView("positionOpenTimeMs"), openTime);
            BlueprintRuntimeChartMarkers::renderAttachedOrderPlots(executionMs, m.outcome.toJson(), state, qtyBefore,
                                                                   fillPrice);
        }
        m.outcome.realizedPnl = net;
        m.outcome.fee = fee;
        if (draws)
            done();
        else
            done(openTime);
        if (isOpen)
            openFilledSymbols.append(symbol);
        result.pnlDelta += net;
        ++filled;
    }
    if (filled > 0) {
        result.diagnostics.append(BlueprintRuntimeDiagnostic::info(matchingCompletedText(filled)));
    }
    return result;
}

} // namespace BlueprintRuntimeMatching
