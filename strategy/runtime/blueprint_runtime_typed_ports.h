#pragma once

#include "strategy/model/blueprint_runtime_lazy_value.h"
#include "strategy/runtime/blueprint_runtime_same_bits.h"

#include <QCborMap>
#include <QCborValue>
#include <QList>
#include <QString>
#include <QStringView>

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

// Series of a node's ports as flat doubles, beside the CBOR output map that
// stays the form nodes, the debug window and the scene see. A node that has
// its lists as doubles already publishes them, so a reader takes them as they
// are instead of reading every element of the CBOR list back. A published
// series holds exactly the doubles of the port's CBOR list, which is never
// empty. A port's plain number or boolean may be published the same way: it
// is the double or boolean the port holds in the CBOR map; so may the newest
// element of a port's list of integers, and the double a port's map holds
// under "value" (an indicator's newest value).
//
// A node may also hand its CBOR outputs over unmade, to be made only when a
// reader of the CBOR form asks: lazily (a value that makes them), or as its
// published numbers and booleans when those are its whole outputs map.
//
// Aligned to a cache line: what a tick clears and writes of every node it
// runs (the counts, then the inline scalars) lies in the first two.
class alignas(64) BlueprintRuntimeTypedPorts {
public:
    using Series = std::shared_ptr<const QList<double>>;

    // The port's published number or boolean (a boolean as 1 or 0), none for anything else.
    struct Plain {
        double number;
        bool isBool;
    };
    std::optional<Plain> plain(QStringView port) const
    {
        const Scalar *scalar = find(*this, port);
        if (!scalar || (scalar->kind != Kind::number && scalar->kind != Kind::boolean))
            return std::nullopt;
        return Plain{scalar->number, scalar->kind == Kind::boolean};
    }
    // The port's published number, none when it published none (or another kind).
    std::optional<double> number(QStringView port) const
    {
        const Scalar *scalar = scalarOf(port, Kind::number);
        return scalar ? std::optional(scalar->number) : std::nullopt;
    }
    // The port's published boolean, none when it published none (or another kind).
    std::optional<bool> boolean(QStringView port) const
    {
        const Scalar *scalar = scalarOf(port, Kind::boolean);
        return scalar ? std::optional(scalar->number != 0.0) : std::nullopt;
    }
    // What plain(), numberUnderValue() and newestInteger() give for the
    // port, in one search (a port publishes one scalar at most).
    struct ScalarReads {
        enum class Read : unsigned char { none, plain, numberUnderValue, newestInteger };
        Read read = Read::none;
        bool isBool = false;
        double number = 0.0;
        qint64 integer = 0;
        // A plain value's number or a map's under "value"; none for another read.
        std::optional<double> asNumber() const
        {
            return read == Read::plain || read == Read::numberUnderValue ? std::optional(number) : std::nullopt;
        }
    };
    Q_ALWAYS_INLINE ScalarReads scalarReads(QStringView port) const { return readsOf(find(*this, port)); }
    // Where a reader found a port's series or text last: its place (none
    // before the first find) and the publisher's own text of the port name,
    // held so that text stays alive.
    struct PortPlace {
        size_t at = size_t(-1);
        QString port;
    };
    // Where a reader found a port's scalar last: its place (none before the
    // first find) and the publisher's names stamp then (see NamesStamp).
    struct ScalarPlace {
        size_t at = size_t(-1);
        quint64 names = 0;
    };
    // The same, tried first at the reader's place: a node publishes its
    // ports with the same texts in the same order every evaluation, so while
    // its names stamp stands the place still names the port, and a read is
    // a stamp compare, a count compare and a load. Most nodes publish their
    // ports inline; the rest is searched out of line.
    Q_ALWAYS_INLINE ScalarReads scalarReads(QStringView port, ScalarPlace &place) const
    {
        if (place.names == m_names.value() && place.at < m_inlineCount) [[likely]]
            return readsOf(m_inlineScalars[place.at].scalar);
        return scalarReadsSearching(port, place);
    }
    // The last element of a port's list of integers (such as candle times),
    // or an integer port's value: what a reader of the value's scalar takes
    // either way. None when none was published.
    std::optional<qint64> newestInteger(QStringView port) const
    {
        const Scalar *scalar = scalarOf(port, Kind::newestInteger);
        return scalar ? std::optional(scalar->integer) : std::nullopt;
    }
    // The double the port's map holds under "value", none when none was
    // published: what the port's value read as a number, or as a formula's
    // scalar, is.
    std::optional<double> numberUnderValue(QStringView port) const
    {
        const Scalar *scalar = scalarOf(port, Kind::numberUnderValue);
        return scalar ? std::optional(scalar->number) : std::nullopt;
    }
    Q_ALWAYS_INLINE void setNumber(const QString &port, double value) { setScalar(port, Kind::number, value, 0); }
    Q_ALWAYS_INLINE void setNumberUnderValue(const QString &port, double value)
    {
        setScalar(port, Kind::numberUnderValue, value, 0);
    }
    Q_ALWAYS_INLINE void setBool(const QString &port, bool value)
    {
        setScalar(port, Kind::boolean, value ? 1.0 : 0.0, 0);
    }
    Q_ALWAYS_INLINE void setNewestInteger(const QString &port, qint64 value)
    {
        setScalar(port, Kind::newestInteger, 0.0, value);
    }
    // Publishes the port's value when it is a float or a boolean; anything else is left out.
    void setPlain(const QString &port, const QCborValue &value)
    {
        if (value.isDouble())
            setNumber(port, value.toDouble());
        else if (value.isBool())
            setBool(port, value.toBool());
    }

