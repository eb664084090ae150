#include "strategy/catalog/blueprint_node_catalog.h"

#include "core/i18n/translation_fallback.h"

#include <QLocale>
#include <QRegularExpression>

#include <mutex>

namespace {

// The application's language, else the device's ("en_US", "zh-CN", "en").
QString currentLocaleId()
{
    if (const std::optional<QString> id = Translation::currentLocale())
        return *id;
    return QLocale::system().name();
}

// The schemas last built, for one locale key and texts revision, shared by
// every thread's catalog: a replay worker starting on a thread of its own
// takes them instead of building all of them again. Schemas are never
// changed once built, so threads may share them.
BlueprintNodeSchemaList sharedSchemas(const QString &localeCacheKey, BlueprintNodeSchemaList (*build)())
{
    static std::mutex mutex;
    static QString builtKey;
    static quint64 builtRevision = 0;
    static BlueprintNodeSchemaList built;
    const std::lock_guard lock(mutex);
    const quint64 revision = Translation::revision();
    if (built.isEmpty() || builtKey != localeCacheKey || builtRevision != revision) {
        built = build();
        builtKey = localeCacheKey;
        builtRevision = revision;
    }
    return built;
}

} // namespace

BlueprintNodeCatalog &BlueprintNodeCatalog::instance()
{
    thread_local BlueprintNodeCatalog catalog;
    return catalog;
}

BlueprintNodeSchemaList BlueprintNodeCatalog::schemas()
{
    ensureLocalizedSchemas();
    return m_localizedSchemas;
}

void BlueprintNodeCatalog::ensureLocalizedSchemas()
{
    // Every lookup passes here; the key is derived again only when the locale id changed.
    const QString localeId = currentLocaleId();
    if (!m_localizedSchemas.isEmpty() && localeId == m_localeId)
        return;
    m_localeId = localeId;
    const QString key = localeCacheKeyFor(localeId);
    if (!m_localizedSchemas.isEmpty() && key == m_localeCacheKey)
        return;
    m_localeCacheKey = key;
    m_localizedSchemas = sharedSchemas(key, &BlueprintNodeCatalog::buildSchemas);
}

BlueprintNodeSchemaPtr BlueprintNodeCatalog::schemaById(const QString &id)
{
    ensureLocalizedSchemas();
    for (const BlueprintNodeSchemaPtr &schema : std::as_const(m_localizedSchemas)) {
        if (schema->id == id)
            return schema;
    }
    return nullptr;
}

BlueprintNodeSchemaPtr BlueprintNodeCatalog::schemaForNode(const BlueprintNodeInstance &node)
{
    const BlueprintNodeSchemaPtr base = schemaById(node.schemaId());
    if (!base)
        return nullptr;
    if (isDynamicExpressionNode(base->id))
        return resolveDynamicExpressionSchema(*base, node);
    if (isChartTablesNode(base->id))
        return resolveChartTableSchema(*base, node);
    return base;
}

QCborMap BlueprintNodeCatalog::defaultParams(const BlueprintNodeSchema &schema)
{
    QCborMap params;
    for (const BlueprintParamSchema &param : schema.params)
        params.insert(param.key, param.defaultValue);
    return params;
}

QString BlueprintNodeCatalog::resolveLocaleCacheKey()
{
    return localeCacheKeyFor(currentLocaleId());
}

QString BlueprintNodeCatalog::localeCacheKeyFor(const QString &localeId)
{
    static const QRegularExpression separators(QStringLiteral("[_-]"));
    const QStringList parts = localeId.split(separators);
    const QString language = parts.value(0).trimmed().toLower();
    QString country;
    // Skip a script part ("zh_Hans_CN"): a country is two letters or three digits.
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QString part = parts[i].trimmed();
        if (part.size() == 2 || (part.size() == 3 && part.front().isDigit())) {
            country = part.toLower();
            break;
        }
    }
    return language + u'-' + country;
}

bool BlueprintNodeCatalog::isDynamicExpressionNode(const QString &schemaId)
{
    return schemaId == QLatin1String("bool.expression") || schemaId == QLatin1String("math.expression")
           || schemaId == QLatin1String("tool.number_expr");
}

bool BlueprintNodeCatalog::isChartTablesNode(const QString &schemaId)
{
    return schemaId == QLatin1String("chart.tables");
}

bool BlueprintNodeCatalog::isExpressionAliasParamKey(const QString &key)
{
    const QString trimmed = key.trimmed();
    if (!trimmed.startsWith(QLatin1String("alias")) || trimmed.size() <= 5)
        return false;
    QString variable = trimmed.mid(5);
    variable[0] = variable[0].toLower();
    return expressionVariableIndexForKey(variable).has_value();
}

BlueprintNodeSchemaList BlueprintNodeCatalog::buildSchemas()
{
    BlueprintNodeSchemaList list;
    list += buildEventSchemas();
    list += buildMarketSchemas();
    list += buildChartSchemas();
    list += buildIndicatorSchemas();
    list += buildLeadingLogicSchemas();
    list += buildSignalSchemas();
    list += buildTrendStateSchema();
    list += buildTrailingLogicSchemas();
    list += buildRiskSchemas();
    list += buildFunctionSchemas();
    list += buildOrderSchemas();
    list += buildStateSchemas();
    list += buildToolSchemas();
    for (BlueprintNodeSchemaPtr &entry : list) {
        BlueprintNodeSchema named = *entry;
        named.title = titleFor(named);
        entry = std::make_shared<const BlueprintNodeSchema>(std::move(named));
    }
    return list;
}

QString BlueprintNodeCatalog::titleFor(const BlueprintNodeSchema &schema)
{
    // "market.get_ohlcv" is named by "node_name_market_get_ohlcv".
    return i18nOr(QStringLiteral("node_name_") + QString(schema.id).replace(u'.', u'_'), schema.displayName);
}
