#include "strategy/model/blueprint_json.h"
#include "strategy/model/blueprint_runtime_records.h"
#include "tests/strategy/blueprint_test_support.h"

#include <QCborArray>
#include <QDateTime>

namespace {

BlueprintRuntimeExecuteResult sampleResult()
{
    BlueprintRuntimeExecuteResult result;
    result.timeMs = 1'700'000'000'000;
    result.barIndex = 12;
    result.trigger = QStringLiteral("OnBar");
    BlueprintRuntimeOrderIntent intent;
    intent.intentId = QStringLiteral("intent_n1");
    intent.sourceNodeId = QStringLiteral("n1");
    intent.symbol = QStringLiteral("BTCUSDT");
    intent.side = QStringLiteral("BUY");
    intent.qty = 0.5;
    intent.requestedPrice = 100.0;
    intent.fillPrice = 100.25;
    intent.orderType = QStringLiteral("market");
    intent.status = QStringLiteral("FILLED_MARKET");
    intent.reason = QStringLiteral("slippage");
    intent.realizedPnl = -1.5;
    intent.fee = 0.02;
    intent.extra = jsonMap(R"({"label":"entry","openPrice":100.25})");
    result.orderIntents = {intent};
    result.estimatedPnlDelta = -1.5;
    result.estimatedDrawdown = 3.0;
    result.estimatedWinRate = 75.0;
    result.diagnostics = {BlueprintRuntimeDiagnostic::info(QStringLiteral("ok"))};
    BlueprintRuntimeNodeTrace trace;
    trace.nodeId = QStringLiteral("n1");
    trace.nodeName = QStringLiteral("Compare");
    trace.schemaId = QStringLiteral("logic.compare");
    trace.category = QStringLiteral("logic");
    trace.phase = QStringLiteral("data_prepass");
    trace.elapsedUs = 42;
    trace.conditionMatched = false;
    trace.inputs = jsonMap(R"({"left":1,"right":2.0})");
    trace.outputs = jsonMap(R"({"result":false})");
    result.nodeTraces = {trace};
    result.nextRuntimeState = BlueprintRuntimeState::fromJson(jsonMap(R"({"b":1,"a":[1,2.5]})"));
    return result;
}

TEST(BlueprintRuntimeRecords, ResultRoundTripsThroughJsonText)
{
    const BlueprintRuntimeExecuteResult result = sampleResult();
    const QByteArray text = BlueprintJson::encode(result.toJson());
    EXPECT_TRUE(
        text.startsWith(R"({"timeMs":1700000000000,"barIndex":12,"trigger":"OnBar","orderIntents":[{"intentId")"));
    const BlueprintRuntimeExecuteResult read = BlueprintRuntimeExecuteResult::fromJson(
        BlueprintJson::decode(text).toMap());
    EXPECT_EQ(read, result);
    EXPECT_EQ(read.nextRuntimeState.keys(), (QStringList{QStringLiteral("b"), QStringLiteral("a")}));

    const QCborMap withoutState = result.toJson({.includeRuntimeState = false});
    EXPECT_FALSE(withoutState.contains(QStringLiteral("nextRuntimeState")));
    EXPECT_TRUE(BlueprintRuntimeExecuteResult::fromJson(withoutState).nextRuntimeState.isEmpty());
}

TEST(BlueprintRuntimeRecords, LenientReadsAndStrictNumberKinds)
{
    const BlueprintRuntimeExecuteResult empty = BlueprintRuntimeExecuteResult::fromJson({});
    EXPECT_EQ(empty.barIndex, -1);
    EXPECT_EQ(empty.trigger, QString());
    EXPECT_EQ(BlueprintRuntimeExecuteResult::fromJson(jsonMap(R"({"timeMs":12.9})")).timeMs, 12);
    EXPECT_EQ(BlueprintRuntimeExecuteResult::fromJson(jsonMap(R"({"orderIntents":[3,{"qty":2}]})")).orderIntents.size(),
              1);
    EXPECT_THROW(BlueprintRuntimeExecuteResult::fromJson(jsonMap(R"({"timeMs":"12"})")), BlueprintJsonTypeError);
    EXPECT_THROW(BlueprintRuntimeOrderIntent::fromJson(jsonMap(R"({"qty":"1"})")), BlueprintJsonTypeError);
    EXPECT_THROW(BlueprintRuntimeExecuteResult::fromJson(jsonMap(R"({"diagnostics":{}})")), BlueprintJsonTypeError);

    EXPECT_EQ(BlueprintRuntimeNodeTrace::fromJson({}).conditionMatched, std::nullopt);
    EXPECT_EQ(BlueprintRuntimeNodeTrace::fromJson(jsonMap(R"({"conditionMatched":"0"})")).conditionMatched, false);
    EXPECT_EQ(BlueprintRuntimeNodeTrace::fromJson(jsonMap(R"({"conditionMatched":"maybe"})")).conditionMatched,
              std::nullopt);
    EXPECT_FALSE(BlueprintRuntimeNodeTrace::fromJson(jsonMap(R"({"eventActive":"true"})")).eventActive);
}

TEST(BlueprintRuntimeRecords, DebugValuesBecomeJsonSafe)
{
    QCborMap withIntegerKey;
    withIntegerKey.insert(1, QStringLiteral("one"));
    EXPECT_EQ(BlueprintRuntimeRecords::normalizeDebugValue(withIntegerKey),
              QCborValue(QCborMap{{QStringLiteral("1"), QStringLiteral("one")}}));
    const QDateTime when = QDateTime::fromMSecsSinceEpoch(0, Qt::UTC);
    EXPECT_EQ(BlueprintRuntimeRecords::normalizeDebugValue(QCborValue(when)),
              QCborValue(QStringLiteral("1970-01-01T00:00:00.000Z")));
    EXPECT_TRUE(BlueprintRuntimeRecords::normalizeDebugValue(QCborValue(QByteArray("ab"))).isString());
    EXPECT_EQ(BlueprintRuntimeRecords::toIntent(QCborValue(3)), std::nullopt);
    EXPECT_EQ(BlueprintRuntimeRecords::toIntent(QCborMap{{QStringLiteral("a"), 1}}),
              (QCborMap{{QStringLiteral("a"), 1}}));
}

} // namespace
