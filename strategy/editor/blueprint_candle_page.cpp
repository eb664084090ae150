#include "strategy/editor/blueprint_candle_page.h"

#include "strategy/model/blueprint_json.h"

#include <QCborArray>
#include <QtEndian>

#include <bit>
#include <charconv>
#include <cmath>

namespace {

constexpr char kMark[] = "OMBXKLN\n";
constexpr qsizetype kMarkSize = sizeof(kMark) - 1;
constexpr qsizetype kHeaderSize = kMarkSize + 2 * sizeof(quint32);
constexpr qsizetype kCandleSize = BlueprintCandlePage::kCandleSize;

void putNumber(uchar *&at, double value)
{
    qToLittleEndian(std::bit_cast<quint64>(value), at);
    at += sizeof(double);
}

bool takeNumber(const uchar *&at, double &into)
{
    into = std::bit_cast<double>(qFromLittleEndian<quint64>(at));
    at += sizeof(double);
    return std::isfinite(into);
}

// Reads the JSON text earlier versions wrote, "[[time,open,high,low,close,volume],...]",
// straight into candles; the general reader would build a value for each
// number first. False for anything else (other spacing of the same values
// included), which the general reader then takes.
class PageText {
public:
    explicit PageText(const QByteArray &bytes) : m_at(bytes.constData()), m_end(bytes.constData() + bytes.size()) {}

    bool readInto(QList<KLineEntity> &candles)
    {
        if (!take('['))
            return false;
        if (!take(']')) {
            do {
                KLineEntity candle;
                if (!take('[') || !integer(candle.timestamp) || !take(',') || !number(candle.open) || !take(',')
                    || !number(candle.high) || !take(',') || !number(candle.low) || !take(',') || !number(candle.close)
                    || !take(',') || !number(candle.volume) || !take(']'))
                    return false;
                candles.append(candle);
            } while (take(','));
            if (!take(']'))
                return false;
        }
        skipBlanks();
        return m_at == m_end;
    }

private:
    void skipBlanks()
    {
        while (m_at < m_end && (*m_at == ' ' || *m_at == '\n' || *m_at == '\r' || *m_at == '\t'))
            ++m_at;
    }
    bool take(char expected)
    {
        skipBlanks();
        if (m_at == m_end || *m_at != expected)
            return false;
        ++m_at;
        return true;
    }
    // A JSON number only: no sign but a minus, no "inf" or "nan", no bare point.
    bool startsNumber() const { return m_at < m_end && (*m_at == '-' || (*m_at >= '0' && *m_at <= '9')); }
    bool number(double &into)
    {
        skipBlanks();
        if (!startsNumber())
            return false;
        const auto [next, error] = std::from_chars(m_at, m_end, into);
        if (error != std::errc() || !std::isfinite(into) || next[-1] == '.')
            return false;
        m_at = next;
        return true;
    }
    bool integer(qint64 &into)
    {
        skipBlanks();
        if (!startsNumber())
            return false;
        const auto [next, error] = std::from_chars(m_at, m_end, into);
        if (error != std::errc() || (next < m_end && (*next == '.' || *next == 'e' || *next == 'E')))
            return false;
        m_at = next;
        return true;
    }

    const char *m_at;
    const char *m_end;
};

// The general reader, for JSON in other spacing.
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

} // namespace

QByteArray BlueprintCandlePage::encode(const QList<KLineEntity> &candles)
{
    QByteArray bytes(kHeaderSize + candles.size() * kCandleSize, Qt::Uninitialized);
    auto *at = reinterpret_cast<uchar *>(bytes.data());
    std::copy_n(kMark, kMarkSize, at);
    qToLittleEndian(kVersion, at + kMarkSize);
    qToLittleEndian(quint32(candles.size()), at + kMarkSize + sizeof(quint32));
    at += kHeaderSize;
    for (const KLineEntity &candle : candles) {
        qToLittleEndian(candle.timestamp, at);
        at += sizeof(qint64);
        for (const double value : {candle.open, candle.high, candle.low, candle.close, candle.volume})
            putNumber(at, value);
    }
    return bytes;
}

std::optional<BlueprintCandlePage::Rows> BlueprintCandlePage::rows(const QByteArray &bytes)
{
    if (bytes.size() < kHeaderSize || !bytes.startsWith(QByteArrayView(kMark, kMarkSize)))
        return std::nullopt;
    const auto *at = reinterpret_cast<const uchar *>(bytes.constData());
    const quint32 version = qFromLittleEndian<quint32>(at + kMarkSize);
    const quint32 count = qFromLittleEndian<quint32>(at + kMarkSize + sizeof(quint32));
    if (version != kVersion || bytes.size() - kHeaderSize != qsizetype(count) * kCandleSize)
        return std::nullopt;
    const uchar *const first = at + kHeaderSize;
    // Every price checked first: a page that does not read gives no candle at all.
    for (const uchar *row = first, *end = first + qsizetype(count) * kCandleSize; row != end; row += kCandleSize) {
        const uchar *number = row + sizeof(qint64);
        double value = 0;
        for (int field = 0; field < 5; ++field) {
            if (!takeNumber(number, value))
                return std::nullopt;
        }
    }
    return Rows(first, count);
}

std::optional<QList<KLineEntity>> BlueprintCandlePage::decodeJson(const QByteArray &bytes)
{
    QList<KLineEntity> candles;
    if (PageText(bytes).readInto(candles))
        return candles;
    return candlesFromJson(bytes);
}