    // The port's published text value (a symbol its readers take as it
    // stands), null when none was published: the very value the outputs map
    // holds under the port.
    const QCborValue *text(QStringView port) const
    {
        for (size_t i = 0; i < m_liveTexts; ++i) {
            if (m_texts[i].first == port)
                return &m_texts[i].second;
        }
        return nullptr;
    }
    // The same, tried first at the reader's place (as scalarReads with a
    // place does): a source publishes its texts with the same names in the
    // same order every evaluation, so there the name is told by identity.
    Q_ALWAYS_INLINE const QCborValue *text(QStringView port, PortPlace &place) const
    {
        if (place.at < m_liveTexts && BlueprintRuntimeValues::sameData(m_texts[place.at].first, place.port))
            return &m_texts[place.at].second;
        return textSearching(port, place);
    }
    // Publishes a port's text value, held until written over; a port
    // published once per evaluation at most.
    Q_ALWAYS_INLINE void setText(const QString &port, const QCborValue &value)
    {
        // Mostly the very port and value of the last evaluation at this
        // place: no count taken and let go again.
        if (m_liveTexts < m_texts.size()) [[likely]] {
            auto &held = m_texts[m_liveTexts];
            if (BlueprintRuntimeValues::sameData(held.first, port)
                && BlueprintRuntimeValues::sameCborValue(held.second, value)) [[likely]] {
                ++m_liveTexts;
                return;
            }
        }
        setTextHeldElse(port, value);
    }

