// The compiler's findings on the fixture graphs, with their message keys.

#include "strategy/compiler/blueprint_compiler_service.h"
#include "tests/strategy/blueprint_generated_document.h"
#include "tests/strategy/blueprint_test_support.h"
#include "tests/strategy/catalog_test_support.h"

namespace {

// One line per issue: severity, message, node and connection.
QStringList describe(const QList<BlueprintCompileIssue> &issues)
{
    QStringList lines;
    for (const BlueprintCompileIssue &issue : issues) {
        QString line = blueprintEnumName(issue.severity) + u' ' + issue.message;
        if (issue.nodeId)
            line += QStringLiteral(" node=") + *issue.nodeId;
        if (issue.connectionId)
            line += QStringLiteral(" conn=") + *issue.connectionId;
        lines << line;
    }
    return lines;
}

// Messages read as their translation keys here.
class BlueprintCompilerKeyTest : public CatalogKeyTest {
protected:
    BlueprintCompileResult compileFixture(const char *name)
    {
        return compiler.compile(loadBlueprintFixture(QLatin1String(name)));
    }
    BlueprintCompilerService compiler;
};

struct FixtureCase {
    const char *fixture;
    bool ok;
    QStringList issues;
};

TEST_F(BlueprintCompilerKeyTest, ReportsEachFindingOfTheFixtureGraphs)
{
    const std::vector<FixtureCase> cases{
        {"valid_strategy", true, {}},
        {"legacy_order_risk_chain", true, {}},
        {"data_cycle", false, {"warning compiler_isolated_node_warning node=n_bar", "error compiler_data_flow_cycle"}},
        {"event_cycle_with_gate", true, {"warning compiler_event_flow_cycle_with_gate"}},
        {"event_cycle_without_gate", false, {"error compiler_event_flow_cycle_missing_gate"}},
        {"type_mismatch",
         false,
         {"error compiler_data_type_mismatch_insert_cast conn=c_3",
          "warning compiler_isolated_node_warning node=n_timer"}},
        {"duplicate_and_unknown_nodes",
         false,
         {"error compiler_duplicate_node_id node=n_x", "error compiler_schema_not_found node=n_u",
          "error compiler_connection_missing_node conn=c_1", "warning compiler_isolated_node_warning node=n_bar",
          "warning compiler_isolated_node_warning node=n_x", "warning compiler_isolated_node_warning node=n_u"}},
        {"missing_event_source", false, {"error compiler_missing_event_source"}},
        {"port_checks",
         false,
         {"error compiler_connection_port_not_found conn=c_port",
          "error compiler_connection_flow_kind_mismatch conn=c_flow",
          "error compiler_input_port_no_multi_connection node=n_b conn=c_second",
          "warning compiler_legacy_chart_connection_ignored conn=c_legacy",
          "error compiler_input_port_no_multi_connection node=n_cmp conn=c_right",
          "warning compiler_isolated_node_warning node=n_plot"}},
        {"order_without_risk", false, {"error compiler_order_node_without_risk"}},
        {"order_missing_inputs",
         false,
         {"warning compiler_isolated_node_warning node=n_order", "warning compiler_isolated_node_warning node=n_risk",
          "error compiler_order_node_missing_event_input node=n_order",
          "error compiler_order_node_missing_risk_input node=n_order"}},
        {"param_checks",
         false,
         {"error compiler_param_type_invalid node=n_bar", "error compiler_param_below_min node=n_low",
          "error compiler_param_type_invalid node=n_frac", "warning compiler_unknown_node_param node=n_text",
          "error compiler_param_type_invalid node=n_cmp_bad conn=c_right",
          "error compiler_param_type_invalid node=n_cmp_null", "error compiler_param_above_max node=n_gate",
          "error compiler_param_type_invalid node=n_kill", "error compiler_param_type_invalid node=n_shape_bad",
          "warning compiler_isolated_node_warning node=n_bar", "warning compiler_isolated_node_warning node=n_low",
          "warning compiler_isolated_node_warning node=n_frac", "warning compiler_isolated_node_warning node=n_text",
          "warning compiler_isolated_node_warning node=n_cmp_null",
          "warning compiler_isolated_node_warning node=n_gate", "warning compiler_isolated_node_warning node=n_kill",
          "warning compiler_isolated_node_warning node=n_shape_ok",
          "warning compiler_isolated_node_warning node=n_shape_bad"}},
    };
    for (const FixtureCase &c : cases) {
        SCOPED_TRACE(c.fixture);
        const BlueprintCompileResult result = compileFixture(c.fixture);
        EXPECT_EQ(describe(result.issues), c.issues);
        EXPECT_EQ(result.ok, c.ok);
        EXPECT_EQ(result.compiled != nullptr, c.ok);
    }
}

TEST_F(BlueprintCompilerKeyTest, SizeLimitsAreReportedNotEnforced)
{
    EXPECT_EQ(describe(compiler.compile(generatedBlueprintDocument(300, 800)).issues), QStringList());
    const BlueprintDocument tooLarge = generatedBlueprintDocument(301, 801);
    ASSERT_EQ(tooLarge.nodes().size(), 301);
    ASSERT_EQ(tooLarge.connections().size(), 801);
    const BlueprintCompileResult result = compiler.compile(tooLarge);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(describe(result.issues).mid(0, 2),
              (QStringList{"error compiler_node_count_exceeded", "error compiler_connection_count_exceeded"}));
}

TEST_F(BlueprintCompilerKeyTest, NeverChangesTheDocumentAndKeepsItsConnectionsAsWritten)
{
    const BlueprintDocument document = loadBlueprintFixture(QStringLiteral("legacy_order_risk_chain"));
    const QByteArray before = document.encode();
    const BlueprintCompileResult result = compiler.compile(document);
    ASSERT_TRUE(result.ok);
    EXPECT_EQ(document.encode(), before);
    EXPECT_EQ(result.compiled->document, document);
    EXPECT_EQ(result.compiled->riskNodeIds, (QStringList{"n_risk_a", "n_risk_b"}));
}

class BlueprintCompilerEnglishTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Translation::ensureRegistered();
        Translation::setCurrentLocale(QStringLiteral("en_US"));
    }
    QStringList messages(const char *fixture)
    {
        QStringList lines;
        for (const BlueprintCompileIssue &issue : compiler.compile(loadBlueprintFixture(QLatin1String(fixture))).issues)
            lines << issue.message;
        return lines;
    }
    BlueprintCompilerService compiler;
};

