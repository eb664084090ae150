#include "core/exchange_kit/row_match.h"

#include "core/exchange_kit/row_readers.h"

#include <cstdlib>

QSet<QString> RowMatch::ids(const QVariantMap &row, std::initializer_list<const char *> keys)
{
    QSet<QString> found;
    for (const char *key : keys) {
        const QString id = RowReaders::trimmed(row.value(QLatin1String(key)));
        if (!id.isEmpty())
            found.insert(id);
    }
    return found;
}

bool RowMatch::shareId(const QSet<QString> &a, const QSet<QString> &b)
{
    return !a.isEmpty() && !b.isEmpty() && a.intersects(b);
}

bool RowMatch::compatibleText(const QVariantMap &a, const QVariantMap &b, const QString &key)
{
    const QString left = RowReaders::upper(a.value(key));
    const QString right = RowReaders::upper(b.value(key));
    return left.isEmpty() || right.isEmpty() || left == right;
}

bool RowMatch::compatibleNumber(double a, double b)
{
    return !(a > 0 && b > 0) || RowReaders::isNear(a, b);
}

bool RowMatch::planOrAlgo(const QVariantMap &row)
{
    return RowReaders::flag(row, QStringLiteral("isAlgo")) || RowReaders::flag(row, QStringLiteral("isPlan"));
}

bool RowMatch::reducing(const QVariantMap &row)
{
    return RowReaders::flag(row, QStringLiteral("reduceOnly"))
           || RowReaders::flag(row, QStringLiteral("closePosition"));
}

bool RowMatch::timesWithin(const QVariantMap &a, const QVariantMap &b, qint64 windowMs)
{
    const qint64 left = RowReaders::rowTimeMs(a);
    const qint64 right = RowReaders::rowTimeMs(b);
    return left < 1 || right < 1 || std::llabs(left - right) <= windowMs;
}
