#pragma once

#include <QCborValue>
#include <QString>

// Timeframe texts of the runtime: a count and a unit letter ("15m", "4h",
// "1M"). An upper-case "M" is a month and stays apart from the minute "m"
// everywhere, OHLCV keys included.
namespace BlueprintRuntimeTimeframe {

// Trimmed; digits, optional blanks, one letter; "M" keeps its case (months),
// other letters are lower-cased and must be s, m, h, d or w. Anything else,
// the empty text included, gives "1m". " 15 m " gives "15m", "0m" stays "0m".
QString normalizeEventTimeframe(const QString &text);
// Count × unit in milliseconds (a month is 30 days); 60000 when the text
// does not read; 0 for a count of 0.
qint64 intervalToMilliseconds(const QString &text);
// The requested timeframe unless it is empty, "runtime" or "context" (any
// case), else the fallback; normalised. A requested "1M" stays a month.
QString resolveOhlcvTimeframe(const QString &fallbackInterval, const QCborValue &requested);
// Digits, optional blanks and an upper-case "M".
bool isMonthTimeframe(const QString &text);

} // namespace BlueprintRuntimeTimeframe