TEST_F(BlueprintCompilerEnglishTest, MessagesCarryTheirParameters)
{
    const QStringList params = messages("param_checks");
    EXPECT_TRUE(params.contains(QStringLiteral("Parameter out of range: SMA.period=1.0 is below minimum 2")));
    EXPECT_TRUE(
        params.contains(QStringLiteral("Parameter out of range: Gate.cooldownSec=5000.0 is above maximum 3600")));
    EXPECT_TRUE(params.contains(QStringLiteral("Invalid parameter type: SMA.period expects integer")));
    EXPECT_TRUE(params.contains(QStringLiteral("Node SMA contains an unknown parameter: bogus")));
    EXPECT_TRUE(params.contains(QStringLiteral("Invalid parameter type: OnBar.timeframe expects select")));

    const QStringList ports = messages("port_checks");
    EXPECT_TRUE(ports.contains(
        QStringLiteral("Input port n_cmp.value1 does not support multiple connections. Remove duplicate inputs.")));
    EXPECT_TRUE(
        ports.contains(QStringLiteral("Ignored legacy chart compatibility connection: n_bar.out -> n_plot.eventIn")));
    EXPECT_EQ(messages("type_mismatch").value(0),
              QStringLiteral(
                  "Data type mismatch: Number -> Integer, please insert a Cast node for explicit conversion"));
    EXPECT_EQ(messages("duplicate_and_unknown_nodes").mid(0, 2),
              (QStringList{"Duplicate node ID found: n_x", "Node schema not found: foo.unknown"}));
}

TEST_F(BlueprintCompilerEnglishTest, TextParamValuesKeepTheirKindInRangeMessages)
{
    BlueprintDocument document = loadBlueprintFixture(QStringLiteral("valid_strategy"));
    QList<BlueprintNodeInstance> nodes = document.nodes();
    nodes[2] = nodes[2].copyWith({.params = jsonMap(R"({"period":"501"})")});
    nodes[5] = nodes[5].copyWith({.params = jsonMap(R"({"qty":" 0 ","side":"auto","qtyMode":"fixed"})")});
    const BlueprintCompileResult result = compiler.compile(document.copyWith({.nodes = nodes}));
    QStringList lines;
    for (const BlueprintCompileIssue &issue : result.issues)
        lines << issue.message;
    EXPECT_EQ(lines, (QStringList{"Parameter out of range: SMA.period=501 is above maximum 500",
                                  "Parameter out of range: Place Market Order.qty=0 is below minimum 1e-7"}));
}

