#include "strategy/backtest/blueprint_backtest_running_stats.h"

#include "strategy/model/blueprint_runtime_state_derived.h"
#include "strategy/model/blueprint_runtime_state_names.h"
#include "strategy/runtime/blueprint_runtime_accounting.h"
#include "strategy/runtime/blueprint_runtime_same_bits.h"
#include "strategy/runtime/blueprint_runtime_values.h"

#include <QCborArray>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <type_traits>
#include <vector>

namespace BlueprintBacktestRunningStats {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

double toDouble(const QCborValue &value, double fallback = 0.0)
{
    if (value.isDouble() || value.isInteger())
        return value.toDouble();
    if (value.isString()) {
        bool ok = false;
        const double parsed = value.toString().trimmed().toDouble(&ok);
        return ok ? parsed : fallback;
    }
    return fallback;
}

qint64 toInt(const QCborValue &value, qint64 fallback)
{
    if (value.isInteger())
        return value.toInteger();
    if (value.isDouble()) {
        const double number = value.toDouble();
        return std::isfinite(number) && std::abs(number) < 9.2e18 ? qint64(number) : fallback;
    }
    if (value.isString()) {
        bool ok = false;
        const qint64 parsed = value.toString().trimmed().toLongLong(&ok);
        return ok ? parsed : fallback;
    }
    return fallback;
}

QList<double> toDoubleList(const QCborValue &value)
{
    // A const list: iterating the shared one would copy it first.
    const QCborArray elements = value.toArray();
    // Written through the list's storage: appending one by one cost more than the read.
    QList<double> list(elements.size());
    double *out = list.data();
    for (const QCborValue &element : elements) {
        const double number = element.isDouble() ? element.toDouble() : toDouble(element, kNaN);
        if (std::isfinite(number))
            *out++ = number;
    }
    list.resize(out - list.constData());
    return list;
}

// Larger-of and clamping in which a NaN operand stays NaN.
double maxOf(double a, double b)
{
    return std::isnan(a) || std::isnan(b) ? kNaN : std::max(a, b);
}

double clampOf(double value, double low, double high)
{
    return std::isnan(value) ? kNaN : std::clamp(value, low, high);
}

// Written every bar but mostly unchanged (flat positions): a key that holds
// the same number or boolean to the bit is left as it is. The key is read
// and written in one lookup, and the value held is compared as the number
// or boolean it must be to be the same.
bool holds(const QCborValue &held, double value)
{
    return held.isDouble() && BlueprintRuntimeValues::sameBits(held.toDouble(), value);
}

bool holds(const QCborValue &held, bool value)
{
    return held.isBool() && held.toBool() == value;
}

template <class T>
void assign(BlueprintRuntimeState &state, const BlueprintRuntimeStateKey &key, T value)
{
    state.update(key, [value](const QCborValue &held) -> std::optional<QCborValue> {
        if (holds(held, value))
            return std::nullopt;
        return QCborValue(value);
    });
}

// Raises the key's number to `value` when it is below (read as `fallback`
// when it holds none); gives the number it holds then.
double raise(BlueprintRuntimeState &state, const BlueprintRuntimeStateKey &key, double fallback, double value)
{
    double raised = 0.0;
    state.update(key, [&](const QCborValue &held) -> std::optional<QCborValue> {
        raised = maxOf(toDouble(held, fallback), value);
        if (holds(held, raised))
            return std::nullopt;
        return QCborValue(raised);
    });
    return raised;
}

double number(const BlueprintRuntimeState &state, const BlueprintRuntimeStateKey &key, double fallback)
{
    return toDouble(state.value(key), fallback);
}

// The keys read and written every bar, built and hashed once.
const BlueprintRuntimeStateKey &kMarketType = BlueprintRuntimeStateNames::contextMarketType;
const BlueprintRuntimeStateKey &kInitialCapital = BlueprintRuntimeStateNames::backtestInitialCapital;
const BlueprintRuntimeStateKey &kMargin = BlueprintRuntimeStateNames::backtestMargin;
const BlueprintRuntimeStateKey &kLeverage = BlueprintRuntimeStateNames::backtestLeverage;
const BlueprintRuntimeStateKey &kIndex = BlueprintRuntimeStateNames::backtestIndex;
const BlueprintRuntimeStateKey kRealized = QStringLiteral("stats.realizedPnl");
const BlueprintRuntimeStateKey kUnrealized = QStringLiteral("stats.unrealizedPnl");
const BlueprintRuntimeStateKey kEquityBase = QStringLiteral("stats.equityBase");
const BlueprintRuntimeStateKey kEquity = QStringLiteral("stats.equity");
const BlueprintRuntimeStateKey kEquityPeak = QStringLiteral("stats.equityPeak");
const BlueprintRuntimeStateKey &kMaxDrawdown = BlueprintRuntimeStateNames::statsMaxDrawdown;
const BlueprintRuntimeStateKey kMarginBalance = QStringLiteral("stats.marginBalance");
const BlueprintRuntimeStateKey &kLiquidated = BlueprintRuntimeStateNames::statsLiquidated;
constexpr QLatin1StringView kPositionPrefix("position.");

double equityBase(const BlueprintRuntimeState &state, bool spot)
{
    if (!spot)
        return resolveBacktestConfiguredMargin(state);
    if (const double capital = number(state, kInitialCapital, 0.0); capital > 0.0)
        return capital;
    if (const double stored = number(state, kEquityBase, 0.0); stored > 0.0)
        return stored;
    return 10000.0;
}

// The state keys of one symbol's position and closes, hashed once.
struct SymbolKeys {
    BlueprintRuntimeStateKey qtyKey;
    BlueprintRuntimeStateKey avgPriceKey;
    BlueprintRuntimeStateKey closeKey;
    BlueprintRuntimeStateKey seriesKey;
};

SymbolKeys symbolKeysOf(const QString &symbol, QString qtyKey = {})
{
    return {qtyKey.isEmpty() ? QString(kPositionPrefix + symbol + QLatin1StringView(".qty")) : qtyKey,
            kPositionPrefix + symbol + QLatin1StringView(".avgPrice"), QStringLiteral("backtest.close.") + symbol,
            QStringLiteral("backtest.series.") + symbol};
}

// The finite numbers of the list under the key, kept beside the value.
std::shared_ptr<const QList<double>> closesOf(BlueprintRuntimeState &state, const BlueprintRuntimeStateKey &key)
{
    static const QString kind = QStringLiteral("series.finite");
    std::shared_ptr<const QList<double>> cached = BlueprintRuntimeStateDerived::find<QList<double>>(state, key, kind);
    if (!cached) {
        // A list of finite doubles (the run driver's closes) reads here as
        // stateSeries reads it: that one read serves both.
        if (const auto read = BlueprintRuntimeValues::storedNumbers(state, key); read && read->plain)
            cached = std::shared_ptr<const QList<double>>(read, &read->values);
        else
            cached = std::make_shared<const QList<double>>(toDoubleList(state.value(key)));
        BlueprintRuntimeStateDerived::keep(state, key, kind, cached);
    }
    return cached;
}

double currentPrice(BlueprintRuntimeState &state, const SymbolKeys &keys)
{
    // The close list wins over the series; neither held: no price.
    const qint64 closeStamp = state.valueRevision(keys.closeKey);
    const BlueprintRuntimeStateKey &key = closeStamp != 0 ? keys.closeKey : keys.seriesKey;
    const qint64 stamp = closeStamp != 0 ? closeStamp : state.valueRevision(keys.seriesKey);
    if (stamp == 0)
        return 0.0;
    // The list read last on this thread, given again while its value keeps its stamp.
    struct KeptCloses {
        qint64 stamp = 0;
        std::shared_ptr<const QList<double>> closes;
    };
    thread_local KeptCloses kept;
    if (kept.stamp != stamp)
        kept = {stamp, closesOf(state, key)};
    const QList<double> &closes = *kept.closes;
    if (closes.isEmpty())
        return 0.0;
    const qint64 index = toInt(state.value(kIndex), closes.size() - 1);
    return closes.at(std::clamp<qint64>(index, 0, closes.size() - 1));
}

// `open` is set for a position that is not flat (its prices were read).
double symbolUnrealizedPnl(BlueprintRuntimeState &state, const SymbolKeys &keys, bool spot, bool *open = nullptr)
{
    const double qty = toDouble(state.value(keys.qtyKey));
    // A flat position counts nothing whatever the prices, so they are not looked up.
    if (!(std::abs(qty) > 1e-7))
        return 0.0;
    if (open)
        *open = true;
    const double avg = toDouble(state.value(keys.avgPriceKey));
    const double price = currentPrice(state, keys);
    if (!(avg > 0.0) || !(price > 0.0))
        return 0.0;
    if (spot)
        return qty > 0.0 ? (price - avg) * qty : 0.0;
    return qty > 0.0 ? (price - avg) * qty : (avg - price) * std::abs(qty);
}

// The positions the unrealised PnL adds up, worked out of the state's keys:
// one per "position.<symbol>.<...>.qty" key, in key order, <symbol> its
// second dotted part. Kept in the state while its keys stay the same (most
// bars add or remove none), so a bar does not walk every key.
struct PositionKeys {
    qint64 keysRevision = -1;
    std::vector<SymbolKeys> positions;
    // The "position.<...>.qty" key each position came from, beside it.
    QStringList sources;

