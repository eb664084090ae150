// Cancelling open orders and closing positions from the home data list,
// through the real order service with scripted adapters.
#include "core/trading/open_order_cancel_use_cases.h"
#include "tests/integration/trading/use_case_fixture.h"

#include <gtest/gtest.h>

namespace {

class CancelCloseUseCaseTest : public TradingUseCaseFixture {
protected:
    // The caller's per-row flag, logging every change.
    bool busy = false;
    std::function<bool(const QVariantMap &)> isBusy()
    {
        return [this](const QVariantMap &) { return busy; };
    }
    std::function<void(const QVariantMap &, bool)> setBusy()
    {
        return [this](const QVariantMap &, bool flag) {
            busy = flag;
            log->append(flag ? QStringLiteral("busy") : QStringLiteral("idle"));
        };
    }
    FuturesPositionCloseUseCase::SetClosing setClosing()
    {
        return [this](const QVariantMap &, bool flag, bool partial) {
            busy = flag;
            log->append(flag ? QStringLiteral("busy partial=%1").arg(partial) : QStringLiteral("idle"));
        };
    }

    bool close(const QVariantMap &position, bool closeAll, std::optional<double> quantity = std::nullopt,
               bool fromPartial = false)
    {
        return runTask(FuturesPositionCloseUseCase().execute({position, closeAll, quantity, fromPartial}, isBusy(),
                                                             setClosing(), alert()));
    }