    // The port's series, null when none was published.
    Series series(QStringView port) const
    {
        for (size_t i = 0; i < m_liveSeries; ++i) {
            if (m_series[i].first == port)
                return m_series[i].second;
        }
        return nullptr;
    }
    // The same without taking a reference: valid while the series stays published.
    const QList<double> *seriesData(QStringView port) const
    {
        for (size_t i = 0; i < m_liveSeries; ++i) {
            if (m_series[i].first == port)
                return m_series[i].second.get();
        }
        return nullptr;
    }
    // The same again, tried first at the reader's place (as scalarReads with a
    // place does), without taking a share of the list: valid until the
    // series is published again or dropped.
    Q_ALWAYS_INLINE const QList<double> *seriesAt(QStringView port, PortPlace &place) const
    {
        if (place.at < m_liveSeries && !place.port.isNull()
            && BlueprintRuntimeValues::sameData(m_series[place.at].first, place.port))
            return m_series[place.at].second.get();
        return seriesSearching(port, place);
    }
    // Publishes (or replaces) the port's series; an empty one is left out,
    // so the reader takes the CBOR list's path.
    void setSeries(const QString &port, Series values)
    {
        // Mostly a port not published yet, with a series: no earlier entry
        // to take out, and addSeries lets go of the kept ones it does not reuse.
        if (!values || values->isEmpty() || series(port))
            remove(port);
        addSeries(port, std::move(values));
    }
    void remove(QStringView port)
    {
        dropKept();
        std::erase_if(m_series, [port](const auto &entry) { return entry.first == port; });
        m_liveSeries = m_series.size();
    }
    // Publishes a port not published yet (no search for an earlier series).
    void addSeries(const QString &port, Series values)
    {
        if (!values || values->isEmpty())
            return;
        if (SeriesEntry *kept = keptAt(port))
            kept->second = std::move(values);
        else
            m_series.emplace_back(port, std::move(values));
        ++m_liveSeries;
    }
    // The same for a list that `owner` holds: where the last evaluation
    // published this very list for the port, it is published again without
    // counting the owner anew.
    template <class Owner>
    void addSeries(const QString &port, const std::shared_ptr<Owner> &owner, const QList<double> &values)
    {
        if (values.isEmpty())
            return;
        SeriesEntry *kept = keptAt(port);
        if (!kept)
            m_series.emplace_back(port, Series(owner, &values));
        else if (kept->second.get() != &values || kept->second.owner_before(owner) || owner.owner_before(kept->second))
            kept->second = Series(owner, &values);
        ++m_liveSeries;
    }
    void reserve(size_t ports) { m_series.reserve(ports); }
    // What addSeries(port, owner, values) does for the series of next(0),
    // next(1)... up to `count`, on ports just cleared, for the leading ones
    // whose entries the last evaluation published with these very texts of
    // the names in this order: a node publishing the same ports every
    // evaluation hands them over in one pass, told by the names' identity.
    // `next(at)` gives the port and its list; the number republished is
    // returned, and the caller publishes the rest one by one from there.
    template <class Owner, class Next>
    size_t republishKeptSeries(const std::shared_ptr<Owner> &owner, size_t count, Next &&next)
    {
        if (m_liveSeries != 0)
            return 0;
        const size_t kept = std::min(count, m_series.size());
        size_t at = 0;
        for (; at < kept; ++at) {
            const auto [port, values] = next(at);
            SeriesEntry &entry = m_series[at];
            if (values->isEmpty() || !BlueprintRuntimeValues::sameData(entry.first, *port))
                break;
            if (entry.second.get() != values || entry.second.owner_before(owner) || owner.owner_before(entry.second))
                entry.second = Series(owner, values);
        }
        m_liveSeries = at;
        return at;
    }
    // Lets go of every series, published or kept, keeping the capacity.
    void dropSeries()
    {
        m_series.clear();
        m_liveSeries = 0;
    }
    // Whether no series was published (scalars aside).
    bool isEmpty() const { return m_liveSeries == 0; }
    // Drops everything, keeping the capacity for the next evaluation (the
    // port names of the scalars stay held until written over; the series
    // stay held, unread, until published again or dropped). Run for every
    // written slot of every tick, so it is made in place.
    Q_ALWAYS_INLINE void clear()
    {
        m_liveSeries = 0;
        m_liveTexts = 0;
        m_inlineCount = 0;
        m_moreCount = 0;
        // Most evaluations publish neither: no call for them.
        if (m_lazyOutputs)
            m_lazyOutputs.reset();
        m_scalarOutputs = ScalarOutputs::none;
    }

    // Lets go of the outputs handed over unmade, which may share values with
    // the state, when the ports are read no more (until written again, which
    // begins with clear()); the rest stays held for its capacity.
    Q_ALWAYS_INLINE void releaseHeld()
    {
        if (m_lazyOutputs)
            m_lazyOutputs.reset();
        m_scalarOutputs = ScalarOutputs::none;
    }

    // The node's outputs map, made on first read; null when the node gave its
    // outputs as they are.
    const std::shared_ptr<const BlueprintRuntimeLazyValue> &lazyOutputs() const { return m_lazyOutputs; }
    void setLazyOutputs(std::shared_ptr<const BlueprintRuntimeLazyValue> outputs)
    {
        m_lazyOutputs = std::move(outputs);
    }

