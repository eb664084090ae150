#pragma once

#include "core/i18n/translation.h"
#include "strategy/model/blueprint_runtime_state.h"

#include <QCborArray>
#include <QCborValue>
#include <QHash>
#include <QList>
#include <QString>

#include <initializer_list>
#include <iterator>
#include <memory>
#include <optional>

struct BlueprintRuntimeMarketSnapshot;

// One synthetic candle, never stored in the runtime state.
struct BlueprintRuntimeMockBar {
    double open = 0.0;
    double high = 0.0;
    double low = 0.0;
    double close = 0.0;
};

// The forgiving readers through which the runtime turns loose JSON-like
// values (node params, port values, runtime-state entries) into numbers,
// booleans, symbols and series, and the deterministic synthetic prices used
// when a paper or backtest tick has no market data. None of them throws.
namespace BlueprintRuntimeValues {

// Integers as they are, other numbers truncated toward zero; integer text
// (sign, decimal digits or "0x" hex); booleans 1/0. A NaN, an infinity or a
// number beyond the 64-bit range gives the fallback, as does anything else.
qint64 toInt(const QCborValue &value, qint64 fallback = 0);
// Numbers widened; float text (also "NaN", "Infinity"); booleans 1/0; a list
// gives its last element; a map its "value", else the last of its "series",
// "close" or "items" list.
double toDouble(const QCborValue &value, double fallback = 0.0);
// The element at the index (clamped into the list) of a series-like value.
double resolveIndexedNumericValue(const QCborValue &value, qint64 index, double fallback);
// Booleans as they are; numbers true when not 0 (NaN true); "true"/"1" and
// "false"/"0" after trimming, any case.
bool toBool(const QCborValue &value, bool fallback = false);
// Booleans as they are; numbers true when not 0; "true"/"1" and "false"/"0";
// none for anything else.
std::optional<bool> toNullableBool(const QCborValue &value);
// Upper case, "-" removed, a trailing "SWAP" cut: "btc-usdt-swap" gives "BTCUSDT".
QString normalizeSymbol(const QString &symbol);
QString normalizeSymbol(const QCborValue &symbol);
// A text parameter with a default: the text form, or the default when absent or null.
QString textOr(const QCborValue &value, const QString &fallback = {});

// A map of the keys in order, each holding null: built once, the form
// keyedMap fills.
QCborMap keysWithNulls(std::initializer_list<const char *> keys);
// A copy of such a map with its values written in place, in key order: the
// same map as inserting key by key, made with one allocation for all keys
// instead of one growth per key. Keys without a value stay null.
QCborMap keyedMap(const QCborMap &keys, std::initializer_list<QCborValue> values);
// The same map written into `kept` (the one a node gave last time, empty at
// first): in place while nobody else holds it, else copied first, so maps
// handed out before keep their values.
QCborMap keyedMapInto(QCborMap &kept, const QCborMap &keys, std::initializer_list<QCborValue> values);

// A key of a map looked for first at the place it was found last time (the
// hint): maps of one shape (a node's intents) hold it at the same place, so
// one compare replaces a walk over the keys before it. The place is taken
// when its key is the one asked for (maps made by inserting hold each key
// once, so it is the entry constFind gives); otherwise the key is searched
// as before and the hint moves to where it was found. Kept per thread.
class KeyPlaceHint {
public:
    explicit KeyPlaceHint(QLatin1StringView key) : m_text(key), m_key(QString(key)) {}
    QCborMap::ConstIterator find(const QCborMap &map) const;
    // The same map as map.insert(key, value): written at the hinted place
    // when the key is there, else inserted (searched, appended when absent)
    // with the hint moved to where it went. A hint past the map's end (a key
    // appended to a map one shorter) costs no compare.
    QCborMap::Iterator insert(QCborMap &map, const QCborValue &value) const;

private:
    QLatin1StringView m_text;
    QCborValue m_key;
    mutable qsizetype m_place = -1;
};

// A state key of a prefix and a symbol, made again only when the symbol
// changes: a call site asking every bar for the same symbol keeps one per
// thread (thread_local) and hashes no text.
class SymbolStateKey {
public:
    const BlueprintRuntimeStateKey &of(QLatin1StringView prefix, const QString &symbol)
    {
        if (m_key.text().isEmpty() || m_symbol != symbol) {
            m_symbol = symbol;
            m_key = QString(prefix + symbol);
        }
        return m_key;
    }

private:
    QString m_symbol;
    BlueprintRuntimeStateKey m_key;
};

// The value made for the text, kept in a per-thread memo of at most `cap`
// texts (emptied when full): the same few come back every bar, and making
// one costs allocations.
template <typename Value, typename Make>
const Value &keptPerText(QHash<QString, Value> &memo, const QString &text, qsizetype cap, Make make)
{
    auto kept = memo.constFind(text);
    if (kept == memo.cend()) {
        if (memo.size() >= cap)
            memo.clear();
        kept = memo.insert(text, make());
    }
    return *kept;
}

// The text as a value, kept in a per-thread memo: orders and events carry the
// same few texts (sides, kinds, symbols, node ids) each time, and a value
// copied from a kept one shares its text instead of allocating it again.
QCborValue keptTextValue(const QString &text);

// What `make` builds from a message key's text, made once per key and kept
// until the texts change (most bars give the same few messages). The key
// must be a literal: it is kept by its address.
template <class T, class Make>
T keptForTexts(const char *key, Make make)
{
    struct Kept {
        quint64 revision = 0;
        T value;
    };
    thread_local QHash<const char *, Kept> kept;
    const quint64 revision = Translation::revision();
    Kept &entry = kept[key];
    if (entry.revision != revision)
        entry = {revision, make(i18n(QLatin1String(key)))};
    return entry.value;
}

// The language's text of a message key (see keptForTexts).
QString keptText(const char *key);

// The floats of a list: numbers widened, other elements read with toDouble
// and dropped when they do not read; anything but a list gives none.
QList<double> readDoubleList(const QCborValue &value);
// The integers of a list: a list of numbers truncated; any other list read
// with toInt, dropping negative and unreadable elements.
QList<qint64> readIntList(const QCborValue &value);

// A CBOR list read as numbers once, however many state keys hold it: keys
// given one and the same list (the run driver puts its close list under two)
// share one read. Immutable; `source` is the list read, held so that no other
// list can take its place while the read is in use.
template <class T>
struct BlueprintRuntimeReadList {
    QList<T> values;
    // Every element was a number of T's own CBOR kind (a double, an integer).
    bool exact = true;
    // Doubles: every value finite; integers: none negative.
    bool plain = true;
    QCborArray source;
};

// What stateSeries reads out of the list under the key (kept beside it as
// stateSeries keeps it), for a reader that must leave the state's values as
// they are: null when the key holds no list or one stateSeries would write
// back converted. A list read before on this thread and still in use (under
// another key, or in another state) is not read again.
std::shared_ptr<const BlueprintRuntimeReadList<double>> storedNumbers(BlueprintRuntimeState &state,
                                                                      const BlueprintRuntimeStateKey &key);
// The read of the key's list that the state keeps beside it, null when it
// keeps none: nothing is read or kept (the list may be left unmade).
std::shared_ptr<const BlueprintRuntimeReadList<double>> keptNumbers(const BlueprintRuntimeState &state,
                                                                    const BlueprintRuntimeStateKey &key);
// The same for stateIntSeries.
std::shared_ptr<const BlueprintRuntimeReadList<qint64>> storedIntegers(BlueprintRuntimeState &state,
                                                                       const BlueprintRuntimeStateKey &key);
// The numbers put under the key as a list of doubles, their read kept
// beside it as stateSeries keeps it: a caller holding its series as numbers
// (the run driver's candles) spares every reader of that list the read, on
// any thread and under any key the list is put, while the read is in use.
// Gives the list, to put under more keys.
QCborArray insertSeries(BlueprintRuntimeState &state, const BlueprintRuntimeStateKey &key, const QList<double> &values);
// The same for integers (a list of integers, read as stateIntSeries reads it).
QCborArray insertIntSeries(BlueprintRuntimeState &state, const BlueprintRuntimeStateKey &key,
                           const QList<qint64> &values);
// The numbers put under each key with their read beside them, as insertSeries
// puts them, but with the list itself made only when something reads it:
// a state handed over as it is (the run driver's seed to its worker) holds
// the reads, and a long series' readers take its numbers from there.
void insertUnmadeSeries(BlueprintRuntimeState &state, std::initializer_list<BlueprintRuntimeStateKey> keys,
                        const QList<double> &values);
// The same for integers.
void insertUnmadeIntSeries(BlueprintRuntimeState &state, const BlueprintRuntimeStateKey &key,
                           const QList<qint64> &values);

// A list of `count` values, value i made by `make(i)`, each written once into
// storage sized up front (the sized constructor zero-fills it first, and a
// long series made once per run then pays for two passes).
template <class T, class Make>
QList<T> madeList(qsizetype count, Make make)
{
    // Just what QList's range constructor uses: the distance and a forward walk.
    class Maker {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = T;
        using difference_type = qsizetype;
        using pointer = const T *;
        using reference = T;

        Maker(qsizetype at, Make *make) : m_at(at), m_make(make) {}
        T operator*() const { return (*m_make)(m_at); }
        Maker &operator++()
        {
            ++m_at;
            return *this;
        }
        Maker operator++(int)
        {
            Maker was = *this;
            ++m_at;
            return was;
        }
        bool operator==(const Maker &other) const { return m_at == other.m_at; }
        bool operator!=(const Maker &other) const { return m_at != other.m_at; }
        difference_type operator-(const Maker &other) const { return m_at - other.m_at; }

    private:
        qsizetype m_at;
        Make *m_make;
    };
    if (count <= 0)
        return {};
    return QList<T>(Maker(0, &make), Maker(count, &make));
}

// The float series under a state key. A list that is not all floats is
// converted (unusable elements dropped) and written back; anything else
// gives an empty list and writes nothing.
QList<double> stateSeries(BlueprintRuntimeState &state, const BlueprintRuntimeStateKey &key);
inline QList<double> stateSeries(BlueprintRuntimeState &state, const QString &key)
{
    return stateSeries(state, BlueprintRuntimeStateKey(key));
}
// The same for integer series (the bar times): elements read with toInt
// (fallback -1), negative ones dropped.
QList<qint64> stateIntSeries(BlueprintRuntimeState &state, const BlueprintRuntimeStateKey &key);
inline QList<qint64> stateIntSeries(BlueprintRuntimeState &state, const QString &key)
{
    return stateIntSeries(state, BlueprintRuntimeStateKey(key));
}
QCborArray toCborArray(const QList<double> &series);

// Deterministic synthetic closes of a symbol: a slow sine wave around a base
// price derived from the symbol, the newest point last.
QList<double> mockSeries(int count, qint64 nowMs, const QString &symbol);
BlueprintRuntimeMockBar mockBar(qint64 nowMs, const QString &symbol);
double mockPrice(qint64 nowMs, const QString &symbol);

// The reference price when no live price is available: the backtest close at
// the current bar, else the synthetic price. Live mode never invents a price:
// it gives none, and the caller reports the missing data.
std::optional<double> resolveBacktestOrMockPrice(qint64 nowMs, const QString &mode, BlueprintRuntimeState &state,
                                                 const QString &symbol);
// The snapshot's positive last price of the symbol, else the fallback.
std::optional<double> resolveMarketPrice(const BlueprintRuntimeMarketSnapshot &snapshot, const QString &symbol,
                                         std::optional<double> fallback);

} // namespace BlueprintRuntimeValues
