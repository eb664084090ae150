// Journey 2: an OKX swap trader places a limit order from the screen, through
// the real main window against the harness speaking OKX's REST and socket
// protocol.

#include "tests/journeys/binance_exchange.h"
#include "tests/journeys/okx_exchange.h"
#include "tests/journeys/trader_journey.h"
#include "ui/pages/home/data_list/inline_tp_sl_cell.h"

#include <QToolButton>
#include <QUrlQuery>

namespace {

using namespace journey;

const QString kOkxKey = QStringLiteral("985d5b66-57ce-40fb-b714-afc0b9787083");
const QString kOkxSecret = QStringLiteral("okx-secret-CB1A3FDB27F64D6A");
const QString kOkxPassphrase = QStringLiteral("okx-passphrase-7");

class OkxSwapJourney : public TraderJourney {
protected:
    QString journeyName() const override { return QStringLiteral("okx_swap"); }
    void SetUp() override
    {
        TraderJourney::SetUp();
        binance = std::make_unique<BinanceFuturesExchange>(rest(QStringLiteral("Binance")),
                                                           ws(QStringLiteral("Binance")), clock->nowMs());
        okx = std::make_unique<OkxSwapExchange>(rest(QStringLiteral("OKX")), ws(QStringLiteral("OKX")), clock->nowMs());
        // The vendor's catalog of the exchange asked for.
        vendor.handle("GET", QStringLiteral("/api/exchangeInfo"), [](const RecordedHttpRequest &request) {
            if (QUrlQuery(request.rawQuery).queryItemValue(QStringLiteral("platform")).toUpper()
                != QLatin1String("OKX"))
                return ScriptedHttpReply::json(symbolCatalog());
            return ScriptedHttpReply::json(QStringLiteral(R"({"code":0,"data":{"futures":[%1],"spot":[]}})")
                                               .arg(OkxSwapExchange::catalogRows())
                                               .toUtf8());
        });
        vendor.route("POST", QStringLiteral("/api/auth/login"),
                     ScriptedHttpReply::json(R"({"code":0,"data":{"accessToken":"tok-1","email":"trader@mail.io"}})"));
        vendor.route("GET", QStringLiteral("/api/user/info"),
                     ScriptedHttpReply::json(R"({"code":0,"data":{"email":"trader@mail.io"}})"));
    }
    std::unique_ptr<BinanceFuturesExchange> binance;
    std::unique_ptr<OkxSwapExchange> okx;
    void aLimitOrderFromTheToolbar();
    void arriveAtOrderWindow(CreateOrderPage *&order);
};

// Start-up, the sign-in and the OKX account the tools bar's "New order" asks
// for, ending in the order window it opens on the BTCUSDT tile.
void OkxSwapJourney::arriveAtOrderWindow(CreateOrderPage *&order)
{
    order = nullptr;
    ASSERT_NE(startApplication(), nullptr);
    settleUntil([&] { return rest(QStringLiteral("Binance")).countOf(QStringLiteral("/fapi/v1/klines")) >= 4; });
    settle(20);
    ChartTilePanel *btc = tile(QStringLiteral("BTCUSDT"));
    ASSERT_NE(btc, nullptr);
    clickOn(btc->header(), QPoint(40, btc->header()->height() / 2));

    // The tools bar's "New order" button, signed out: the sign-in comes first.
    QWidget *bar = mainWindow->findChild<QWidget *>(QStringLiteral("homeChartToolBar"));
    ASSERT_NE(bar, nullptr);
    auto *newOrder = bar->findChild<QToolButton *>(QStringLiteral("new_order"));
    ASSERT_NE(newOrder, nullptr);
    clickOn(newOrder);
    auto *login = visible<LoginDialog>();
    ASSERT_NE(login, nullptr) << "the tools bar's new order said nothing while signed out";
    clickOn(login->emailInput()->editor());
    typeText(QStringLiteral("trader@mail.io"));
    clickOn(login->passwordInput()->editor());
    typeText(QStringLiteral("secret-pw"));
    clickOn(login->loginButton());
    settleUntil([&] { return !visible<LoginDialog>(); });
    settle(20);

    // An OKX account: platform, name, key, secret and passphrase, then the key check.
    auto *add = visible<AccountAddDialog>();
    if (!add) {
        clickOn(newOrder);
        add = visible<AccountAddDialog>();
    }
    ASSERT_NE(add, nullptr) << "no way to add an account was offered";
    choose(add, QStringLiteral("platformSelect"), QStringLiteral("OKX"));
    settle(10);
    add = visible<AccountAddDialog>();
    ASSERT_NE(add, nullptr);
    ASSERT_NE(add->passphraseInput(), nullptr);
    QList<QWidget *> editors;
    for (InputWidget *input : add->findChildren<InputWidget *>())
        if (input->isVisible() && input->editor() && input->editor()->isEnabled())
            editors << input->editor();
    ASSERT_GE(editors.size(), 4);
    clickOn(editors.first());
    typeText(QStringLiteral("swap"));
    clickOn(add->apiKeyInput()->editor());
    typeText(kOkxKey);
    // The secret's field stands just above the passphrase's.
    const qsizetype passphraseAt = editors.indexOf(add->passphraseInput()->editor());
    ASSERT_GT(passphraseAt, 1);
    clickOn(editors[passphraseAt - 1]);
    typeText(kOkxSecret);
    clickOn(add->passphraseInput()->editor());
    typeText(kOkxPassphrase);
    picture(QStringLiteral("okx_account_filled"));
    clickOn(add->verifyButton());
    auto *check = visible<AccountApiVerifyDialog>();
    ASSERT_NE(check, nullptr);
    settleUntil([&] { return check->finished(); }, 1500);
    settle(20);
    picture(QStringLiteral("okx_key_checked"));
    ASSERT_TRUE(check->passed()) << check->step(AccountApiVerifyDialog::withdrawalStep).message.toStdString();
    clickOn(check->actionButton());
    settleUntil([&] { return add->verifyStatus() != AccountAddDialog::VerifyButtonStatus::verifying; });
    EXPECT_EQ(add->verifyStatus(), AccountAddDialog::VerifyButtonStatus::success);
    EXPECT_GE(rest(QStringLiteral("OKX")).countOf(QStringLiteral("/api/v5/account/config")), 1);
    clickOn(add->confirmButton());
    settleUntil([&] { return !visible<AccountAddDialog>(); });
    ASSERT_EQ(visible<AccountAddDialog>(), nullptr) << "the account was not saved";
    settle(50);
    picture(QStringLiteral("okx_account_added"));

    settleUntil([&] { return (order = visible<CreateOrderPage>()) && order->contentRevealed(); });
    if (!order) {
        clickOn(newOrder);
        settleUntil([&] { return (order = visible<CreateOrderPage>()) && order->contentRevealed(); });
    }
    ASSERT_NE(order, nullptr) << "the order window did not open";
    settle(20);
    picture(QStringLiteral("okx_order_window"));
}

// The texts it reads are the screen's in either language.
void OkxSwapJourney::aLimitOrderFromTheToolbar()
{
    // A long of 2 contracts (0.01 BTC each) held already, as OKX lists it.
    okx->positions = QJsonArray{QJsonObject{{"instType", "SWAP"},
                                            {"instId", "BTC-USDT-SWAP"},
                                            {"posId", "307173036051017730"},
                                            {"pos", "2"},
                                            {"posSide", "net"},
                                            {"avgPx", "34972"},
                                            {"markPx", "34980"},
                                            {"mgnMode", "cross"},
                                            {"lever", "5"},
                                            {"upl", "0.16"},
                                            {"imr", "139.92"},
                                            {"mmr", "2.79"},
                                            {"notionalUsd", "699.6"},
                                            {"ccy", "USDT"},
                                            {"liqPx", ""},
                                            {"cTime", "1700000000000"},
                                            {"uTime", "1700000000000"}}};
    CreateOrderPage *order = nullptr;
    arriveAtOrderWindow(order);
    ASSERT_NE(order, nullptr);

    choose(order, QStringLiteral("orderTypeSelect"), QStringLiteral("LIMIT"));
    choose(order, QStringLiteral("quantityUnitSelect"), QStringLiteral("BTC"));
    typeInto(order, QStringLiteral("priceInput"), QStringLiteral("34950"));
    typeInto(order, QStringLiteral("quantityInput"), QStringLiteral("0.02"));
    picture(QStringLiteral("okx_limit_buy_filled"));
    clickOn(order->findChild<FuturesTagRow *>(QStringLiteral("futuresTagRow"))->buyTag());
    settleUntil([&] { return !okx->placements().isEmpty() || !alertText().isEmpty(); }, 300);
    settle(50);
    picture(QStringLiteral("okx_limit_buy_placed"));
    const QList<QJsonObject> placed = okx->placements();
    ASSERT_EQ(placed.size(), 1) << "exactly one placement per click; alert: " << alertText().toStdString();
    // OKX's own order fields: the swap, cross margin, a buy at the limit, in contracts of 0.01 BTC.
    EXPECT_EQ(placed[0].value("instId").toString(), QStringLiteral("BTC-USDT-SWAP"));
    EXPECT_EQ(placed[0].value("tdMode").toString(), QStringLiteral("cross"));
    EXPECT_EQ(placed[0].value("side").toString(), QStringLiteral("buy"));
    EXPECT_EQ(placed[0].value("ordType").toString(), QStringLiteral("limit"));
    EXPECT_EQ(placed[0].value("sz").toString(), QStringLiteral("2"));
    EXPECT_EQ(placed[0].value("px").toString(), QStringLiteral("34950"));

    // The order shows in the open orders.
    openList(openOrders);
    settleUntil([&] { return shownRows().size() == 1; }, 300);
    picture(QStringLiteral("okx_open_orders"));
    ASSERT_EQ(shownRows().size(), 1) << shownRows().join('\n').toStdString();
    EXPECT_TRUE(shownRows()[0].startsWith(QStringLiteral("swap|"))) << shownRows()[0].toStdString();
    // 2 contracts of 0.01 BTC: 0.02 BTC at 34950 is 699 USDT (not 2 BTC's 69,900).
    EXPECT_TRUE(shownRows()[0].contains(QStringLiteral("|699.0000 USDT|"))) << shownRows()[0].toStdString();

    openList(positions);
    settleUntil([&] { return !shownRows().isEmpty(); }, 300);
    picture(QStringLiteral("okx_position"));
    ASSERT_EQ(shownRows().size(), 1);
    // The size column: OKX's value of the 0.02 BTC held.
    EXPECT_TRUE(shownRows()[0].startsWith(QStringLiteral("swap|BTCUSDT|BUY|699.6000|34,972.0000|")))
        << shownRows()[0].toStdString();
}

TEST_F(OkxSwapJourney, ALimitOrderFromTheToolbarReachesOkx)
{
    aLimitOrderFromTheToolbar();
}

class OkxSwapJourneyInChinese : public OkxSwapJourney {
protected:
    QString locale() const override { return QStringLiteral("zh_CN"); }
};

TEST_F(OkxSwapJourneyInChinese, ALimitOrderFromTheToolbarReachesOkx)
{
    aLimitOrderFromTheToolbar();
    EXPECT_EQ(Translation::currentLocale(), QStringLiteral("zh_CN"));
}

} // namespace