    // Marks the numbers and booleans published so far (and any published
    // after, until clear()) as the node's whole outputs map, in the order
    // first published, left unmade. Only numbers, booleans and numbers under
    // "value" (a port's map {"value": number}) may be published then.
    void setOutputsAreScalars() { m_scalarOutputs = ScalarOutputs::unmade; }
    // What clear(), setNumberUnderValue(port, value) and setOutputsAreScalars()
    // do, for a node whose last evaluation published that port's number alone
    // (with the same text of the name): the number is written over in place.
    // False, and nothing done, for any other node.
    Q_ALWAYS_INLINE bool republishLoneNumberUnderValue(const QString &port, double value)
    {
        PublishedScalar &held = m_inlineScalars[0];
        if (m_inlineCount != 1 || m_moreCount != 0 || m_liveSeries != 0 || m_liveTexts != 0 || m_lazyOutputs
            || held.scalar.kind != Kind::numberUnderValue || !BlueprintRuntimeValues::sameData(held.port, port))
            return false;
        held.scalar.number = value;
        m_scalarOutputs = ScalarOutputs::unmade;
        return true;
    }
    // Whether a reader took a map out of such outputs (made them, or read a
    // port holding a map) since the last ask; held across clear() and
    // releaseHeld(), so a node can tell on its next evaluation.
    bool takeMapsMade() { return std::exchange(m_mapsMade, false); }
    // Publishes a float or boolean as the node's whole outputs map, left
    // unmade; false (nothing published) for any other value, which the node
    // puts in a map of its own.
    bool setScalarOutput(const QString &port, const QCborValue &value)
    {
        if (!value.isDouble() && !value.isBool())
            return false;
        setPlain(port, value);
        setOutputsAreScalars();
        return true;
    }
    // Whether the outputs map is the published scalars (made or not).
    bool outputsAreScalars() const { return m_scalarOutputs != ScalarOutputs::none; }
    // The port's value in the outputs map of the published scalars; none
    // when it holds no such port. Only where outputsAreScalars().
    std::optional<QCborValue> scalarOutput(QStringView port) const
    {
        const Scalar *scalar = find(*this, port);
        if (!scalar)
            return std::nullopt;
        if (scalar->kind == Kind::numberUnderValue)
            m_mapsMade = true;
        return valueOf(*scalar);
    }
    // Whether the node handed its outputs over unmade and they are not made yet.
    bool outputsUnmade() const { return m_lazyOutputs || m_scalarOutputs == ScalarOutputs::unmade; }
    // The outputs handed over unmade, made now; afterwards outputsUnmade() is false.
    QCborMap makeOutputs()
    {
        if (m_lazyOutputs) {
            QCborMap outputs = m_lazyOutputs->value().toMap();
            m_lazyOutputs.reset();
            return outputs;
        }
        m_scalarOutputs = ScalarOutputs::made;
        m_mapsMade = true;
        // Most are a condition's lone boolean "result" or an edge trigger's
        // "eventOut": one shared map per value.
        if (m_inlineCount == 1 && m_moreCount == 0 && m_inlineScalars[0].scalar.kind == Kind::boolean) {
            const bool value = m_inlineScalars[0].scalar.number != 0.0;
            if (m_inlineScalars[0].port == u"result") {
                static const QCborMap yes{{QStringLiteral("result"), true}};
                static const QCborMap no{{QStringLiteral("result"), false}};
                return value ? yes : no;
            }
            if (m_inlineScalars[0].port == u"eventOut") {
                static const QCborMap yes{{QStringLiteral("eventOut"), true}};
                static const QCborMap no{{QStringLiteral("eventOut"), false}};
                return value ? yes : no;
            }
        }
        QCborMap outputs;
        const auto add = [&outputs](const PublishedScalar &published) {
            Q_ASSERT(published.scalar.kind != Kind::newestInteger);
            outputs.insert(published.port, valueOf(published.scalar));
        };
        for (size_t i = 0; i < m_inlineCount; ++i)
            add(m_inlineScalars[i]);
        for (size_t i = 0; i < m_moreCount; ++i)
            add(m_moreScalars[i]);
        return outputs;
    }

private:
    enum class Kind : unsigned char { number, boolean, numberUnderValue, newestInteger };
    struct Scalar {
        Kind kind;
        double number;
        qint64 integer;
    };
    struct PublishedScalar {
        QString port;
        Scalar scalar{Kind::number, 0.0, 0};
    };