// An order size that is no finite number, and an expression long enough to
// make every bar slow, do not compile.
TEST_F(BlueprintCompilerEnglishTest, UnboundedSizesAndOverlongExpressionsAreErrors)
{
    BlueprintDocument document = loadBlueprintFixture(QStringLiteral("valid_strategy"));
    QList<BlueprintNodeInstance> nodes = document.nodes();
    nodes[5] = nodes[5].copyWith({.params = jsonMap(R"({"qty":"1e999","side":"auto","qtyMode":"fixed"})")});
    QString expression = QStringLiteral("a");
    while (expression.size() <= 10'000)
        expression += QStringLiteral(" + a");
    QCborMap params;
    params.insert(QStringLiteral("expression"), expression);
    nodes.append(
        BlueprintNodeInstance(QStringLiteral("n_expr"), QStringLiteral("logic.bool_expr"), QPointF(0, 0), {}, params));
    const BlueprintCompileResult result = compiler.compile(document.copyWith({.nodes = nodes}));
    EXPECT_FALSE(result.ok);
    QStringList lines;
    for (const BlueprintCompileIssue &issue : result.issues)
        lines << issue.message;
    EXPECT_TRUE(lines.contains(QStringLiteral("Invalid parameter type: Place Market Order.qty expects number")))
        << lines.join(u'\n').toStdString();
    EXPECT_TRUE(lines.contains(QStringLiteral("Expression too long: Bool Expr.expression has %1 characters, at most "
                                              "10000 are allowed")
                                   .arg(expression.size())))
        << lines.join(u'\n').toStdString();

    // At the limit it compiles.
    nodes[5] = document.nodes()[5];
    params.insert(QStringLiteral("expression"), expression.left(10'000));
    nodes.last() = nodes.last().copyWith({.params = params});
    for (const BlueprintCompileIssue &issue : compiler.compile(document.copyWith({.nodes = nodes})).issues)
        EXPECT_NE(issue.severity, BlueprintIssueSeverity::error) << issue.message.toStdString();
}

} // namespace

namespace {

TEST_F(BlueprintCompilerKeyTest, LongAndCircularLegacyRiskChains)
{
    auto intent = [](int i, const QString &from, const QString &to) {
        return BlueprintConnection(QStringLiteral("c%1").arg(i), from, QStringLiteral("intent"), to,
                                   QStringLiteral("intent"), BlueprintFlowKind::data);
    };
    QList<BlueprintNodeInstance> nodes{BlueprintNodeInstance(QStringLiteral("bar"), QStringLiteral("event.on_bar"), {}),
                                       BlueprintNodeInstance(QStringLiteral("order"),
                                                             QStringLiteral("order.place_market"), {})};
    QList<BlueprintConnection> connections{BlueprintConnection(QStringLiteral("ev"), QStringLiteral("bar"),
                                                               QStringLiteral("out"), QStringLiteral("order"),
                                                               QStringLiteral("eventIn"), BlueprintFlowKind::event)};
    QString previous = QStringLiteral("order");
    for (int i = 1; i <= 200; ++i) {
        const QString risk = QStringLiteral("r%1").arg(i);
        nodes.append(BlueprintNodeInstance(risk, QStringLiteral("risk.kill_switch"), {}));
        connections.append(intent(i, previous, risk));
        previous = risk;
    }
    // Two risk nodes chained to each other and to nothing else.
    nodes.append(BlueprintNodeInstance(QStringLiteral("x"), QStringLiteral("risk.kill_switch"), {}));
    nodes.append(BlueprintNodeInstance(QStringLiteral("y"), QStringLiteral("risk.kill_switch"), {}));
    connections.append(intent(901, QStringLiteral("x"), QStringLiteral("y")));
    connections.append(intent(902, QStringLiteral("y"), QStringLiteral("x")));

    const BlueprintDocument document(QStringLiteral("d"), QStringLiteral("D"), QStringLiteral("1.0.0"), 1, nodes,
                                     connections, {});
    EXPECT_EQ(describe(compiler.compile(document).issues),
              (QStringList{"error compiler_connection_port_not_found conn=c901",
                           "error compiler_connection_port_not_found conn=c902",
                           "warning compiler_isolated_node_warning node=x",
                           "warning compiler_isolated_node_warning node=y"}));
}

} // namespace
