// A trader on a desktop where no keychain keeps secrets (the journeys' own
// session has no keyring service): the credential key goes to a private file,
// the sign-in, the account and the order window work on without a dialog in
// the way, the message centre's bell tells once where the key file is, in the
// trader's language, and a later start says nothing again.

#include "core/storage/secrets/keychain_master_key_provider.h"
#include "tests/journeys/binance_trader_journey.h"
#include "ui/kit/app_dialog.h"
#include "ui/pages/main/app_bar_widgets.h"

#include <QLabel>

namespace {

using namespace journey;

class CredentialKeyNoticeJourney : public BinanceTraderJourney {
protected:
    QString journeyName() const override { return QStringLiteral("credential_key_notice"); }

    QWidget *bell() const { return mainWindow->findChild<QWidget *>(QStringLiteral("messageButton")); }
    QString badge() const { return mainWindow->appBar()->badgeText(); }
    static QStringList shownTexts(QWidget *root)
    {
        QStringList texts;
        for (TextWidget *text : root->findChildren<TextWidget *>())
            if (text->isVisible())
                texts << text->displayText();
        return texts;
    }
    // The listen-key requests the account's user-data stream made with its API key.
    int listenKeysWithTheAccountsKey()
    {
        int made = 0;
        for (const RecordedHttpRequest &request : rest(QStringLiteral("Binance")).requests())
            if (request.path == QLatin1String("/fapi/v1/listenKey") && request.header("X-MBX-APIKEY") == kApiKey)
                ++made;
        return made;
    }

    void toldOnceWhereTheKeyLives();
};

void CredentialKeyNoticeJourney::toldOnceWhereTheKeyLives()
{
    CreateOrderPage *order = nullptr;
    signInAndOpenOrderWindow(order);
    if (HasFatalFailure())
        return;
    // Nothing stopped the trader: the account was added and its order window is up.
    EXPECT_EQ(visible<AppAlertDialog>(), nullptr) << "a dialog stands in the way";
    const QString keyFile = KeychainMasterKeyProvider::defaultKeyFile();
    ASSERT_TRUE(QFileInfo::exists(keyFile)) << "the key was not kept in its file";
    closeByItsButton(order->window());
    settleUntil([&] { return !visible<CreateOrderPage>(); }, 100);
    settle(20);

    // The bell counts one unread message.
    EXPECT_EQ(badge(), QStringLiteral("1"));
    picture(QStringLiteral("bell_counts_one"));
    clickOn(bell());
    QWidget *panel = nullptr;
    settleUntil([&] { return (panel = visible<QWidget>(QStringLiteral("messagePanel"))) != nullptr; }, 50);
    ASSERT_NE(panel, nullptr) << "the bell opened no message list";
    const QList<QWidget *> items = panel->findChildren<QWidget *>(QStringLiteral("notificationItem"));
    ASSERT_EQ(items.size(), 1);
    const QString title = i18n(QStringLiteral("credential_key_in_file_title"));
    EXPECT_TRUE(shownTexts(items.first()).contains(title)) << shownTexts(items.first()).join('|').toStdString();
    // Its summary says where the file is.
    const QString summary = i18n(QStringLiteral("credential_key_in_file_summary"),
                                 {{QStringLiteral("path"), QDir::toNativeSeparators(keyFile)}});
    EXPECT_TRUE(shownTexts(items.first()).contains(summary)) << shownTexts(items.first()).join('|').toStdString();
    picture(QStringLiteral("message_list"));

    // Its detail names the file, never the key.
    clickOn(items.first());
    QLabel *message = nullptr;
    settleUntil([&] { return (message = visible<QLabel>(QStringLiteral("notificationMessage"))) != nullptr; }, 50);
    ASSERT_NE(message, nullptr) << "the message opened no detail";
    settle(20);
    const QString folder = QDir::toNativeSeparators(QFileInfo(keyFile).absolutePath());
    EXPECT_TRUE(message->text().contains(folder)) << message->text().toStdString();
    QFile key(keyFile);
    ASSERT_TRUE(key.open(QIODevice::ReadOnly));
    EXPECT_FALSE(message->text().contains(QString::fromLatin1(key.readAll().trimmed())));
    EXPECT_EQ(message->text(), i18n(QStringLiteral("credential_key_in_file_message"),
                                    {{QStringLiteral("path"), QDir::toNativeSeparators(keyFile)}}));
    picture(QStringLiteral("message_detail"));
    auto *detail = visible<AppDialog>();
    ASSERT_NE(detail, nullptr);
    clickOn(detail->titleBar()->closeButton());
    settleUntil([&] { return !visible<AppDialog>(); }, 50);
    EXPECT_EQ(badge(), QString()) << "the read message still counts";

    // The next start reads the key from its file, opens the account's stream
    // with its key and says nothing again.
    // The session runs a while first: the new account's balance request
    // (its socket wait is 3 s) ends before the services do, as the process's
    // end would cut it in a real quit.
    settle(200);
    const int before = listenKeysWithTheAccountsKey();
    ASSERT_NE(restartApplication(), nullptr);
    settleUntil([&] { return listenKeysWithTheAccountsKey() > before; }, 500);
    EXPECT_GT(listenKeysWithTheAccountsKey(), before) << "the account's key was not read back";
    settle(20);
    EXPECT_EQ(badge(), QString()) << "told again at the next start";
    EXPECT_EQ(visible<AppAlertDialog>(), nullptr);
    picture(QStringLiteral("next_start_quiet"));
}

TEST_F(CredentialKeyNoticeJourney, TheTraderIsToldOnceWhereTheKeyLivesAndWorksOn)
{
    toldOnceWhereTheKeyLives();
}

class CredentialKeyNoticeJourneyInChinese : public CredentialKeyNoticeJourney {
protected:
    QString locale() const override { return QStringLiteral("zh_CN"); }
};

TEST_F(CredentialKeyNoticeJourneyInChinese, TheTraderIsToldOnceWhereTheKeyLivesAndWorksOn)
{
    toldOnceWhereTheKeyLives();
    EXPECT_EQ(Translation::currentLocale(), QStringLiteral("zh_CN"));
}

} // namespace
