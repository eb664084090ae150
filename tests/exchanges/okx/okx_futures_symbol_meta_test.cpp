#include "tests/exchanges/okx/okx_test_support.h"

namespace {

using namespace okx_test;

const QString kInstrumentsPath = QStringLiteral("/api/v5/public/instruments");

// A swap's live rules (OkxService::fetchFuturesSymbolMeta): OKX's public
// instrument list on the harness's HTTP server.
class OkxFuturesSymbolMeta : public OkxHarness {
protected:
    void answerInstruments(const QByteArray &body, int status = 200)
    {
        rest.route("GET", kInstrumentsPath, ScriptedHttpReply::json(body, status));
    }
};

TEST_F(OkxFuturesSymbolMeta, InstrumentIsReadFromOkxsPublicListWithoutCredentials)
{
    answerInstruments(swapInstrumentsOfTheTests());
    const std::optional<QVariantMap> meta = run(okx->fetchFuturesSymbolMeta(QStringLiteral("btc-usdt")));
    ASSERT_TRUE(meta);
    const QVariantMap expected{{"platform", "OKX"},
                               {"type", "Futures"},
                               {"mode", "USDT"},
                               {"symbol", "BTCUSDT"},
                               {"prefix", "BTC"},
                               {"base_asset", "BTC"},
                               {"suffix", "USDT"},
                               {"quote_asset", "USDT"},
                               {"extra", QVariantMap{{"ctVal", "0.01"},
                                                     {"ctValCcy", "BTC"},
                                                     {"lotSz", "0.01"},
                                                     {"minSz", "0.01"},
                                                     {"tickSz", "0.1"},
                                                     {"settleCcy", "USDT"},
                                                     {"instIdCode", 10459}}}};
    EXPECT_EQ(*meta, expected);

    const QList<RecordedHttpRequest> sent = requestsTo(kInstrumentsPath);
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent.first().method, QByteArray("GET"));
    EXPECT_EQ(sent.first().rawQuery, QStringLiteral("instType=SWAP&instId=BTC-USDT-SWAP"));
    EXPECT_TRUE(sent.first().header("OK-ACCESS-KEY").isEmpty());
    EXPECT_TRUE(sent.first().header("OK-ACCESS-SIGN").isEmpty());
}

TEST_F(OkxFuturesSymbolMeta, InstrumentIdsOfSymbols)
{
    EXPECT_EQ(OkxService::swapInstrumentId(QStringLiteral("ethusdc")), QStringLiteral("ETH-USDC-SWAP"));
    EXPECT_EQ(OkxService::swapInstrumentId(QStringLiteral("BTC-USD-SWAP")), QStringLiteral("BTC-USD-SWAP"));
    EXPECT_EQ(OkxService::swapInstrumentId(QStringLiteral("USDT")), QString());
    EXPECT_EQ(OkxService::swapInstrumentId(QStringLiteral("BTCEUR")), QString());

    // A symbol without a swap form is never asked for.
    EXPECT_FALSE(run(okx->fetchFuturesSymbolMeta(QStringLiteral("BTCEUR"))));
    EXPECT_TRUE(requestsTo(kInstrumentsPath).isEmpty());
}

// Replies that carry no usable instrument give no meta; a size that does not
// read as a positive number is left out instead of being passed on.
TEST_F(OkxFuturesSymbolMeta, UnusableRepliesGiveNoMeta)
{
    struct Case {
        const char *name;
        QByteArray body;
        int status;
    };
    const Case cases[] = {
        {"empty list", R"({"code":"0","msg":"","data":[]})", 200},
        {"error code", R"({"code":"51001","msg":"Instrument ID or Spread ID doesn't exist.","data":[]})", 200},
        {"numeric error code", R"({"code":51001,"msg":"","data":[{"instId":"BTC-USDT-SWAP"}]})", 200},
        {"item not a map", R"({"code":"0","msg":"","data":["BTC-USDT-SWAP"]})", 200},
        {"not json", "<html>busy</html>", 200},
        {"server error", R"({"code":"50001","msg":"Service temporarily unavailable"})", 503},
    };
    for (const Case &c : cases) {
        answerInstruments(c.body, c.status);
        DebugCapture debug;
        EXPECT_FALSE(run(okx->fetchFuturesSymbolMeta(QStringLiteral("BTCUSDT")))) << c.name;
        if (c.status != 200)
            EXPECT_TRUE(debug.contains(QStringLiteral("[BlueprintGateway] fetch OKX futures symbol meta failed: ")))
                << c.name;
    }

    answerInstruments(R"({"code":"0","msg":"","data":[{"instId":"BTC-USDT-SWAP","ctVal":"n/a","lotSz":"","minSz":"0",
                          "tickSz":"0.1","ctValCcy":"BTC","settleCcy":"USDT","instIdCode":10459}]})");
    const std::optional<QVariantMap> partial = run(okx->fetchFuturesSymbolMeta(QStringLiteral("BTCUSDT")));
    ASSERT_TRUE(partial);
    EXPECT_EQ(partial->value(QStringLiteral("extra")).toMap().keys(),
              (QStringList{"ctValCcy", "instIdCode", "settleCcy", "tickSz"}));
}

} // namespace
