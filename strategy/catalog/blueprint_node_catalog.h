#pragma once

#include "strategy/model/blueprint_node_instance.h"
#include "strategy/model/blueprint_node_schema.h"

#include <QCborMap>
#include <QCborValue>
#include <QString>
#include <QStringList>

#include <optional>

// The catalog of the built-in node types: 131 schemas in a fixed order,
// built in the current language on the first read and again on the first
// read after the language (or country) changed. Every part that works on
// blueprint graphs reads node types through it.
//
// One catalog per thread, so its lookups take no lock. The schemas of a
// language are built once for every thread (and again when the texts
// changed): a worker that replays blueprints takes them on first use there.
class BlueprintNodeCatalog {
public:
    static BlueprintNodeCatalog &instance();

    BlueprintNodeCatalog() = default;
    BlueprintNodeCatalog(const BlueprintNodeCatalog &) = delete;
    BlueprintNodeCatalog &operator=(const BlueprintNodeCatalog &) = delete;

    // The list for the current language. A rebuild replaces the list and
    // never changes it in place, so a list obtained earlier stays intact.
    BlueprintNodeSchemaList schemas();

    // The locale key the current list was built for ("en-us"); empty before
    // the first read.
    const QString &localeCacheKey() const { return m_localeCacheKey; }

    // The first schema with exactly this id (case-sensitive), else null.
    BlueprintNodeSchemaPtr schemaById(const QString &id);

    // The schema that describes a node: null for an unknown schema id; a new
    // variant built from the node's params for the expression and table nodes;
    // the catalog's own schema otherwise.
    BlueprintNodeSchemaPtr schemaForNode(const BlueprintNodeInstance &node);

    // The params a new node of this schema gets: every param's default, in
    // list order.
    static QCborMap defaultParams(const BlueprintNodeSchema &schema);

    // Language key of the current locale: language, "-", country, lower case
    // ("en-us", "zh-cn", or "en-" for a locale without a country).
    static QString resolveLocaleCacheKey();

    static bool isDynamicExpressionNode(const QString &schemaId);
    static bool isChartTablesNode(const QString &schemaId);
    // "aliasA", "aliasa", "aliasV27": "alias" followed by a variable key.
    static bool isExpressionAliasParamKey(const QString &key);

    // Expression variables: a to z for indices 0 to 25, then v27 to v32.
    static constexpr int maxExpressionVariables = 32;
    static QString expressionVariableKeyForIndex(int index);
    static std::optional<int> expressionVariableIndexForKey(const QString &key);
    static int resolveExpressionVariableCount(const QCborValue &raw, int fallback = 8);
    static QStringList expressionVariableKeysForCount(int count);
    static QStringList resolveExpressionVariableKeys(const QCborValue &raw, int fallbackCount);
    static int defaultExpressionVariableCountForSchema(const QString &schemaId);
    static QStringList resolveDynamicExpressionVariableKeys(const QCborMap &params, const QString &schemaId);
    static int resolveDynamicExpressionVariableCount(const QCborMap &params, const QString &schemaId);
    static QString expressionAliasParamKeyForInputKey(const QString &inputKey);

    // Table items: value1 to value12, each with its row label param label1 to label12.
    static constexpr int maxChartTableItems = 12;
    static QString chartTableInputKeyForIndex(int index);
    static std::optional<int> chartTableInputIndexForKey(const QString &key);
    static QString chartTableLabelParamKeyForInputKey(const QString &inputKey);
    static bool isChartTableLabelParamKey(const QString &key);
    static int resolveChartTableItemCount(const QCborValue &raw);
    static QStringList chartTableItemKeysForCount(int count);
    static QStringList resolveChartTableItemKeyList(const QCborValue &raw, int fallbackCount);
    static QStringList resolveChartTableItemKeys(const QCborMap &params);

private:
    void ensureLocalizedSchemas();
    static QString localeCacheKeyFor(const QString &localeId);

    static BlueprintNodeSchemaList buildSchemas();
    static QString titleFor(const BlueprintNodeSchema &schema);
    static BlueprintNodeSchemaList buildEventSchemas();
    static BlueprintNodeSchemaList buildMarketSchemas();
    static BlueprintNodeSchemaList buildChartSchemas();
    static BlueprintNodeSchemaList buildIndicatorSchemas();
    static BlueprintNodeSchemaList buildLeadingLogicSchemas();
    static BlueprintNodeSchemaList buildSignalSchemas();
    static BlueprintNodeSchemaPtr buildTrendStateSchema();
    static BlueprintNodeSchemaList buildTrailingLogicSchemas();
    static BlueprintNodeSchemaList buildRiskSchemas();
    static BlueprintNodeSchemaList buildFunctionSchemas();
    static BlueprintNodeSchemaList buildOrderSchemas();
    static BlueprintNodeSchemaList buildStateSchemas();
    static BlueprintNodeSchemaList buildToolSchemas();

    // Shared builders; each call yields fresh objects.
    struct ChartVisualOptions {
        QString defaultPane = QStringLiteral("main");
        QString defaultLayer = QStringLiteral("overlay");
        bool includePane = true;
        bool includeLayer = true;
    };
    static QList<BlueprintParamSchema> chartVisualParams(int defaultZIndex, const QList<BlueprintParamSchema> &own,
                                                         const ChartVisualOptions &options);
    static QList<BlueprintPortSchema> chartEventInputs(const QList<BlueprintPortSchema> &dataInputs = {});
    static BlueprintPortSchema orderPlotInputPort();

    static QList<BlueprintPortSchema> expressionInputPorts(const QStringList &keys, const QCborMap &params = {});
    static QList<BlueprintParamSchema> expressionAliasParams(const QStringList &keys);
    static QString expressionAliasLabel(const QString &variableKey);
    static BlueprintParamSchema expressionVariableCountParam();
    static BlueprintNodeSchema expressionSchema(const QString &id, const QString &displayName,
                                                BlueprintNodeCategory category, const QString &description,
                                                const BlueprintPortSchema &output,
                                                const BlueprintParamSchema &expression);

    static int inferChartTableItemCountFromParams(const QCborMap &params);
    static BlueprintNodeSchemaPtr resolveDynamicExpressionSchema(const BlueprintNodeSchema &base,
                                                                 const BlueprintNodeInstance &node);
    static BlueprintNodeSchemaPtr resolveChartTableSchema(const BlueprintNodeSchema &base,
                                                          const BlueprintNodeInstance &node);

    QString m_localeId;
    QString m_localeCacheKey;
    BlueprintNodeSchemaList m_localizedSchemas;
};