    // The keys made for the position of that qty key last time, null when none:
    // a position that stays (most do when a key comes or goes) is not built again.
    const SymbolKeys *madeFor(const QString &source, qsizetype hint) const
    {
        if (hint < sources.size() && sources.at(hint) == source)
            return &positions[size_t(hint)];
        const qsizetype at = sources.indexOf(source);
        return at < 0 ? nullptr : &positions[size_t(at)];
    }
};

const BlueprintRuntimeStateKey kPositionKeysCache = QStringLiteral("runtime.backtest.positionKeys");

std::shared_ptr<const PositionKeys> positionsOf(BlueprintRuntimeState &state)
{
    // The keys' stamp is never reused and copies share it: the positions this
    // thread worked out last hold for any state at the same stamp.
    thread_local std::shared_ptr<const PositionKeys> last;
    if (last && last->keysRevision == state.keysRevision())
        return last;
    if (std::shared_ptr<PositionKeys> kept = state.cache<PositionKeys>(kPositionKeysCache);
        kept && kept->keysRevision == state.keysRevision()) {
        last = kept;
        return kept;
    }
    // The positions worked out before (this thread's or the state's), whose
    // keys are taken again for the qty keys still held.
    const std::shared_ptr<const PositionKeys> before = last ? last : state.cache<PositionKeys>(kPositionKeysCache);
    auto fresh = std::make_shared<PositionKeys>();
    fresh->keysRevision = state.keysRevision();
    for (const QString &key : state.keys()) {
        // Most keys are told apart by their first letter.
        if (key.isEmpty() || key.front() != u'p' || !key.startsWith(kPositionPrefix) || !key.endsWith(u".qty"))
            continue;
        const qsizetype symbolEnd = key.indexOf(u'.', kPositionPrefix.size());
        if (symbolEnd < 0)
            continue;
        if (const SymbolKeys *made = before ? before->madeFor(key, fresh->sources.size()) : nullptr) {
            fresh->positions.push_back(*made);
        } else {
            const QString symbol = key.mid(kPositionPrefix.size(), symbolEnd - kPositionPrefix.size());
            const bool ownQtyKey = symbolEnd == key.size() - 4;
            fresh->positions.push_back(symbolKeysOf(symbol, ownQtyKey ? key : QString()));
        }
        fresh->sources.append(key);
    }
    // A cache is no key: the stamp stays.
    state.setCache(kPositionKeysCache, fresh);
    last = fresh;
    return fresh;
}

double aggregateUnrealizedPnl(BlueprintRuntimeState &state, bool spot, bool *open = nullptr)
{
    double sum = 0.0;
    // Held here: the loop may write the state's caches, not its keys.
    const std::shared_ptr<const PositionKeys> keys = positionsOf(state);
    for (const SymbolKeys &position : keys->positions)
        sum += symbolUnrealizedPnl(state, position, spot, open);
    return sum;
}

} // namespace