    static QVariantMap position(const QString &key, const char *platform, QVariant qty)
    {
        return row({{"accountKey", key},
                    {"platform", platform},
                    {"symbol", "BTCUSDT"},
                    {"side", "BUY"},
                    {"positionSide", "LONG"},
                    {"qty", qty}});
    }
};

TEST_F(CancelCloseUseCaseTest, ACancelRunsOnceAndEndsWithTheCloseCue)
{
    const QString key = addAccount("1", "Bitget");
    const QVariantMap order = row(
        {{"accountKey", " " + key + " "}, {"platform", "Bitget"}, {"symbol", "BTCUSDT"}, {"orderId", "7"}});
    service->futuresOpenOrders.set({order});

    EXPECT_TRUE(
        runTask(OpenOrderCancelUseCase().execute({order, OpenOrderCancelKind::futures}, isBusy(), setBusy(), alert())));
    EXPECT_EQ(*log, (QStringList{"busy", "cancel:7", "cue:close", "idle"}));

    log->clear();
    busy = true; // a cancel of that row is already running
    EXPECT_FALSE(
        runTask(OpenOrderCancelUseCase().execute({order, OpenOrderCancelKind::spot}, isBusy(), setBusy(), alert())));
    EXPECT_TRUE(log->isEmpty());
}

TEST_F(CancelCloseUseCaseTest, ARejectedCancelAlertsWithTheFallbackAndClearsTheFlag)
{
    const QString key = addAccount("1", "OKX");
    adapter("OKX").cancelReplies.insert("7", {{"success", false}});
    const QVariantMap order = row({{"accountKey", key}, {"platform", "OKX"}, {"symbol", "BTC-USDT"}, {"orderId", "7"}});

    EXPECT_FALSE(
        runTask(OpenOrderCancelUseCase().execute({order, OpenOrderCancelKind::spot}, isBusy(), setBusy(), alert())));
    ASSERT_EQ(log->size(), 5);
    EXPECT_EQ(log->at(2), "cue:error");
    EXPECT_TRUE(log->at(3).startsWith("alert:Cancel failed|")) << log->at(3).toStdString();
    EXPECT_EQ(log->last(), "idle");
    EXPECT_FALSE(busy);
}

TEST_F(CancelCloseUseCaseTest, ARowWithoutAccountIsRefusedEvenWhileBusy)
{
    busy = true;
    EXPECT_FALSE(runTask(OpenOrderCancelUseCase().execute({row({{"accountKey", "  "}}), OpenOrderCancelKind::futures},
                                                          isBusy(), setBusy(), alert())));
    EXPECT_EQ(*log, QStringList{"alert:Cancel failed|Account information is missing, unable to cancel order"});
    EXPECT_TRUE(busy);
}

TEST_F(CancelCloseUseCaseTest, CloseQuantitiesAreCheckedAgainstThePosition)
{
    const QString key = addAccount("1", "Bitget");
    const QVariantMap shortPosition = position(key, "Bitget", -0.5);

    EXPECT_FALSE(close(shortPosition, false, 0.5001));
    EXPECT_EQ(*log, QStringList{
                        "alert:Failed to partially close position|Close quantity cannot exceed the current position"});
    log->clear();
    EXPECT_FALSE(close(position(key, "Bitget", "abc"), true));
    EXPECT_EQ(
        *log,
        QStringList{
            "alert:Failed to close position|Missing account / trading pair / quantity, unable to close position"});

    log->clear();
    EXPECT_TRUE(close(shortPosition, false, 0.500000005, true));
    ASSERT_EQ(adapter("Bitget").submitted.size(), 1);
    const OrderRequest sent = adapter("Bitget").submitted.first();
    EXPECT_DOUBLE_EQ(sent.quantity(), 0.500000005);
    EXPECT_TRUE(sent.isReduceOnly());
    EXPECT_EQ(*log, (QStringList{"busy partial=1", "submit:market", "cue:close", "idle"}));

    log->clear();
    EXPECT_TRUE(close(shortPosition, true));
    EXPECT_DOUBLE_EQ(adapter("Bitget").submitted.last().quantity(), 0.5);
}

TEST_F(CancelCloseUseCaseTest, HtxPositionsInContractsCloseInWholeContracts)
{
    const QString key = addAccount("1", "HTX");
    const QVariantMap contracts = position(key, "HTX", 3);

    EXPECT_TRUE(close(contracts, false, 2));
    ASSERT_EQ(adapter("HTX").submitted.size(), 1);
    EXPECT_TRUE(adapter("HTX").submitted.first().extra().value("htxQuantityInContract").toBool());
    EXPECT_DOUBLE_EQ(adapter("HTX").submitted.first().quantity(), 2);

    // Half a contract is refused, never sent as a base quantity.
    log->clear();
    EXPECT_FALSE(close(contracts, false, 0.5));
    EXPECT_EQ(*log,
              QStringList{"alert:Failed to partially close position|Order quantity is too small: approximately 0.5 "
                          "contracts, less than 1 contract"});
    EXPECT_EQ(adapter("HTX").submitted.size(), 1);

    // A position held in base units closes in base units.
    QVariantMap base = position(key, "HTX", 0.8);
    base.insert("qtyUnit", "base");
    EXPECT_TRUE(close(base, false, 0.5));
    EXPECT_FALSE(adapter("HTX").submitted.last().extra().contains("htxQuantityInContract"));
    EXPECT_TRUE(FuturesPositionCloseUseCase::isQuantityInContracts(row({{"platform", "okx"}}), 0.1));
}

// An OKX row shows 0.02 BTC and keeps its 2 contracts: the whole position
// closes in those contracts, a part goes as base coin for the adapter to turn
// into contracts.
TEST_F(CancelCloseUseCaseTest, OkxPositionsCloseInTheirContractsOrPartlyInTheBaseCoin)
{
    const QString key = addAccount("1", "OKX");
    QVariantMap okx = position(key, "OKX", 0.02);
    okx.insert("contracts", 2);

    EXPECT_TRUE(close(okx, true));
    ASSERT_EQ(adapter("OKX").submitted.size(), 1);
    EXPECT_EQ(adapter("OKX").submitted.last().quantity(), 2);
    EXPECT_TRUE(adapter("OKX").submitted.last().extra().value("okxQuantityInContract").toBool());

    EXPECT_TRUE(close(okx, false, 0.01, true));
    ASSERT_EQ(adapter("OKX").submitted.size(), 2);
    EXPECT_EQ(adapter("OKX").submitted.last().quantity(), 0.01);
    EXPECT_FALSE(adapter("OKX").submitted.last().extra().contains("okxQuantityInContract"));

    // The whole quantity typed in: the contracts again.
    EXPECT_TRUE(close(okx, false, 0.02, true));
    EXPECT_EQ(adapter("OKX").submitted.last().quantity(), 2);
    EXPECT_TRUE(adapter("OKX").submitted.last().extra().value("okxQuantityInContract").toBool());
}

TEST_F(CancelCloseUseCaseTest, AFullBinanceCloseAlsoCancelsItsLegsAPartialOneDoesNot)
{
    const QString key = addAccount("1", "Binance");
    QVariantMap binance = position(key, "Binance", 2);
    binance.insert("tpAlgoId", "71");
    binance.insert("slClientAlgoId", "lm_otsl_3_sl");
    adapter("Binance").cancelReplies.insert("71", {{"success", false}, {"message", "socket closed"}});
    service->futuresOpenOrders.set({row({{"accountKey", key},
                                         {"platform", "Binance"},
                                         {"symbol", "BTCUSDT"},
                                         {"algoId", "71"},
                                         {"type", "TAKE_PROFIT_MARKET"}})});

    EXPECT_TRUE(close(binance, false, 1));
    EXPECT_TRUE(events("cancel:").isEmpty());

    log->clear();
    // The failing take-profit cancel is only logged: the close still succeeds.
    EXPECT_TRUE(close(binance, true));
    EXPECT_EQ(*log, (QStringList{"busy partial=0", "submit:market", "cancel:71", "cancel:lm_otsl_3_sl", "cue:close",
                                 "idle"}));
}

} // namespace
