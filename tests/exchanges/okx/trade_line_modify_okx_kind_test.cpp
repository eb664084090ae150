// The pure rules of OKX order modification: which algo kind a spot order is
// rebuilt as, what its local row shows, the client algo id tying it to its
// group, when a refused amend is worth a rebuild, and when a refused price
// amend may go on to the cancel-and-resubmit.
#include "core/orders/contract/order_result.h"
#include "exchanges/okx/modify/okx_trade_line_modify.h"
#include "exchanges/okx/modify/okx_trade_line_modify_kind.h"

#include <gtest/gtest.h>

namespace {

using Kind = OkxSpotAlgoOrderKindResolver;

TEST(OkxSpotAlgoKindTest, OriginalKindReadsTheFirstTypeTextThatNamesOne)
{
    struct Case {
        const char *name;
        QVariantMap row;
        const char *kind;
    };
    const QList<Case> cases{
        {"move_order_stop in ordType only", {{"ordType", "move_order_stop"}}, "TRIGGER"},
        {"plan type wins over type", {{"planType", "trigger"}, {"type", "OCO"}}, "TRIGGER"},
        {"empty plan type is skipped", {{"planType", ""}, {"type", "OCO"}}, "OCO"},
        {"a type naming nothing is skipped", {{"type", "LIMIT"}, {"ordType", "conditional"}}, "CONDITIONAL"},
        {"tpsl is conditional", {{"algoOrderType", "tpsl"}}, "CONDITIONAL"},
        {"no kind", {{"type", "LIMIT"}}, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Kind::originalKind(c.row), QLatin1String(c.kind));
    }
}

TEST(OkxSpotAlgoKindTest, RebuildKindAndTheRawTypeTheLocalRowShows)
{
    struct Case {
        const char *name;
        QVariantMap row;
        double stopLoss;
        double takeProfit;
        const char *kind;
        const char *rawType;
    };
    const QList<Case> cases{
        {"trailing order stays a trigger", {{"ordType", "move_order_stop"}}, 0, 0, "TRIGGER", "MOVE_ORDER_STOP"},
        {"conditional with both legs stays conditional",
         {{"ordType", "conditional"}},
         90,
         110,
         "CONDITIONAL",
         "CONDITIONAL"},
        {"OCO with one leg becomes conditional",
         {{"ordType", "oco"}, {"type", "STOP_MARKET"}},
         90,
         0,
         "CONDITIONAL",
         "STOP_MARKET"},
        {"OCO with both legs stays OCO", {{"ordType", "oco"}}, 90, 110, "OCO", "OCO"},
        {"attached-leg client id is a trigger main",
         {{"ordType", "conditional"}, {"clientAlgoId", "g1att"}},
         90,
         110,
         "TRIGGER",
         "TRIGGER"},
        {"attached legs make a trigger main",
         {{"attachAlgoOrds", QVariantList{QVariantMap{}}}},
         90,
         0,
         "TRIGGER",
         "TRIGGER"},
        {"no legs at all: trigger", {{"ordType", "conditional"}}, 0, -1, "TRIGGER", "TRIGGER"},
        {"one leg, no kind: conditional", {}, 0, 120, "CONDITIONAL", "CONDITIONAL"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString kind = Kind::rebuildOrderKind(c.row, c.stopLoss, c.takeProfit);
        EXPECT_EQ(kind, QLatin1String(c.kind));
        EXPECT_EQ(Kind::optimisticRawType(kind, c.row), QLatin1String(c.rawType));
    }
}

TEST(OkxSpotAlgoKindTest, LogicalGroupKeyKeepsLettersAndDigitsOfTheFirstUsableId)
{
    const QString forty = QStringLiteral("abcdefgh") + QString(32, QLatin1Char('1'));
    struct Case {
        const char *name;
        QVariantMap row;
        QString key;
    };
    const QList<Case> cases{
        {"group prefix and punctuation dropped", {{"groupKey", "group: lm-spot_tpsl-7"}}, "lmspottpsl7"},
        {"upper-case prefix is kept as text", {{"groupKey", "GROUP:a"}}, "GROUPa"},
        {"client algo id before order ids", {{"clientAlgoId", "c-1"}, {"orderId", "9"}}, "c1"},
        {"punctuation-only id is passed over", {{"groupKey", "--"}, {"algoId", "77"}}, "77"},
        {"a long id keeps its last 32", {{"orderId", forty}}, forty.right(32)},
        {"nothing usable", {{"groupKey", "__"}, {"clOrdId", "-"}}, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Kind::logicalGroupKey(c.row), c.key);
    }
}

// Decided by OKX's documented codes (https://www.okx.com/docs-v5/en/#error-code-rest-api-trade),
// whatever the words say. A refused "amend-algos" as the connector hands it
// back: OKX's reply under "raw", its item's "sCode" and "sMsg".
TEST(OkxSpotAlgoKindTest, ARefusedAlgoAmendIsRebuiltOnlyWhenARebuildCanSucceed)
{
    const QVariantMap triggerMain{{"ordType", "trigger"}};
    const QVariantMap conditional{{"ordType", "conditional"}};
    const auto refused = [](const QString &code, const QString &message) {
        const QVariantMap item{{"algoId", "A1"}, {"sCode", code}, {"sMsg", message}};
        return QVariantMap{{"success", false},
                           {"message", message},
                           {"sCode", code},
                           {"raw", QVariantMap{{"code", "1"}, {"msg", ""}, {"data", QVariantList{item}}}}};
    };
    struct Case {
        const char *name;
        QVariantMap result;
        QVariantMap row;
        bool rebuild;
    };
    const QList<Case> cases{
        {"success", {{"success", true}, {"message", "not supported"}}, conditional, false},
        {"empty result", {}, conditional, false},
        {"insufficient balance", refused("51008", "Order failed. Insufficient USDT balance in account"), conditional,
         false},
        {"already filled or canceled", refused("51503", "Your order has already been filled or canceled."), conditional,
         false},
        {"canceled", refused("51509", "Modification failed as the order has been canceled."), conditional, false},
        {"unavailable for the order type", refused("51506", "Order modification unavailable for the order type."),
         conditional, true},
        {"spot TP/SL keeps its other terms",
         refused("51543", "When modifying take-profit or stop-loss orders for spot or margin trading, you can only "
                          "adjust the price and quantity. Cancel the order and place a new one for other actions."),
         conditional, true},
        {"TP below the last price on a trigger main",
         refused("51279", "TP trigger price cannot be lower than the last price."), triggerMain, true},
        {"SL above the last price on a trigger main",
         refused("51280", "SL trigger price cannot be higher than the last price."), triggerMain, true},
        {"SL below the mark price on a trigger main",
         refused("51302", "SL trigger price cannot be lower than the mark price"), triggerMain, true},
        {"TP below the last price on a conditional order",
         refused("51279", "TP trigger price cannot be lower than the last price."), conditional, false},
        {"a documented variant counts as its code",
         refused("51008_1000", "Order failed. Insufficient USDT balance in account"), conditional, false},
        {"words alone decide nothing",
         {{"success", false}, {"message", "This operation is not supported"}},
         conditional,
         false},
        {"the reply's own code",
         {{"success", false},
          {"message", "Order modification unavailable for the order type."},
          {"raw", QVariantMap{{"code", "51506"}, {"msg", "Order modification unavailable for the order type."}}}},
         conditional,
         true},
        {"the item's code in the reply only",
         {{"success", false},
          {"raw", QVariantMap{{"code", "1"}, {"data", QVariantList{QVariantMap{{"sCode", "51506"}}}}}}},
         conditional,
         true},
        {"anything else", refused("51000", "Parameter newTpTriggerPx error"), conditional, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Kind::shouldFallbackToReplaceAfterAmendFailure(c.result, c.row), c.rebuild);
    }
}

// Only an amend that surely never reached OKX, or that OKX did not
// understand, may go on to cancel-and-resubmit; a refusal or a silence never
// cancels. Decided by codes: words that read like a socket failure are no
// sign the amend never left.
TEST(OkxFastAmendClassificationTest, OnlyUnsentOrUnknownOperationsFallBack)
{
    const auto okxAnswer = [](const QString &code, const QString &msg) {
        return QVariantMap{{"success", false},
                           {"message", msg},
                           {"raw", QVariantMap{{"event", "error"}, {"code", code}, {"msg", msg}}}};
    };
    const auto notSent = [](const char *message) {
        return QVariantMap{{"success", false}, {"message", message}, {"code", OrderResult::socketNotReadyCode()}};
    };
    struct Case {
        const char *name;
        QVariantMap reply;
        bool fallback;
    };
    const QList<Case> cases{
        {"accepted", {{"success", true}}, false},
        {"swap socket not ready", notSent("OKX 交易私有 WS 未就绪"), true},
        {"spot socket without stream, in English", notSent("OKX spot trade WS connection has no message stream"), true},
        {"words of a socket not ready, without its code",
         {{"success", false}, {"message", "OKX private trade WS is not ready"}},
         false},
        {"socket answer late, in English",
         {{"success", false}, {"message", "OKX trade WS did not answer in time"}},
         false},
        {"no message at all", {{"success", false}}, false},
        {"empty reply", {}, false},
        {"OKX does not understand the operation", okxAnswer("60012", "Invalid request: {\"op\":\"amend-order\"}"),
         true},
        {"OKX refuses the price", okxAnswer("51006", "Order price is not within the price limit"), false},
        {"OKX refuses with the words of an unknown operation", okxAnswer("51000", "Parameter op unsupported"), false},
        {"answer never came",
         {{"success", false}, {"message", "outcome unknown"}, {"code", OrderResult::outcomeUnknownCode()}},
         false},
        {"other failure without answer", {{"success", false}, {"message", "Parameter error"}}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(OkxTradeLineModify::shouldFallbackAfterFastAmendFailure(c.reply), c.fallback);
    }
}

} // namespace