bool isSpotBacktestRuntime(const BlueprintRuntimeState &state)
{
    const QCborValue type = state.value(kMarketType);
    if (const std::optional<bool> spot = BlueprintRuntimeAccounting::isSpotMarketAsWritten(type))
        return *spot;
    return type.isString() && type.toString().trimmed().toLower() == u"spot";
}

double resolveBacktestConfiguredMargin(const BlueprintRuntimeState &state)
{
    const double capital = number(state, kInitialCapital, 10000.0);
    const double margin = clampOf(number(state, kMargin, capital), 10.0, 1e9);
    return margin / clampOf(number(state, kLeverage, 10.0), 1.0, 125.0);
}

double resolveBacktestEquityBase(const BlueprintRuntimeState &state)
{
    return equityBase(state, isSpotBacktestRuntime(state));
}

double resolveBacktestCurrentPrice(BlueprintRuntimeState &state, const QString &symbol)
{
    return currentPrice(state, symbolKeysOf(symbol));
}

double resolveBacktestSymbolUnrealizedPnl(BlueprintRuntimeState &state, const QString &symbol)
{
    return symbolUnrealizedPnl(state, symbolKeysOf(symbol), isSpotBacktestRuntime(state));
}

double resolveBacktestAggregateUnrealizedPnl(BlueprintRuntimeState &state)
{
    return aggregateUnrealizedPnl(state, isSpotBacktestRuntime(state));
}

