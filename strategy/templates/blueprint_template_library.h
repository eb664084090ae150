#pragma once

#include "strategy/model/blueprint_canvas_group.h"
#include "strategy/model/blueprint_document.h"

#include <QCborArray>
#include <QCborMap>
#include <QCborValue>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// One template offered for a new blueprint; build() makes a fresh document on
// every call.
struct BlueprintTemplate {
    QString id;
    QString name;        // translated when the list was made
    QString description; // translated when the list was made
    std::function<BlueprintDocument()> build;
};

// Collects the nodes and connections of a template document in the order they
// are added; connections are numbered "e_1", "e_2", ... It checks nothing.
class BlueprintTemplateGraphBuilder {
public:
    void addNode(const QString &id, const QString &note, QPointF position, const QString &schemaId,
                 const QCborMap &params = {});
    void connectData(const QString &fromNodeId, const QString &fromPortKey, const QString &toNodeId,
                     const QString &toPortKey);
    // Event connections always end on the target's "eventIn" port.
    void connectEvent(const QString &fromNodeId, const QString &fromPortKey, const QString &toNodeId);

    const QList<BlueprintNodeInstance> &nodes() const { return m_nodes; }
    const QList<BlueprintConnection> &connections() const { return m_connections; }

private:
    void addConnection(BlueprintFlowKind kind, const QString &fromNodeId, const QString &fromPortKey,
                       const QString &toNodeId, const QString &toPortKey);

    QList<BlueprintNodeInstance> m_nodes;
    QList<BlueprintConnection> m_connections;
    qint64 m_nextConnectionNumber = 1;
};

// One exposed parameter of a template document, written into its
// "customParameters" and "parameterSchema". The node reference stands twice:
// at the top level and inside "mapping".
struct BlueprintTemplateParameter {
    QString nodeId;
    QString nodeName;
    QString nodeSchemaId;
    QString paramKey;
    QString label;
    QString type; // a parameter type name: "select", "integer", "number", "boolType"
    QCborValue defaultValue;
    QString description;
    QStringList options = {};
    std::optional<QCborValue> min = {};
    std::optional<QCborValue> max = {};

    QCborMap toJson() const;
};

// The fixed content of one built-in template document besides its graph.
struct BlueprintTemplateContent {
    QString templateId;
    QString documentName; // the same in every language
    QString description;
    bool withSymbol = true;
    QCborArray parameters = {}; // exposed parameters; none for most templates
    QList<BlueprintCanvasGroup> canvasGroups;
    QStringList unsupportedFeatures;
};

// The code-built templates: the blank document, the five built-in strategy
// templates and their versions. Every build reads the clock once for the
// document id ("bp_" + ms) and its update time.
class BlueprintTemplateLibrary {
public:
    static constexpr const char *blankTemplateId = "blank";

    // The five built-ins, made on first use; their names and descriptions are
    // those of the language in use then.
    static const QList<BlueprintTemplate> &builtIns();
    // The built-in with this id, or none.
    static std::optional<BlueprintTemplate> builtIn(const QString &templateId);
    static BlueprintDocument buildBlank();
    // The version of a built-in template (exact, case-sensitive id), or none.
    static std::optional<qint64> builtInVersionOf(const QString &templateId);
    // The translation keys of a built-in template's name and description
    // (the documents carry one fixed name whatever the language); none for
    // other ids.
    struct TextKeys {
        QString name;
        QString description;
    };
    static std::optional<TextKeys> builtInTextKeys(const QString &templateId);
    // template, templateVersion (1 for ids without a built-in version),
    // runtimeMode "paper", author and description empty.
    static QCborMap defaultMetadata(const QString &templateId);

    // The five built-in builders, callable on their own (replay tests).
    static BlueprintDocument buildDemoGridTradingTemplate();
    static BlueprintDocument buildSimpleTrendTradingTemplate();
    static BlueprintDocument buildDemoMartingaleTemplate();
    static BlueprintDocument buildRangeOscillationTradingTemplate();
    static BlueprintDocument buildBreakoutTradingTemplate();

private:
    static QCborArray buildDemoGridTradingParameters();
    static QCborArray buildSimpleTrendTradingParameters();
    // The document of a built-in: the graph, then the shared metadata in its
    // fixed key order with the template's own values.
    static BlueprintDocument buildTemplateDocument(const BlueprintTemplateGraphBuilder &graph,
                                                   const BlueprintTemplateContent &content);
};
