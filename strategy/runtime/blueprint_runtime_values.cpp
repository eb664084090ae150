#include "strategy/runtime/blueprint_runtime_values.h"

#include "core/i18n/translation.h"
#include "strategy/model/blueprint_json.h"
#include "strategy/model/blueprint_runtime_market_snapshot.h"
#include "strategy/model/blueprint_runtime_state_derived.h"
#include "strategy/model/blueprint_runtime_state_names.h"

#include <QCborArray>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <optional>
#include <type_traits>
#include <vector>

namespace {

const QString valueKey = QStringLiteral("value");

// Integer text: optional sign, then decimal digits or "0x" and hex digits.
std::optional<qint64> parseIntegerText(const QString &raw)
{
    QString text = raw.trimmed();
    if (text.isEmpty())
        return std::nullopt;
    bool negative = false;
    if (text.front() == u'+' || text.front() == u'-') {
        negative = text.front() == u'-';
        text.remove(0, 1);
    }
    int base = 10;
    if (text.startsWith(u"0x", Qt::CaseInsensitive)) {
        base = 16;
        text.remove(0, 2);
    }
    if (text.isEmpty())
        return std::nullopt;
    for (const QChar ch : text) {
        const bool digit = ch >= u'0' && ch <= u'9';
        const bool hex = base == 16 && ((ch >= u'a' && ch <= u'f') || (ch >= u'A' && ch <= u'F'));
        if (!digit && !hex)
            return std::nullopt;
    }
    bool ok = false;
    const qulonglong magnitude = text.toULongLong(&ok, base);
    const qulonglong limit = negative ? qulonglong(std::numeric_limits<qint64>::max()) + 1
                                      : qulonglong(std::numeric_limits<qint64>::max());
    if (!ok || magnitude > limit)
        return std::nullopt;
    if (negative)
        return magnitude == limit ? std::numeric_limits<qint64>::min() : -qint64(magnitude);
    return qint64(magnitude);
}

// Float text: decimal or exponent notation, and the words NaN and Infinity.
std::optional<double> parseFloatText(const QString &raw)
{
    const QString text = raw.trimmed();
    if (text.isEmpty())
        return std::nullopt;
    if (text == u"NaN")
        return std::numeric_limits<double>::quiet_NaN();
    if (text == u"Infinity" || text == u"+Infinity")
        return std::numeric_limits<double>::infinity();
    if (text == u"-Infinity")
        return -std::numeric_limits<double>::infinity();
    for (const QChar ch : text) {
        const bool allowed = (ch >= u'0' && ch <= u'9') || ch == u'.' || ch == u'e' || ch == u'E' || ch == u'+'
                             || ch == u'-';
        if (!allowed)
            return std::nullopt;
    }
    const QByteArray bytes = text.toLatin1();
    char *end = nullptr;
    const double value = std::strtod(bytes.constData(), &end);
    if (end != bytes.constData() + bytes.size())
        return std::nullopt;
    return value;
}

double lastOf(const QCborArray &list, double fallback)
{
    if (list.isEmpty())
        return fallback;
    return BlueprintRuntimeValues::resolveIndexedNumericValue(list, list.size() - 1, fallback);
}

} // namespace