namespace {

// A statistic the tracker writes: the stamp of its key when it held `held`
// (-1: not known), so a bar that finds the stamp knows the value held
// without reading the key.
template <class T>
struct KeptValue {
    qint64 stamp = -1;
    T held{};
};
using KeptNumber = KeptValue<double>;
using KeptFlag = KeptValue<bool>;

// Whether a kept value is the one to write: a number to the bit.
bool sameKept(double held, double value)
{
    return BlueprintRuntimeValues::sameBits(held, value);
}

bool sameKept(bool held, bool value)
{
    return held == value;
}

// What one position's reads gave, by the stamps of the keys read, and the
// keys' places at the tracker's layout stamp.
struct PositionRead {
    qint32 qtyPlace = -1, avgPlace = -1, closePlace = -1, seriesPlace = -1;
    qint64 qtyStamp = -1;
    double qty = 0.0;
    qint64 avgStamp = -1;
    double avg = 0.0;
    // The stamp of the list the closes were read from (the close list's or the series').
    qint64 closesStamp = -1;
    std::shared_ptr<const QList<double>> closes;
    // Whether a list held the closes (then `closes` is its list).
    bool listed = false;
};

// The keys besides the positions', by their place in Tracker::Kept::places.
enum Key : size_t {
    MarketType,
    InitialCapital,
    Margin,
    Leverage,
    EquityBase,
    Realized,
    Index,
    Unrealized,
    Equity,
    EquityPeak,
    MaxDrawdown,
    MarginBalance,
    Liquidated,
    KeyCount
};

const std::array<const BlueprintRuntimeStateKey *, KeyCount> kKeys{&kMarketType, &kInitialCapital, &kMargin,
                                                                   &kLeverage,   &kEquityBase,     &kRealized,
                                                                   &kIndex,      &kUnrealized,     &kEquity,
                                                                   &kEquityPeak, &kMaxDrawdown,    &kMarginBalance,
                                                                   &kLiquidated};

// No layout stamp is ever this (they have 48 bits).
constexpr quint64 kNoLayout = ~quint64(0);

} // namespace

struct Tracker::Kept {
    // The layout stamp the places were found at.
    quint64 layout = kNoLayout;
    std::array<qint32, KeyCount> places{};
    // The stamps of the market type, capital, margin, leverage and stored
    // equity base the spot answer and the base were worked out at.
    std::array<qint64, 5> settingsStamps{-1, -1, -1, -1, -1};
    bool spot = false;
    double base = 0.0;
    qint64 realizedStamp = -1;
    double realized = 0.0;
    // The bar index as read at its stamp: most runs write it as an integer,
    // kept as one; anything else is kept as written and read as toInt reads it.
    qint64 indexStamp = -1;
    bool indexIsInteger = false;
    qint64 indexInteger = 0;
    QCborValue index;
    qint64 keysRevision = -1;
    std::shared_ptr<const PositionKeys> positions;
    std::vector<PositionRead> reads;
    KeptNumber unrealized, equityBase, equity, peak, drawdown, margin;
    KeptFlag liquidated;
    // The state's watches stamp once every key read or written but the bar
    // index was watched at the layout stamp (-1: not known), and the watch
    // stamp after the last bar's writes (-1 unless they were watched): while
    // the watch stamp stays, none of the keys was written since, so a bar
    // with no open position, or one whose index kept its stamp too, gives
    // what the last one gave without a read.
    qint64 watches = -1;
    qint64 watchStamp = -1;
    bool open = false;