    // What scalarReads gives for the port's scalar (null when it published none).
    Q_ALWAYS_INLINE static ScalarReads readsOf(const Scalar &scalar)
    {
        switch (scalar.kind) {
        case Kind::number:
        case Kind::boolean:
            return {ScalarReads::Read::plain, scalar.kind == Kind::boolean, scalar.number, 0};
        case Kind::numberUnderValue:
            return {ScalarReads::Read::numberUnderValue, false, scalar.number, 0};
        case Kind::newestInteger:
            break;
        }
        return {ScalarReads::Read::newestInteger, false, 0.0, scalar.integer};
    }
    static ScalarReads readsOf(const Scalar *scalar) { return scalar ? readsOf(*scalar) : ScalarReads{}; }
    // scalarReads(port, place) where the place does not hold the port: the
    // remembered place past the inline ones is tried, else the port is
    // searched and its place remembered.
    Q_NEVER_INLINE ScalarReads scalarReadsSearching(QStringView port, ScalarPlace &place) const
    {
        if (const PublishedScalar *held = publishedAt(place.at); held && place.names == m_names.value())
            return readsOf(held->scalar);
        for (size_t at = 0; const PublishedScalar *held = publishedAt(at); ++at) {
            if (held->port == port) {
                place = {at, m_names.value()};
                return readsOf(held->scalar);
            }
        }
        return {};
    }
    // seriesAt(port, place) where the place does not hold the port: the port
    // is searched and its place remembered.
    Q_NEVER_INLINE const QList<double> *seriesSearching(QStringView port, PortPlace &place) const
    {
        for (size_t at = 0; at < m_liveSeries; ++at) {
            if (m_series[at].first == port) {
                place = {at, m_series[at].first};
                return m_series[at].second.get();
            }
        }
        return nullptr;
    }
    // setText where the next place holds another port or value.
    Q_NEVER_INLINE void setTextHeldElse(const QString &port, const QCborValue &value)
    {
        if (m_liveTexts < m_texts.size()) {
            auto &held = m_texts[m_liveTexts];
            if (!BlueprintRuntimeValues::sameData(held.first, port))
                held.first = port;
            if (!BlueprintRuntimeValues::sameCborValue(held.second, value))
                held.second = value;
        } else {
            m_texts.emplace_back(port, value);
        }
        ++m_liveTexts;
    }
    // text(port, place) where the place does not hold the port: the port is
    // searched and its place remembered.
    Q_NEVER_INLINE const QCborValue *textSearching(QStringView port, PortPlace &place) const
    {
        for (size_t at = 0; at < m_liveTexts; ++at) {
            if (m_texts[at].first == port) {
                place = {at, m_texts[at].first};
                return &m_texts[at].second;
            }
        }
        return nullptr;
    }
    // A published number or boolean as the CBOR map holds it; a number
    // under "value" as the map that holds it there.
    static QCborValue valueOf(const Scalar &scalar)
    {
        if (scalar.kind == Kind::numberUnderValue)
            return mapUnderValue(scalar.number);
        return scalar.kind == Kind::boolean ? QCborValue(scalar.number != 0.0) : QCborValue(scalar.number);
    }
    Q_NEVER_INLINE static QCborValue mapUnderValue(double number)
    {
        static const QString valueKey = QStringLiteral("value");
        return QCborMap{{valueKey, number}};
    }
    const Scalar *scalarOf(QStringView port, Kind kind) const
    {
        const Scalar *scalar = find(*this, port);
        return scalar && scalar->kind == kind ? scalar : nullptr;
    }
    // Publishes the port's scalar. The fields are written one by one: a scalar made on the stack and
    // copied whole would be read back wider than it was written, which
    // stalls the load until the stores have drained.
    Q_ALWAYS_INLINE void setScalar(const QString &port, Kind kind, double number, qint64 integer)
    {
        // A node mostly publishes the ports of its last evaluation again, in
        // the same order, with the same texts: the next place holds that very
        // text still. The held names are distinct, so it is not published yet.
        const size_t next = m_inlineCount + m_moreCount;
        if (next < m_heldNames) {
            // Most nodes publish inline: that place is found by a branch, not worked out both ways.
            if (next < m_inlineScalars.size()) [[likely]] {
                if (rewriteHeld(m_inlineScalars[next], port, kind, number, integer)) {
                    ++m_inlineCount;
                    return;
                }
            } else if (rewriteHeld(m_moreScalars[next - m_inlineScalars.size()], port, kind, number, integer)) {
                ++m_moreCount;
                return;
            }
        }
        setScalarSearching(port, kind, number, integer);
    }
    // Writes the scalar at a held name when it is the port's very text; false, nothing written, else.
    Q_ALWAYS_INLINE static bool rewriteHeld(PublishedScalar &held, const QString &port, Kind kind, double number,
                                            qint64 integer)
    {
        if (!BlueprintRuntimeValues::sameData(held.port, port))
            return false;
        held.scalar.kind = kind;
        held.scalar.number = number;
        held.scalar.integer = integer;
        return true;
    }
    // The same for any other port: replaced where published already, else added.
    Q_NEVER_INLINE void setScalarSearching(const QString &port, Kind kind, double number, qint64 integer)
    {
        const Scalar scalar{kind, number, integer};
        const size_t next = m_inlineCount + m_moreCount;
        if (Scalar *kept = find(*this, port)) {
            *kept = scalar;
            return;
        }
        if (next < m_inlineScalars.size()) {
            PublishedScalar &published = m_inlineScalars[m_inlineCount++];
            if (!samePort(published.port, port))
                rename(published, port);
            published.scalar = scalar;
        } else if (m_moreCount < m_moreScalars.size()) {
            PublishedScalar &published = m_moreScalars[m_moreCount++];
            if (!samePort(published.port, port))
                rename(published, port);
            published.scalar = scalar;
        } else {
            m_moreScalars.push_back({port, scalar});
            ++m_moreCount;
        }
        // The names held after it may repeat the published ones now.
        m_heldNames = next + 1;
    }
    // Gives a held place another name: the readers' places found under the old names are stale now.
    void rename(PublishedScalar &held, const QString &port)
    {
        held.port = port;
        m_names.renew();
    }
    // Whether a name held from an earlier evaluation is the port's; a node
    // names its ports with the same texts every evaluation, so most are the very same text.
    static bool samePort(const QString &published, const QString &port)
    {
        return published.constData() == port.constData() || published == port;
    }
    // The published scalar at a place (the inline ones first), null past the last.
    const PublishedScalar *publishedAt(size_t at) const
    {
        if (at < m_inlineCount)
            return &m_inlineScalars[at];
        at -= m_inlineCount;
        return at < m_moreCount ? &m_moreScalars[at] : nullptr;
    }
    // The port's scalar in `self`, const or not; null when none.
    template <class Self>
    static auto find(Self &self, QStringView port) -> decltype(&self.m_inlineScalars[0].scalar)
    {
        for (size_t i = 0; i < self.m_inlineCount; ++i) {
            if (self.m_inlineScalars[i].port == port)
                return &self.m_inlineScalars[i].scalar;
        }
        for (size_t i = 0; i < self.m_moreCount; ++i) {
            if (self.m_moreScalars[i].port == port)
                return &self.m_moreScalars[i].scalar;
        }
        return nullptr;
    }