namespace BlueprintRuntimeValues {

qint64 toInt(const QCborValue &value, qint64 fallback)
{
    if (value.isInteger())
        return value.toInteger();
    if (value.isDouble()) {
        const double number = std::trunc(value.toDouble());
        // 2^63 is the first float beyond the range; NaN fails both tests.
        if (!(number >= -9223372036854775808.0 && number < 9223372036854775808.0))
            return fallback;
        return qint64(number);
    }
    if (value.isString())
        return parseIntegerText(value.toString()).value_or(fallback);
    if (value.isBool())
        return value.toBool() ? 1 : 0;
    return fallback;
}

double toDouble(const QCborValue &value, double fallback)
{
    if (value.isDouble())
        return value.toDouble();
    if (value.isInteger())
        return double(value.toInteger());
    if (value.isString())
        return parseFloatText(value.toString()).value_or(fallback);
    if (value.isBool())
        return value.toBool() ? 1.0 : 0.0;
    if (value.isArray())
        return lastOf(value.toArray(), fallback);
    if (value.isMap()) {
        const QCborMap map = value.toMap();
        if (map.contains(valueKey))
            return toDouble(map.value(valueKey), fallback);
        for (const char *key : {"series", "close", "items"}) {
            const QCborValue list = map.value(QLatin1String(key));
            if (list.isArray())
                return lastOf(list.toArray(), fallback);
        }
    }
    return fallback;
}

double resolveIndexedNumericValue(const QCborValue &value, qint64 index, double fallback)
{
    if (value.isNull() || value.isUndefined())
        return fallback;
    if (value.isDouble() || value.isInteger() || value.isBool() || value.isString())
        return toDouble(value, fallback);
    if (value.isArray()) {
        const QCborArray list = value.toArray();
        if (list.isEmpty())
            return fallback;
        const QCborValue element = list.at(std::clamp<qint64>(index, 0, list.size() - 1));
        if (element.isDouble())
            return element.toDouble();
        if (element.isInteger())
            return double(element.toInteger());
        if (element.isNull() || element.isUndefined())
            return fallback;
        const double number = toDouble(element, std::numeric_limits<double>::quiet_NaN());
        return std::isnan(number) ? fallback : number;
    }
    if (value.isMap()) {
        const QCborMap map = value.toMap();
        const QCborValue scalar = map.value(valueKey);
        if (!scalar.isNull() && !scalar.isUndefined())
            return toDouble(scalar, fallback);
        const QCborValue series = map.value(QLatin1String("series"));
        if (series.isArray() && !series.toArray().isEmpty())
            return resolveIndexedNumericValue(series, index, fallback);
    }
    return fallback;
}

bool toBool(const QCborValue &value, bool fallback)
{
    if (value.isBool())
        return value.toBool();
    if (value.isInteger())
        return value.toInteger() != 0;
    if (value.isDouble())
        return value.toDouble() != 0.0; // NaN is not 0
    if (value.isString()) {
        const QString text = value.toString().trimmed().toLower();
        if (text == u"true" || text == u"1")
            return true;
        if (text == u"false" || text == u"0")
            return false;
    }
    return fallback;
}

std::optional<bool> toNullableBool(const QCborValue &value)
{
    if (value.isBool() || value.isInteger() || value.isDouble())
        return toBool(value);
    if (value.isString()) {
        const QString text = value.toString().trimmed().toLower();
        if (text == u"true" || text == u"1")
            return true;
        if (text == u"false" || text == u"0")
            return false;
    }
    return std::nullopt;
}

QString normalizeSymbol(const QString &symbol)
{
    // A symbol in runtime form already (capitals and digits, no "SWAP" end)
    // is handed back as it is, without making a new text.
    const bool runtimeForm = std::all_of(symbol.cbegin(), symbol.cend(),
                                         [](QChar c) { return (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9'); });
    if (runtimeForm && !symbol.isEmpty() && !symbol.endsWith(u"SWAP"))
        return symbol;
    QString text = symbol.trimmed();
    if (text.isEmpty())
        return {};
    text = text.toUpper();
    text.remove(u'-');
    if (text.endsWith(u"SWAP"))
        text.chop(4);
    return text;
}

QString normalizeSymbol(const QCborValue &symbol)
{
    // Asked several times a bar with the same text: the last answer of this
    // thread is kept, so the text is not read out again.
    struct Last {
        QCborValue symbol;
        QString normalized;
    };
    thread_local std::optional<Last> last;
    if (!symbol.isString())
        return normalizeSymbol(BlueprintJson::text(symbol));
    if (!last || last->symbol != symbol)
        last = Last{symbol, normalizeSymbol(symbol.toString())};
    return last->normalized;
}

QString textOr(const QCborValue &value, const QString &fallback)
{
    return BlueprintJson::isAbsent(value) ? fallback : BlueprintJson::text(value);
}

QCborMap keysWithNulls(std::initializer_list<const char *> keys)
{
    QCborMap map;
    for (const char *key : keys)
        map.insert(QLatin1String(key), QCborValue());
    return map;
}

namespace {

// Writes the values over the map's, in key order. The map is made its own
// once, by begin(): comparing with end() would check that again per value.
void writeInKeyOrder(QCborMap &map, std::initializer_list<QCborValue> values)
{
    const qsizetype count = std::min<qsizetype>(map.size(), qsizetype(values.size()));
    auto slot = map.begin();
    auto value = values.begin();
    for (qsizetype i = 0; i < count; ++i)
        (slot++).value() = *value++;
}

} // namespace

QCborMap keyedMap(const QCborMap &keys, std::initializer_list<QCborValue> values)
{
    QCborMap map = keys;
    writeInKeyOrder(map, values);
    return map;
}

QCborMap keyedMapInto(QCborMap &kept, const QCborMap &keys, std::initializer_list<QCborValue> values)
{
    if (kept.size() != keys.size())
        kept = keys;
    writeInKeyOrder(kept, values);
    return kept;
}

QCborMap::ConstIterator KeyPlaceHint::find(const QCborMap &map) const
{
    if (m_place >= 0 && m_place < map.size()) {
        const QCborMap::ConstIterator at = map.constBegin() + m_place;
        if (at.key() == m_key)
            return at;
    }
    const QCborMap::ConstIterator found = map.constFind(m_text);
    if (found != map.constEnd())
        m_place = found - map.constBegin();
    return found;
}

QCborMap::Iterator KeyPlaceHint::insert(QCborMap &map, const QCborValue &value) const
{
    if (m_place >= 0 && m_place < map.size() && (map.constBegin() + m_place).key() == m_key) {
        const QCborMap::Iterator at = map.begin() + m_place;
        at.value() = value;
        return at;
    }
    const QCborMap::Iterator at = map.insert(m_text, value);
    m_place = at - map.begin();
    return at;
}

QString keptText(const char *key)
{
    return keptForTexts<QString>(key, [](const QString &text) { return text; });
}

QCborValue keptTextValue(const QString &text)
{
    thread_local QHash<QString, QCborValue> kept;
    return keptPerText(kept, text, 64, [&text] { return QCborValue(text); });
}

namespace {

template <class T>
using ReadList = BlueprintRuntimeReadList<T>;

// The numbers as a CBOR list, in order.
template <class T>
QCborArray cborListOf(const QList<T> &values)
{
    QCborArray list;
    for (const T value : values)
        list.append(value);
    return list;
}

// The list's numbers (elements that read as no number are left out), with
// whether every element was a double and every value finite.
void readNumbers(const QCborArray &list, ReadList<double> &read)
{
    // Each element read once, straight into the new list (a long series is
    // read once per run); one that reads as no number is rare, and the list
    // is then read again leaving it out.
    bool exact = true, finite = true, dropped = false;
    read.values = madeList<double>(list.size(), [&](qsizetype i) {
        const QCborValue element = list.at(i);
        if (element.isDouble()) {
            const double number = element.toDouble();
            finite = finite && std::isfinite(number);
            return number;
        }
        exact = false;
        const double number = toDouble(element, std::numeric_limits<double>::quiet_NaN());
        dropped = dropped || !(element.isInteger() || !std::isnan(number));
        return number;
    });
    read.exact = exact;
    read.plain = exact && finite;
    if (!dropped)
        return;
    read.values.clear();
    for (const QCborValue &element : list) {
        const double number = element.isDouble() ? element.toDouble()
                                                 : toDouble(element, std::numeric_limits<double>::quiet_NaN());
        if (element.isDouble() || element.isInteger() || !std::isnan(number))
            read.values.append(number);
    }
}

// The list's integers as readIntList gives them, with whether every element
// was an integer and none negative.
void readIntegers(const QCborArray &list, ReadList<qint64> &read)
{
    bool exact = true, negative = false;
    // Elements that are no number are left out only when a list has any:
    // told at the end, when the negatives they left are dropped.
    bool numbers = true;
    read.values = madeList<qint64>(list.size(), [&](qsizetype i) {
        const QCborValue element = list.at(i);
        qint64 number = 0;
        if (element.isInteger()) {
            number = element.toInteger();
        } else {
            exact = false;
            numbers = numbers && element.isDouble();
            number = toInt(element, -1);
        }
        negative = negative || number < 0;
        return number;
    });
    if (!numbers) {
        read.values.removeIf([](qint64 number) { return number < 0; });
        negative = false;
    }
    read.exact = exact;
    read.plain = !negative;
}

const QString numbersKind = QStringLiteral("series.double");
const QString integersKind = QStringLiteral("series.int");

// The reads in use, one table per number type for the whole process (a
// run's seed is made on one thread and replayed on another). Lists are told
// apart by their storage: iterators of two lists compare equal only when
// the lists share one container, and a read holds its list, so no other
// list can come to stand at that storage while the read is in use. Looked
// into only when a state has no read beside a list (once a run for the
// replay's series), where it costs far less than the read it may spare.
template <class T>
class SharedReads {
public:
    static SharedReads &instance()
    {
        static SharedReads reads;
        return reads;
    }

    std::shared_ptr<const ReadList<T>> find(const QCborArray &list)
    {
        const QCborArray::ConstIterator first = list.constBegin();
        const std::lock_guard lock(m_mutex);
        for (const std::weak_ptr<const ReadList<T>> &weak : m_reads) {
            if (std::shared_ptr<const ReadList<T>> kept = weak.lock(); kept && kept->source.constBegin() == first)
                return kept;
        }
        return nullptr;
    }

    void add(const std::shared_ptr<const ReadList<T>> &read)
    {
        const std::lock_guard lock(m_mutex);
        std::erase_if(m_reads, [](const std::weak_ptr<const ReadList<T>> &weak) { return weak.expired(); });
        m_reads.push_back(read);
    }

private:
    std::mutex m_mutex;
    std::vector<std::weak_ptr<const ReadList<T>>> m_reads;
};

// The read of the list, shared by every reader of that same list while one
// of them holds it. Only exact reads are shared: a list that is converted
// and written back is not kept alive by its read.
template <class T, class Read>
std::shared_ptr<const ReadList<T>> readOnce(const QCborArray &list, Read read)
{
    if (list.isEmpty())
        return std::make_shared<const ReadList<T>>();
    if (std::shared_ptr<const ReadList<T>> kept = SharedReads<T>::instance().find(list))
        return kept;
    auto made = std::make_shared<ReadList<T>>();
    read(list, *made);
    if (made->exact) {
        made->source = list;
        SharedReads<T>::instance().add(made);
    }
    return made;
}

// Whether every value is plain: finite numbers, integers not below zero.
// Every value is looked at (no early end), so the look runs several at a time.
template <class T>
bool allPlain(const QList<T> &values)
{
    bool plain = true;
    for (const T value : values) {
        if constexpr (std::is_floating_point_v<T>)
            plain &= std::isfinite(value);
        else
            plain &= value >= 0;
    }
    return plain;
}

// The list of the values (doubles or integers as they are) put under the
// key, with its read kept beside it and shared (see readOnce).
template <class T>
QCborArray insertRead(BlueprintRuntimeState &state, const BlueprintRuntimeStateKey &key, const QList<T> &values,
                      const QString &kind)
{
    auto made = std::make_shared<ReadList<T>>();
    made->values = values;
    made->source = cborListOf(values);
    made->plain = allPlain(values);
    state.insert(key, made->source);
    if (!values.isEmpty())
        SharedReads<T>::instance().add(made);
    BlueprintRuntimeStateDerived::keep(state, key, kind, made);
    return made->source;
}

// The CBOR list of a read's numbers, made on its first read.
template <class T>
class UnmadeList final : public BlueprintRuntimeLazyValue {
public:
    explicit UnmadeList(std::shared_ptr<const ReadList<T>> read) : m_read(std::move(read)) {}

protected:
    QCborValue make() const override { return cborListOf(m_read->values); }

private:
    std::shared_ptr<const ReadList<T>> m_read;
};

// The values under each key, their list left unmade and their read kept
// beside it. The read holds no list, so it is not shared through
// SharedReads: a list made later and put elsewhere is read again there.
template <class T>
void insertUnmade(BlueprintRuntimeState &state, std::initializer_list<BlueprintRuntimeStateKey> keys,
                  const QList<T> &values, const QString &kind)
{
    auto made = std::make_shared<ReadList<T>>();
    made->values = values;
    made->plain = allPlain(values);
    const auto list = std::make_shared<const UnmadeList<T>>(made);
    for (const BlueprintRuntimeStateKey &key : keys) {
        state.insertLazy(key, list);
        BlueprintRuntimeStateDerived::keep(state, key, kind, made);
    }
}

// The read kept beside the key's list, made (and kept) when none is. A list
// that is not exact is written back converted when `writeBack`, else given
// as none; anything but a list gives none.
template <class T, class Read>
std::shared_ptr<const ReadList<T>> keptRead(BlueprintRuntimeState &state, const BlueprintRuntimeStateKey &key,
                                            const QString &kind, bool writeBack, Read read,
                                            QCborArray (*toList)(const QList<T> &))
{
    if (auto cached = BlueprintRuntimeStateDerived::find<ReadList<T>>(state, key, kind))
        return cached;
    const QCborValue stored = state.value(key);
    if (!stored.isArray())
        return nullptr;
    std::shared_ptr<const ReadList<T>> made = readOnce<T>(stored.toArray(), read);
    if (!made->exact) {
        if (!writeBack)
            return nullptr;
        state.insert(key, toList(made->values));
    }
    BlueprintRuntimeStateDerived::keep(state, key, kind, made);
    return made;
}

} // namespace

QList<double> readDoubleList(const QCborValue &value)
{
    // Read through a const list: iterating the shared one would copy it first.
    ReadList<double> read;
    readNumbers(value.toArray(), read);
    return read.values;
}

QList<qint64> readIntList(const QCborValue &value)
{
    ReadList<qint64> read;
    readIntegers(value.toArray(), read);
    return read.values;
}

// The list read is kept beside the value until it changes, so a long series
// read on every bar is converted once.
QList<double> stateSeries(BlueprintRuntimeState &state, const BlueprintRuntimeStateKey &key)
{
    const auto read = keptRead<double>(state, key, numbersKind, true, readNumbers, toCborArray);
    return read ? read->values : QList<double>{}; // shared, not copied
}

QList<qint64> stateIntSeries(BlueprintRuntimeState &state, const BlueprintRuntimeStateKey &key)
{
    const auto read = keptRead<qint64>(state, key, integersKind, true, readIntegers, cborListOf<qint64>);
    return read ? read->values : QList<qint64>{};
}

QCborArray insertSeries(BlueprintRuntimeState &state, const BlueprintRuntimeStateKey &key, const QList<double> &values)
{
    return insertRead(state, key, values, numbersKind);
}

QCborArray insertIntSeries(BlueprintRuntimeState &state, const BlueprintRuntimeStateKey &key,
                           const QList<qint64> &values)
{
    return insertRead(state, key, values, integersKind);
}

void insertUnmadeSeries(BlueprintRuntimeState &state, std::initializer_list<BlueprintRuntimeStateKey> keys,
                        const QList<double> &values)
{
    insertUnmade(state, keys, values, numbersKind);
}

void insertUnmadeIntSeries(BlueprintRuntimeState &state, const BlueprintRuntimeStateKey &key,
                           const QList<qint64> &values)
{
    insertUnmade(state, {key}, values, integersKind);
}

std::shared_ptr<const BlueprintRuntimeReadList<double>> storedNumbers(BlueprintRuntimeState &state,
                                                                      const BlueprintRuntimeStateKey &key)
{
    return keptRead<double>(state, key, numbersKind, false, readNumbers, toCborArray);
}

std::shared_ptr<const BlueprintRuntimeReadList<double>> keptNumbers(const BlueprintRuntimeState &state,
                                                                    const BlueprintRuntimeStateKey &key)
{
    return BlueprintRuntimeStateDerived::find<ReadList<double>>(state, key, numbersKind);
}

std::shared_ptr<const BlueprintRuntimeReadList<qint64>> storedIntegers(BlueprintRuntimeState &state,
                                                                       const BlueprintRuntimeStateKey &key)
{
    return keptRead<qint64>(state, key, integersKind, false, readIntegers, cborListOf<qint64>);
}

QCborArray toCborArray(const QList<double> &series)
{
    return cborListOf(series);
}

namespace {

// The synthetic series' base price and phase for a symbol and time.
struct MockWave {
    double base, phase;

    MockWave(qint64 nowMs, const QString &symbol)
    {
        qint64 codeUnitSum = 0;
        for (const QChar ch : symbol)
            codeUnitSum += ch.unicode();
        base = double(((codeUnitSum % 50'000) + 50'000) % 50'000 + 9'000);
        phase = double((((nowMs / 1000) % 360) + 360) % 360);
    }

    double at(int i, int count) const
    {
        return base + base * 0.002 * std::sin((phase + i) / 8.0) + (i - count / 2.0) * 0.35;
    }
};

} // namespace

QList<double> mockSeries(int count, qint64 nowMs, const QString &symbol)
{
    const MockWave wave(nowMs, symbol);
    QList<double> series;
    series.reserve(std::max(count, 0));
    for (int i = 0; i < count; ++i)
        series.append(wave.at(i, count));
    return series;
}

BlueprintRuntimeMockBar mockBar(qint64 nowMs, const QString &symbol)
{
    const QList<double> series = mockSeries(8, nowMs, symbol);
    const auto [low, high] = std::minmax_element(series.cbegin(), series.cend());
    return {series.front(), *high * 1.0005, *low * 0.9995, series.back()};
}

double mockPrice(qint64 nowMs, const QString &symbol)
{
    // The one point of a series of one, without the list.
    return MockWave(nowMs, symbol).at(0, 1);
}

std::optional<double> resolveBacktestOrMockPrice(qint64 nowMs, const QString &mode, BlueprintRuntimeState &state,
                                                 const QString &symbol)
{
    // Texts made once: a compare starts with their lengths, none counted per call.
    static const QString backtest = QStringLiteral("backtest"), live = QStringLiteral("live");
    if (mode == backtest) {
        // Asked several times a bar for the same symbol: the closes read out
        // of the series are kept while its stamp stays.
        thread_local SymbolStateKey seriesKey;
        struct Kept {
            qint64 stamp = 0;
            QList<double> closes;
        };
        thread_local Kept kept;
        const BlueprintRuntimeStateKey &key = seriesKey.of(QLatin1StringView("backtest.series."), symbol);
        if (state.valueRevision(key) != kept.stamp) {
            kept.closes = stateSeries(state, key);
            kept.stamp = state.valueRevision(key);
        }
        const QList<double> &closes = kept.closes;
        if (!closes.isEmpty()) {
            const qint64 index = toInt(state.value(BlueprintRuntimeStateNames::backtestIndex), closes.size() - 1);
            return closes.at(std::clamp<qint64>(index, 0, closes.size() - 1));
        }
    }
    if (mode == live)
        return std::nullopt;
    return mockPrice(nowMs, symbol);
}

std::optional<double> resolveMarketPrice(const BlueprintRuntimeMarketSnapshot &snapshot, const QString &symbol,
                                         std::optional<double> fallback)
{
    // A backtest's snapshot holds no prices: no symbol text is made for it.
    if (snapshot.lastPrices.isEmpty())
        return fallback;
    const auto it = snapshot.lastPrices.constFind(normalizeSymbol(symbol));
    if (it != snapshot.lastPrices.cend() && *it > 0.0)
        return *it;
    return fallback;
}

} // namespace BlueprintRuntimeValues
