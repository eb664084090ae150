#pragma once

#include "chart/src/core/kline_entity.h"

#include <QByteArray>
#include <QList>
#include <QtEndian>

#include <bit>
#include <optional>

// One page of history candles as the backtest's candle cache keeps it on
// disk. A cached history is read again on every run, so a page is kept in a
// compact form that reads back without parsing text: an 8-byte mark, the
// form's version and the candle count (little-endian 32-bit), then per candle
// its open time (64-bit integer) and open, high, low, close and volume
// (64-bit floats), all little-endian. Pages that earlier versions kept as
// JSON text ("[[time,open,high,low,close,volume],...]") still read.
class BlueprintCandlePage {
public:
    static constexpr quint32 kVersion = 1;
    // A candle's bytes: its open time and five prices.
    static constexpr qsizetype kCandleSize = sizeof(qint64) + 5 * sizeof(double);

    // The candles of a page in the compact form, read where the bytes hold
    // them: a cached history is read on every run, and no list of its
    // candles is made on the way into the run's columns.
    class Rows {
    public:
        qsizetype size() const { return m_count; }
        // Inline: a cached history's every candle is read through it.
        KLineEntity at(qsizetype row) const
        {
            const uchar *at = m_first + row * kCandleSize;
            const auto number = [at](int field) {
                return std::bit_cast<double>(qFromLittleEndian<quint64>(at + sizeof(qint64) + field * sizeof(double)));
            };
            return KLineEntity{number(0), number(1), number(2), number(3), number(4), qFromLittleEndian<qint64>(at)};
        }

    private:
        friend class BlueprintCandlePage;
        Rows(const uchar *first, qsizetype count) : m_first(first), m_count(count) {}
        const uchar *m_first;
        qsizetype m_count;
    };

    static QByteArray encode(const QList<KLineEntity> &candles);
    // The rows of a page in the compact form, valid while `bytes` lives; none
    // when the bytes are not one of this version, are cut short or longer, or
    // hold a price that is not a finite number.
    static std::optional<Rows> rows(const QByteArray &bytes);
    // The candles of a page in JSON text, in any spacing; none for anything
    // that is not a list of six-number rows.
    static std::optional<QList<KLineEntity>> decodeJson(const QByteArray &bytes);
};