    qint64 stamp(const BlueprintRuntimeState &state, Key key) const { return state.valueRevisionAt(places[key]); }

    // Finds every place again (the state's keys are not at the places found last).
    void placeKeys(const BlueprintRuntimeState &state)
    {
        layout = state.layoutStamp();
        // A key of ours may have gone without a write: nothing is known.
        watches = watchStamp = -1;
        for (size_t i = 0; i < KeyCount; ++i)
            places[i] = state.placeOf(*kKeys[i]);
        for (size_t i = 0; i < reads.size(); ++i) {
            const SymbolKeys &keys = positions->positions[i];
            PositionRead &read = reads[i];
            read.qtyPlace = state.placeOf(keys.qtyKey);
            read.avgPlace = state.placeOf(keys.avgPriceKey);
            read.closePlace = state.placeOf(keys.closeKey);
            read.seriesPlace = state.placeOf(keys.seriesKey);
        }
    }

    // Watches the keys' places but the bar index's (it moves every bar);
    // false while the state shares its values.
    Q_NEVER_INLINE bool watchKeys(BlueprintRuntimeState &state) const
    {
        for (size_t i = 0; i < KeyCount; ++i) {
            if (i != Index && places[i] >= 0 && !state.watchAt(places[i]))
                return false;
        }
        for (const PositionRead &read : reads) {
            for (const qint32 place : {read.qtyPlace, read.avgPlace, read.closePlace, read.seriesPlace}) {
                if (place >= 0 && !state.watchAt(place))
                    return false;
            }
        }
        return true;
    }

    // The settings' stamps as of now; the spot answer and the base are
    // worked out again when one moved.
    Q_ALWAYS_INLINE void readSettings(const BlueprintRuntimeState &state)
    {
        const std::array<qint64, 5> stamps{stamp(state, MarketType), stamp(state, InitialCapital), stamp(state, Margin),
                                           stamp(state, Leverage), stamp(state, EquityBase)};
        if (stamps[0] != settingsStamps[0] || stamps[1] != settingsStamps[1] || stamps[2] != settingsStamps[2]
            || stamps[3] != settingsStamps[3] || stamps[4] != settingsStamps[4])
            readSettingsAgain(state, stamps);
    }

    Q_NEVER_INLINE void readSettingsAgain(const BlueprintRuntimeState &state, const std::array<qint64, 5> &stamps)
    {
        settingsStamps = stamps;
        spot = isSpotBacktestRuntime(state);
        base = BlueprintBacktestRunningStats::equityBase(state, spot);
    }

    // The bar index as toInt reads it, with the list's last place as the fallback.
    Q_ALWAYS_INLINE qint64 barIndex(const BlueprintRuntimeState &state, qint64 fallback)
    {
        if (const qint64 at = stamp(state, Index); at != indexStamp) {
            indexStamp = at;
            const QCborValue *held = state.plainValueAt(places[Index]);
            indexIsInteger = held && held->isInteger();
            if (indexIsInteger)
                indexInteger = held->toInteger();
            else
                index = state.value(kIndex);
        }
        return indexIsInteger ? indexInteger : toInt(index, fallback);
    }