    using SeriesEntry = std::pair<QString, Series>;
    // The entry the last evaluation published next for this port, kept to
    // be published again; none (and the kept ones dropped) when it held another.
    SeriesEntry *keptAt(const QString &port)
    {
        if (m_liveSeries == m_series.size())
            return nullptr;
        if (m_series[m_liveSeries].first == port)
            return &m_series[m_liveSeries];
        dropKept();
        return nullptr;
    }
    void dropKept() { m_series.erase(m_series.begin() + qsizetype(m_liveSeries), m_series.end()); }

    // Which names the held scalars' places hold, unique in the process: a
    // new stamp whenever a place is given another name, and for a copy or a
    // moved object (and what it was moved from), so a reader's place that
    // carries the stamp it was found under names its port while that stands.
    class NamesStamp {
    public:
        NamesStamp() : m_value(next()) {}
        NamesStamp(const NamesStamp &) : m_value(next()) {}
        NamesStamp(NamesStamp &&moved) noexcept : m_value(next()) { moved.renew(); }
        NamesStamp &operator=(const NamesStamp &)
        {
            renew();
            return *this;
        }
        NamesStamp &operator=(NamesStamp &&moved) noexcept
        {
            renew();
            moved.renew();
            return *this;
        }
        quint64 value() const { return m_value; }
        void renew() { m_value = next(); }

    private:
        // Never 0, which a place found nowhere holds.
        static quint64 next();
        quint64 m_value;
    };

    // What every evaluation's clear() and release touch comes first, in the
    // first cache line, and the inline scalars most nodes publish right after
    // it, behind the names stamp their readers check.
    size_t m_liveSeries = 0;
    size_t m_inlineCount = 0;
    size_t m_moreCount = 0;
    // The places (inline, then more) whose held names are distinct texts.
    size_t m_heldNames = 0;
    size_t m_liveTexts = 0;
    std::shared_ptr<const BlueprintRuntimeLazyValue> m_lazyOutputs;
    enum class ScalarOutputs : unsigned char { none, unmade, made };
    ScalarOutputs m_scalarOutputs = ScalarOutputs::none;
    mutable bool m_mapsMade = false;
    NamesStamp m_names;
    // A node publishes one or two scalars, and the ports are made anew every
    // tick: those are held inline, without an allocation; any more after
    // them (the first m_moreCount published, the rest held from before).
    std::array<PublishedScalar, 2> m_inlineScalars;
    std::vector<PublishedScalar> m_moreScalars;
    // The published series come first (m_liveSeries of them); those after
    // them were published by an earlier evaluation and are never read.
    std::vector<SeriesEntry> m_series;
    // The published texts come first (m_liveTexts of them); those after them
    // are held from an earlier evaluation.
    std::vector<std::pair<QString, QCborValue>> m_texts;
};
