#include "core/orders/contract/depth_book_model.h"

#include "core/format/number_format_utils.h"

#include <QHash>
#include <QJsonValue>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace {

QList<DepthLevelModel> readSide(const QVariant &value)
{
    QList<DepthLevelModel> levels;
    const QVariant side = value.typeId() == QMetaType::QJsonValue || value.typeId() == QMetaType::QJsonArray
                              ? value.toJsonValue().toVariant()
                              : value;
    if (!side.isValid() || side.isNull())
        return levels;
    const QVariantList items = side.toList();
    levels.reserve(items.size());
    for (const QVariant &item : items)
        levels.append(DepthLevelModel::fromAny(item));
    return levels;
}

void sortSides(QList<DepthLevelModel> &bids, QList<DepthLevelModel> &asks)
{
    std::stable_sort(bids.begin(), bids.end(), [](const auto &a, const auto &b) { return a.price > b.price; });
    std::stable_sort(asks.begin(), asks.end(), [](const auto &a, const auto &b) { return a.price < b.price; });
}

// Price key to quantity in insertion order: the book's own order first, then
// new prices as the frame lists them.
class LevelMap {
public:
    void set(const QString &key, double qty)
    {
        if (const auto found = m_index.constFind(key); found != m_index.constEnd()) {
            m_entries[*found].second = qty;
            return;
        }
        m_index.insert(key, static_cast<qsizetype>(m_entries.size()));
        m_entries.emplace_back(key, qty);
    }
    void remove(const QString &key)
    {
        if (const auto found = m_index.constFind(key); found != m_index.constEnd()) {
            m_entries[*found].second = std::numeric_limits<double>::quiet_NaN();
            m_index.erase(found);
        }
    }
    void apply(const QList<DepthLevel> &levels)
    {
        for (const DepthLevel &level : levels) {
            const QString key = DepthBookModel::priceKey(level.price);
            if (level.qty > 0)
                set(key, level.qty);
            else
                remove(key);
        }
    }
    QList<DepthLevelModel> levels() const
    {
        QList<DepthLevelModel> result;
        result.reserve(m_index.size());
        for (const auto &[key, qty] : m_entries)
            if (!std::isnan(qty))
                result.append({key.toDouble(), qty});
        return result;
    }

private:
    std::vector<std::pair<QString, double>> m_entries; // removed entries hold NaN
    QHash<QString, qsizetype> m_index;
};

LevelMap loadSide(const QList<DepthLevelModel> &side)
{
    LevelMap map;
    for (const DepthLevelModel &level : side)
        map.set(DepthBookModel::priceKey(level.price), level.qty);
    return map;
}

QVariantList sideJson(const QList<DepthLevelModel> &side)
{
    QVariantList list;
    list.reserve(side.size());
    for (const DepthLevelModel &level : side)
        list.append(level.toJson());
    return list;
}

} // namespace

DepthBookModel DepthBookModel::fromJson(const QVariantMap &json, const QString &symbol, const QString &updateIdKey)
{
    DepthBookModel book;
    book.bids = readSide(json.value(QStringLiteral("bids")));
    book.asks = readSide(json.value(QStringLiteral("asks")));
    const QVariant named = json.value(QStringLiteral("symbol"));
    book.symbol = named.isValid() && !named.isNull() ? named.toString() : symbol;
    book.lastUpdateId = toIntNullable(json.value(updateIdKey));
    return book;
}

std::optional<qint64> DepthBookModel::toIntNullable(const QVariant &raw)
{
    const QVariant value = raw.typeId() == QMetaType::QJsonValue ? raw.toJsonValue().toVariant() : raw;
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
        return value.toLongLong();
    case QMetaType::ULongLong:
    case QMetaType::ULong: {
        const qulonglong unsignedValue = value.toULongLong();
        if (unsignedValue > static_cast<qulonglong>(std::numeric_limits<qint64>::max()))
            return std::nullopt;
        return static_cast<qint64>(unsignedValue);
    }
    case QMetaType::Double:
    case QMetaType::Float: {
        const double number = value.toDouble();
        if (!std::isfinite(number) || std::fabs(number) >= 9223372036854775808.0)
            return std::nullopt;
        return static_cast<qint64>(std::trunc(number));
    }
    case QMetaType::QString: {
        bool ok = false;
        const qint64 parsed = value.toString().trimmed().toLongLong(&ok);
        return ok ? std::optional<qint64>(parsed) : std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

DepthBookModel DepthBookModel::normalizedSorted() const
{
    DepthBookModel sorted = *this;
    sortSides(sorted.bids, sorted.asks);
    return sorted;
}

DepthBookModel DepthBookModel::applyDelta(const DepthPayload &payload) const
{
    if (!payload.symbol.isEmpty() && !symbol.isEmpty() && payload.symbol.toUpper() != symbol.toUpper())
        return *this;

    LevelMap bidMap = payload.snapshot ? LevelMap() : loadSide(bids);
    LevelMap askMap = payload.snapshot ? LevelMap() : loadSide(asks);
    bidMap.apply(payload.bids);
    askMap.apply(payload.asks);

    DepthBookModel next;
    next.symbol = symbol.isEmpty() ? payload.symbol : symbol;
    next.lastUpdateId = payload.finalUpdateId;
    next.bids = bidMap.levels();
    next.asks = askMap.levels();
    sortSides(next.bids, next.asks);
    if (next.bids.size() > kMaxLevelsPerSide)
        next.bids.resize(kMaxLevelsPerSide);
    if (next.asks.size() > kMaxLevelsPerSide)
        next.asks.resize(kMaxLevelsPerSide);
    return next;
}

QString DepthBookModel::priceKey(double price)
{
    return QString::number(price, 'f', 8);
}

QVariantMap DepthBookModel::toJson(bool includeUpdateId) const
{
    QVariantMap json{{QStringLiteral("symbol"), symbol},
                     {QStringLiteral("bids"), sideJson(bids)},
                     {QStringLiteral("asks"), sideJson(asks)}};
    if (includeUpdateId)
        json.insert(QStringLiteral("lastUpdateId"),
                    lastUpdateId ? QVariant::fromValue(*lastUpdateId) : QVariant::fromValue(nullptr));
    return json;
}
