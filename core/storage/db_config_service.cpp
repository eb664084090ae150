#include "core/storage/db_config_service.h"

#include "core/storage/config_service.h"
#include "core/storage/database_service.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

namespace {

// No stored value needs more (the longest are the chart symbol lists); a
// longer one is ignored, so the setting keeps its default.
constexpr qsizetype kMaxStoredLength = 256 * 1024;

std::optional<QJsonArray> decodeList(const QString &stored)
{
    if (stored.trimmed().isEmpty())
        return std::nullopt;
    QString json = stored;
    json.replace(u'\'', u'"');
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(json.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return std::nullopt;
    return document.array();
}

// The text form of a JSON value: numbers in their shortest decimal form,
// null as "null".
QString textOf(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Double: {
        const double number = value.toDouble();
        if (number == static_cast<double>(static_cast<qint64>(number)) && std::abs(number) < 9e15)
            return QString::number(static_cast<qint64>(number));
        return QString::number(number, 'g', 17);
    }
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Null:
        return QStringLiteral("null");
    case QJsonValue::Array:
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object:
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    case QJsonValue::Undefined:
        break;
    }
    return QString();
}

} // namespace

DbConfigService::DbConfigService(AccountCacheLoader loadAccountCache) : m_loadAccountCache(std::move(loadAccountCache))
{
}

QCoro::Task<> DbConfigService::init()
{
    const QList<Config> rows = co_await DatabaseService::to().getConfigs();
    if (rows.isEmpty())
        co_return;
    QMap<QString, QString> values;
    for (const Config &row : rows)
        if (row.value.size() <= kMaxStoredLength)
            values.insert(row.key, row.value);

    ConfigService &config = ConfigService::to();
    config.defaultDataSource.set(values.value(QStringLiteral("defaultDataSource"), ConfigService::builtInDataSource()));
    config.marketMode.set(values.value(QStringLiteral("marketMode"), QStringLiteral("Futures")));
    const QStringList symbols = parseStringList(values.value(QStringLiteral("chartSymbols")));
    if (!symbols.isEmpty())
        config.chartSymbols.set(symbols);
    const QList<QMap<QString, QString>> futures = parseMapList(values.value(QStringLiteral("futuresChartSymbols")));
    if (!futures.isEmpty())
        config.futuresChartSymbols.set(futures);
    for (const QString &key : {QStringLiteral("homeTiles.Spot"), QStringLiteral("homeTiles.Futures")})
        if (values.contains(key))
            config.homeTileLayouts.insert(key, values.value(key));

    if (m_loadAccountCache)
        co_await m_loadAccountCache(false);
}

QStringList DbConfigService::parseStringList(const QString &stored)
{
    QStringList result;
    if (const auto list = decodeList(stored))
        for (const QJsonValue &item : *list)
            result << textOf(item);
    return result;
}

QList<QMap<QString, QString>> DbConfigService::parseMapList(const QString &stored)
{
    QList<QMap<QString, QString>> result;
    const auto list = decodeList(stored);
    if (!list)
        return result;
    for (const QJsonValue &item : *list) {
        if (!item.isObject())
            continue;
        const QJsonObject object = item.toObject();
        const QString symbol = object.contains(QStringLiteral("symbol"))
                                   ? textOf(object.value(QStringLiteral("symbol")))
                                   : QString();
        const QString mode = object.contains(QStringLiteral("mode")) ? textOf(object.value(QStringLiteral("mode")))
                                                                     : QString();
        if (!symbol.isEmpty() && !mode.isEmpty())
            result.append({{QStringLiteral("symbol"), symbol}, {QStringLiteral("mode"), mode}});
    }
    return result;
}