    // One position marked as symbolUnrealizedPnl marks it, from the reads
    // kept while their keys keep their stamps. `Known`: none of its keys was
    // written since the last bar, so only the bar index is read.
    template <bool Known>
    Q_ALWAYS_INLINE double positionPnl(BlueprintRuntimeState &state, const SymbolKeys &keys, PositionRead &read,
                                       bool spot)
    {
        if (const qint64 at = Known ? read.qtyStamp : state.valueRevisionAt(read.qtyPlace); at != read.qtyStamp) {
            read.qtyStamp = at;
            read.qty = toDouble(state.value(keys.qtyKey));
        }
        const double qty = read.qty;
        // A flat position counts nothing whatever the prices, so they are not looked up.
        if (!(std::abs(qty) > 1e-7))
            return 0.0;
        return openPositionPnl<Known>(state, keys, read, spot);
    }

    template <bool Known>
    Q_NEVER_INLINE double openPositionPnl(BlueprintRuntimeState &state, const SymbolKeys &keys, PositionRead &read,
                                          bool spot)
    {
        const double qty = read.qty;
        if (const qint64 at = Known ? read.avgStamp : state.valueRevisionAt(read.avgPlace); at != read.avgStamp) {
            read.avgStamp = at;
            read.avg = toDouble(state.value(keys.avgPriceKey));
        }
        const double avg = read.avg;
        double price = 0.0;
        if constexpr (!Known) {
            const qint64 closeStamp = state.valueRevisionAt(read.closePlace);
            const qint64 listStamp = closeStamp != 0 ? closeStamp : state.valueRevisionAt(read.seriesPlace);
            read.listed = listStamp != 0;
            if (read.listed && listStamp != read.closesStamp) {
                read.closesStamp = listStamp;
                read.closes = closesOf(state, closeStamp != 0 ? keys.closeKey : keys.seriesKey);
            }
        }
        if (read.listed) {
            const QList<double> &closes = *read.closes;
            if (!closes.isEmpty()) {
                const qint64 index = barIndex(state, closes.size() - 1);
                price = closes.at(std::clamp<qint64>(index, 0, closes.size() - 1));
            }
        }
        if (!(avg > 0.0) || !(price > 0.0))
            return 0.0;
        if (spot)
            return qty > 0.0 ? (price - avg) * qty : 0.0;
        return qty > 0.0 ? (price - avg) * qty : (avg - price) * std::abs(qty);
    }

    // Writes the value unless the key holds it (a number to the bit), known
    // from the kept stamp without a read (`Known`: the key was not written
    // since, so the stamp is not read either).
    template <bool Known, class T>
    Q_ALWAYS_INLINE void assignKept(BlueprintRuntimeState &state, Key key, KeptValue<T> &kept, T value)
    {
        if (Known || stamp(state, key) == kept.stamp) {
            if (sameKept(kept.held, value))
                return;
            if constexpr (std::is_same_v<T, double>)
                kept.stamp = state.insertNumberAt(places[key], value);
            else
                kept.stamp = state.insertAt(places[key], QCborValue(value));
            kept.held = value;
        } else {
            assignWrittenElsewhere(state, key, kept, value);
        }
    }

    // Held by someone else's write: compared as the value it must be.
    template <class T>
    Q_NEVER_INLINE void assignWrittenElsewhere(BlueprintRuntimeState &state, Key key, KeptValue<T> &kept, T value)
    {
        assign(state, *kKeys[key], value);
        // A key written for the first time comes last: the places of
        // the others stay, and the next bar finds them all again.
        kept.stamp = state.valueRevision(*kKeys[key]);
        kept.held = value;
    }

    template <bool Known>
    Q_ALWAYS_INLINE double raiseKept(BlueprintRuntimeState &state, Key key, KeptNumber &kept, double fallback,
                                     double value)
    {
        if (Known || stamp(state, key) == kept.stamp) {
            const double raised = maxOf(kept.held, value);
            if (!BlueprintRuntimeValues::sameBits(raised, kept.held)) {
                kept.stamp = state.insertNumberAt(places[key], raised);
                kept.held = raised;
            }
            return raised;
        }
        return raiseWrittenElsewhere(state, key, kept, fallback, value);
    }

    Q_NEVER_INLINE double raiseWrittenElsewhere(BlueprintRuntimeState &state, Key key, KeptNumber &kept,
                                                double fallback, double value)
    {
        const double raised = raise(state, *kKeys[key], fallback, value);
        kept.stamp = state.valueRevision(*kKeys[key]);
        kept.held = raised;
        return raised;
    }

