#pragma once

#include "tests/journeys/binance_exchange.h"
#include "tests/journeys/trader_journey.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

// A Binance futures trader's start: the harness's exchange, then sign-in,
// the account's key check and the order window that Ctrl+N opens on the
// BTCUSDT tile.
namespace journey {

class BinanceTraderJourney : public TraderJourney {
protected:
    static constexpr const char *kApiKey = "vmPUZE6mv9SD5VNHk4HlWFsOr6aKE2zvsw0MuIgwCIPy6utIco14y7Ju91duEh8A";
    static constexpr const char *kApiSecret = "NhqPtmdSJYdKjVHjA7PZj4Mge3R5YNiP1e3UZjInClVN65XAbvqqM6A7H5fATj0j";

    void SetUp() override
    {
        // A first start: no settings or credential key file of an earlier
        // journey (the process's tests share the standard folders' test location).
        QFile::remove(QDir(AppDataDirectory::standard().configFolder()).filePath(QStringLiteral("config.toml")));
        QFile::remove(QDir(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation))
                          .filePath(QStringLiteral("master.key")));
        TraderJourney::SetUp();
        binance = std::make_unique<BinanceFuturesExchange>(rest(QStringLiteral("Binance")),
                                                           ws(QStringLiteral("Binance")), clock->nowMs());
    }

    // Starts the terminal with its tiles loaded, picks the BTCUSDT tile and,
    // signed out, presses the order window's key: the sign-in prompt it asks for.
    void startAndAskForSignIn(ChartTilePanel *&btc, LoginDialog *&login)
    {
        btc = nullptr;
        login = nullptr;
        ASSERT_NE(startApplication(), nullptr);
        mainWindow->resize(1280, 800); // the main window's own default size
        settleUntil([&] { return rest(QStringLiteral("Binance")).countOf(QStringLiteral("/fapi/v1/klines")) >= 4; });
        settle(20);
        // A notice of the start is read and closed first.
        if (visible<AppAlertDialog>())
            dismissAlert();
        btc = tile(QStringLiteral("BTCUSDT"));
        ASSERT_NE(btc, nullptr);
        clickOn(btc->header(), QPoint(40, btc->header()->height() / 2));
        pressKey(Qt::Key_N, Qt::ControlModifier);
        login = visible<LoginDialog>();
        ASSERT_NE(login, nullptr) << "Ctrl+N said nothing while signed out";
    }

    // Signs in, adds the account and opens the order window on BTCUSDT.
    void signInAndOpenOrderWindow(CreateOrderPage *&order)
    {
        order = nullptr;
        vendor.route("POST", QStringLiteral("/api/auth/login"),
                     ScriptedHttpReply::json(R"({"code":0,"data":{"accessToken":"tok-1","email":"trader@mail.io"}})"));
        vendor.route("GET", QStringLiteral("/api/user/info"),
                     ScriptedHttpReply::json(R"({"code":0,"data":{"email":"trader@mail.io"}})"));
        ChartTilePanel *btc = nullptr;
        LoginDialog *login = nullptr;
        startAndAskForSignIn(btc, login);
        if (HasFatalFailure())
            return;
        fillSignIn(login);
        clickOn(login->loginButton());
        settleUntil([&] { return vendor.countOf(QStringLiteral("/api/auth/login")) == 1 && !visible<LoginDialog>(); });
        settle(20);
        auto *add = visible<AccountAddDialog>();
        if (!add) {
            pressKey(Qt::Key_N, Qt::ControlModifier);
            add = visible<AccountAddDialog>();
        }
        ASSERT_NE(add, nullptr) << "no way to add an account was offered";
        fillAccountForm(add, QString::fromLatin1(kApiKey), QString::fromLatin1(kApiSecret));
        if (HasFatalFailure())
            return;
        clickOn(add->verifyButton());
        auto *check = visible<AccountApiVerifyDialog>();
        ASSERT_NE(check, nullptr);
        settleUntil([&] { return check->actionButton()->isEnabled() && check->actionButton()->isVisible(); });
        settle(20);
        clickOn(check->actionButton());
        settleUntil([&] { return add->verifyStatus() != AccountAddDialog::VerifyButtonStatus::verifying; });
        clickOn(add->confirmButton());
        settleUntil([&] { return !visible<AccountAddDialog>(); });
        ASSERT_EQ(visible<AccountAddDialog>(), nullptr) << "the account was not saved";
        settle(50);
        settleUntil([&] { return (order = visible<CreateOrderPage>()) && order->contentRevealed(); });
        ASSERT_NE(order, nullptr) << "the order window did not open";
        settle(20);
    }

    std::unique_ptr<BinanceFuturesExchange> binance;
};

} // namespace journey
