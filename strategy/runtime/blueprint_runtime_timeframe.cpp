#include "strategy/runtime/blueprint_runtime_timeframe.h"

#include "strategy/model/blueprint_json.h"

#include <limits>

namespace {

struct ParsedTimeframe {
    qint64 count = 1;
    QChar unit;
    bool valid = false;
};

// Digits, optional white space, one ASCII letter, nothing else.
ParsedTimeframe parseTimeframe(const QString &text)
{
    ParsedTimeframe parsed;
    const QString trimmed = text.trimmed();
    qsizetype pos = 0;
    while (pos < trimmed.size() && trimmed.at(pos) >= u'0' && trimmed.at(pos) <= u'9')
        ++pos;
    if (pos == 0)
        return parsed;
    const QString digits = trimmed.left(pos);
    while (pos < trimmed.size() && trimmed.at(pos).isSpace())
        ++pos;
    if (pos != trimmed.size() - 1)
        return parsed;
    const QChar unit = trimmed.at(pos);
    if (unit.unicode() > 127 || !unit.isLetter())
        return parsed;
    bool ok = false;
    const qint64 count = digits.toLongLong(&ok);
    parsed.count = ok ? count : 1;
    parsed.unit = unit;
    parsed.valid = true;
    return parsed;
}

qint64 unitMilliseconds(QChar unit)
{
    switch (unit.unicode()) {
    case 's':
        return 1000;
    case 'm':
        return 60'000;
    case 'h':
        return 3'600'000;
    case 'd':
        return 86'400'000;
    case 'w':
        return 604'800'000;
    case 'M':
        return 2'592'000'000;
    default:
        return 0;
    }
}

} // namespace

namespace BlueprintRuntimeTimeframe {

QString normalizeEventTimeframe(const QString &text)
{
    const ParsedTimeframe parsed = parseTimeframe(text);
    const QString fallback = QStringLiteral("1m");
    if (!parsed.valid)
        return fallback;
    if (parsed.unit == u'M')
        return QString::number(parsed.count) + u'M';
    const QChar unit = parsed.unit.toLower();
    if (unitMilliseconds(unit) == 0)
        return fallback;
    return QString::number(parsed.count) + unit;
}

qint64 intervalToMilliseconds(const QString &text)
{
    const ParsedTimeframe parsed = parseTimeframe(normalizeEventTimeframe(text));
    const qint64 unit = parsed.valid ? unitMilliseconds(parsed.unit) : 0;
    if (unit == 0)
        return 60'000;
    // Saturate instead of overflowing on absurd counts.
    if (parsed.count > std::numeric_limits<qint64>::max() / unit)
        return std::numeric_limits<qint64>::max();
    return parsed.count * unit;
}

QString resolveOhlcvTimeframe(const QString &fallbackInterval, const QCborValue &requested)
{
    const QString text = BlueprintJson::text(requested).trimmed();
    const QString lowered = text.toLower();
    const bool useFallback = text.isEmpty() || lowered == u"runtime" || lowered == u"context";
    return normalizeEventTimeframe(useFallback ? fallbackInterval : text);
}

bool isMonthTimeframe(const QString &text)
{
    const ParsedTimeframe parsed = parseTimeframe(text);
    return parsed.valid && parsed.unit == u'M';
}

} // namespace BlueprintRuntimeTimeframe