    // The positions worked out again when a key came or went.
    Q_NEVER_INLINE void readPositions(BlueprintRuntimeState &state)
    {
        positions = positionsOf(state);
        keysRevision = state.keysRevision();
        // Closes are told by their list's stamp (never reused), so the ones
        // read before are kept: a position opened again reads no list.
        std::vector<PositionRead> fresh(positions->positions.size());
        for (size_t i = 0; i < fresh.size() && !reads.empty(); ++i) {
            const PositionRead &before = reads[std::min(i, reads.size() - 1)];
            fresh[i].closesStamp = before.closesStamp;
            fresh[i].closes = before.closes;
        }
        reads = std::move(fresh);
        layout = kNoLayout;
    }

    // The bar's numbers written (`Known`: none of the keys but the bar index
    // was written since the last bar, so nothing else is read).
    template <bool Known>
    double mark(BlueprintRuntimeState &state, bool *liquidatedOut)
    {
        if constexpr (!Known) {
            readSettings(state);
            if (const qint64 at = stamp(state, Realized); at != realizedStamp) {
                realizedStamp = at;
                realized = number(state, kRealized, 0.0);
            }
        }
        double unrealizedNow = 0.0;
        bool openNow = false;
        const std::vector<SymbolKeys> &keys = positions->positions;
        for (size_t i = 0; i < keys.size(); ++i) {
            unrealizedNow += positionPnl<Known>(state, keys[i], reads[i], spot);
            openNow = openNow || std::abs(reads[i].qty) > 1e-7;
        }
        open = openNow;

        assignKept<Known>(state, Unrealized, unrealized, unrealizedNow);
        assignKept<Known>(state, EquityBase, equityBase, base);
        const double equityNow = base + realized + unrealizedNow;
        assignKept<Known>(state, Equity, equity, equityNow);
        const double peakNow = raiseKept<Known>(state, EquityPeak, peak, base, equityNow);
        const double drawdownNow = std::abs(peakNow) > 1e-7
                                       ? clampOf((peakNow - equityNow) / std::abs(peakNow) * 100.0, 0.0, 100.0)
                                       : 0.0;
        raiseKept<Known>(state, MaxDrawdown, drawdown, 0.0, drawdownNow);
        // A futures run's base is its configured margin.
        const double marginNow = spot ? equityNow : base + realized + unrealizedNow;
        const bool wiped = !spot && marginNow <= 1e-7;
        assignKept<Known>(state, MarginBalance, margin, marginNow);
        assignKept<Known>(state, Liquidated, liquidated, wiped);
        // The keys of this state watched (a key written here for the first
        // time moved the layout: from the next bar's places).
        if (!Known && watches != state.watchesStamp() && state.layoutStamp() == layout)
            watches = watchKeys(state) ? state.watchesStamp() : -1;
        watchStamp = watches == state.watchesStamp() ? state.watchStamp() : -1;
        if (liquidatedOut)
            *liquidatedOut = wiped;
        return equityNow;
    }
};

Tracker::Tracker() : m_kept(std::make_unique<Kept>()) {}

Tracker::~Tracker() = default;

double Tracker::update(BlueprintRuntimeState &state, bool *liquidated)
{
    Kept &kept = *m_kept;
    if (kept.keysRevision != state.keysRevision())
        kept.readPositions(state);
    if (state.layoutStamp() != kept.layout)
        kept.placeKeys(state);
    // Nothing read or written last bar was written since: the same numbers
    // again, unless an open position is marked at a bar index that moved.
    if (state.watchStamp() == kept.watchStamp) {
        if (!kept.open || kept.stamp(state, Index) == kept.indexStamp) {
            if (liquidated)
                *liquidated = kept.liquidated.held;
            return kept.equity.held;
        }
        return kept.mark<true>(state, liquidated);
    }
    return kept.mark<false>(state, liquidated);
}

double updateRealtimeBacktestStats(BlueprintRuntimeState &state, bool *liquidated)
{
    thread_local Tracker tracker;
    return tracker.update(state, liquidated);
}

} // namespace BlueprintBacktestRunningStats
