#include "tests/core/accounts/account_test_support.h"

using testing_support::runTask;

namespace {

const QString kKey = QStringLiteral("binance-api-key-0001");
const QString kSecret = QStringLiteral("binance-api-secret-0001");
const QString kOkxPass = QStringLiteral("okx-passphrase-0001");

QString text(const SqlRow &row, const char *column)
{
    return row.value(QString::fromLatin1(column)).toString();
}

} // namespace

using ApiAccountServiceTest = AccountFixture;

TEST_F(ApiAccountServiceTest, SavedAccountIsStoredEncryptedAndBecomesCurrent)
{
    DebugCapture debug;
    save(QStringLiteral("OKX"), QStringLiteral("main"), kKey, kSecret, kOkxPass);
    save(QStringLiteral("Binance"), QStringLiteral("spot"), QStringLiteral("k2-plain"), QStringLiteral("s2-plain"));
    runTask(accounts->initAccountCache(false));

    const QList<SqlRow> rows = query(QStringLiteral("SELECT * FROM api_accounts ORDER BY id;"));
    ASSERT_EQ(rows.size(), 2);
    const SqlRow &okx = rows[0];
    EXPECT_TRUE(text(okx, "api_key").isEmpty() && text(okx, "api_secret").isEmpty()
                && text(okx, "api_passphrase").isEmpty());
    // AES-GCM: ciphertext as long as the text, 12-byte nonce, 16-byte tag.
    EXPECT_EQ(QByteArray::fromBase64(text(okx, "api_key_cipher").toLatin1()).size(), kKey.size());
    EXPECT_EQ(QByteArray::fromBase64(text(okx, "api_key_nonce").toLatin1()).size(), 12);
    EXPECT_EQ(QByteArray::fromBase64(text(okx, "api_secret_mac").toLatin1()).size(), 16);
    EXPECT_EQ(QByteArray::fromBase64(text(okx, "api_passphrase_cipher").toLatin1()).size(), kOkxPass.size());
    EXPECT_NE(text(okx, "api_key_nonce"), text(okx, "api_secret_nonce"));
    // No passphrase: its three columns stay empty.
    EXPECT_TRUE(text(rows[1], "api_passphrase_cipher").isEmpty() && text(rows[1], "api_passphrase_nonce").isEmpty());
    EXPECT_EQ(
        query(QStringLiteral("SELECT COUNT(*) FROM api_accounts WHERE is_default = 1;")).first().values[0].toInt(), 1);

    // The last saved account is current and alone carries credentials.
    const std::optional<QVariantMap> current = accounts->currentLoggedInAccount();
    ASSERT_TRUE(current);
    EXPECT_EQ(current->value(QStringLiteral("name")).toString(), QStringLiteral("spot"));
    EXPECT_EQ(current->value(QStringLiteral("apiKey")).toString(), QStringLiteral("k2-plain"));
    EXPECT_EQ(accounts->apiAccounts().value().first().value(QStringLiteral("name")).toString(), QStringLiteral("spot"));
    const QVariantMap other = *cached(QStringLiteral("main"));
    EXPECT_EQ(other.value(QStringLiteral("status")).toInt(), 0);
    for (const char *field : {"apiKey", "apiSecret", "apiPassphrase"})
        EXPECT_TRUE(other.value(QString::fromLatin1(field)).toString().isEmpty()) << field;
    EXPECT_EQ(other.keys().size(), 11);

    // Switching back decrypts the passphrase as well.
    runTask(database->switchLoggedInApiAccount(QStringLiteral("main"), QStringLiteral("OKX")));
    runTask(accounts->initAccountCache(false));
    EXPECT_EQ(accounts->currentLoggedInAccount()->value(QStringLiteral("apiPassphrase")).toString(), kOkxPass);
    expectNoSecrets(debug.lines(), {kKey, kSecret, kOkxPass, QStringLiteral("k2-plain"), QStringLiteral("s2-plain")});
}

TEST_F(ApiAccountServiceTest, SavingAStoredPlatformAndNameFailsAndKeepsTheStoredAccount)
{
    save(QStringLiteral("Bitget"), QStringLiteral("main"), kKey, kSecret, kOkxPass);
    save(QStringLiteral("Bitget"), QStringLiteral("other"), QStringLiteral("k-other"), QStringLiteral("s-other"));
    EXPECT_ANY_THROW(runTask(accounts->saveAccount(QStringLiteral("Bitget"), QStringLiteral("main"),
                                                   QStringLiteral("new-key"), QStringLiteral("new-secret"), {})));
    // Same name on another exchange is another account.
    save(QStringLiteral("OKX"), QStringLiteral("main"), QStringLiteral("k3"), QStringLiteral("s3"));
    runTask(database->switchLoggedInApiAccount(QStringLiteral("main"), QStringLiteral("Bitget")));
    runTask(accounts->initAccountCache(false));
    EXPECT_EQ(accounts->currentLoggedInAccount()->value(QStringLiteral("apiKey")).toString(), kKey);
    EXPECT_EQ(query(QStringLiteral("SELECT COUNT(*) FROM api_accounts;")).first().values[0].toInt(), 3);
}

// Rows written by an earlier version with credentials in clear.
TEST_F(ApiAccountServiceTest, RowsHoldingAnyPlainCredentialAreStoredEncryptedOnFirstRead)
{
    save(QStringLiteral("OKX"), QStringLiteral("half"), kKey, kSecret);
    execute(QStringLiteral("UPDATE api_accounts SET api_passphrase = ' plain-pass ' WHERE name = 'half';"));
    const QString ciphers = QStringLiteral("api_key_cipher, api_key_nonce, api_key_mac, api_secret_cipher, "
                                           "api_secret_nonce, api_secret_mac");
    execute(QStringLiteral("INSERT INTO api_accounts (platform, name, status, is_default, api_key, api_secret, "
                           "api_passphrase, updated_at, %1) VALUES ('Binance', 'legacy', 1, 1, ' plain-key ', "
                           "'plain-secret', '', 1, '', '', '', '', '', '');")
                .arg(ciphers));
    execute(QStringLiteral("INSERT INTO api_accounts (platform, name, status, is_default, api_key, updated_at, %1) "
                           "VALUES ('HTX', 'key-only', 0, 0, 'plain-only-key', 1, '', '', '', '', '', '');")
                .arg(ciphers));
    DebugCapture debug;
    runTask(accounts->initAccountCache(false));

    for (const SqlRow &row : query(QStringLiteral("SELECT * FROM api_accounts;"))) {
        EXPECT_TRUE(text(row, "api_key").isEmpty() && text(row, "api_secret").isEmpty()
                    && text(row, "api_passphrase").isEmpty())
            << text(row, "name").toStdString();
    }
    // The partly plain row keeps its encrypted key and secret.
    runTask(database->switchLoggedInApiAccount(QStringLiteral("half"), QStringLiteral("OKX")));
    runTask(accounts->initAccountCache(false));
    QVariantMap half = *accounts->currentLoggedInAccount();
    EXPECT_EQ(half.value(QStringLiteral("apiKey")).toString(), kKey);
    EXPECT_EQ(half.value(QStringLiteral("apiSecret")).toString(), kSecret);
    EXPECT_EQ(half.value(QStringLiteral("apiPassphrase")).toString(), QStringLiteral("plain-pass"));
    runTask(database->switchLoggedInApiAccount(QStringLiteral("legacy"), QStringLiteral("Binance")));
    runTask(accounts->initAccountCache(false));
    EXPECT_EQ(accounts->currentLoggedInAccount()->value(QStringLiteral("apiKey")).toString(),
              QStringLiteral("plain-key"));
    EXPECT_TRUE(debug.contains(QStringLiteral("[account][legacy-migrated] id=")));
    expectNoSecrets(debug.lines(), {QStringLiteral("plain-"), kKey, kSecret});
}

TEST_F(ApiAccountServiceTest, AnotherMasterKeyLeavesTheAccountWithoutCredentials)
{
    save(QStringLiteral("Binance"), QStringLiteral("main"), kKey, kSecret);
    startDatabase(QByteArray(32, 'x'));
    DebugCapture debug;
    runTask(accounts->initAccountCache(false));
    const std::optional<QVariantMap> current = accounts->currentLoggedInAccount();
    ASSERT_TRUE(current); // the account stays, unusable
    EXPECT_TRUE(current->value(QStringLiteral("apiKey")).toString().isEmpty());
    EXPECT_TRUE(current->value(QStringLiteral("apiSecret")).toString().isEmpty());
    EXPECT_TRUE(debug.contains(QStringLiteral("[account][credential-decrypt-failed] id=")));
    EXPECT_FALSE(runTask(accounts->isApiKeyExists(kKey)));
    // The stored ciphertext is not touched: the right key opens it again.
    startDatabase(masterKey);
    runTask(accounts->initAccountCache(false));
    EXPECT_EQ(accounts->currentLoggedInAccount()->value(QStringLiteral("apiKey")).toString(), kKey);
    expectNoSecrets(debug.lines(), {kKey, kSecret});
}

TEST_F(ApiAccountServiceTest, TheChineseMigrationMessageNoLongerHidesCredentials)
{
    save(QStringLiteral("Binance"), QStringLiteral("main"), kKey, kSecret);
    execute(QStringLiteral("UPDATE api_accounts SET message = ?;"),
            {QStringLiteral("当前登录账户缺少有效的API凭证（旧密文迁移失败），请重新保存账户")});
    runTask(accounts->initAccountCache(false));
    EXPECT_EQ(accounts->currentLoggedInAccount()->value(QStringLiteral("apiSecret")).toString(), kSecret);
}

TEST_F(ApiAccountServiceTest, CurrentAccountIsChosenAndTheTableRepaired)
{
    struct Case {
        const char *label;
        QList<std::tuple<const char *, int, int, qint64>> rows; // name, status, isDefault, updated_at
        const char *current;                                    // none: nullptr
    };
    const QList<Case> cases = {
        {"two defaults: newer wins", {{"a", 1, 1, 100}, {"b", 1, 1, 200}, {"c", 0, 0, 300}}, "b"},
        {"no default, active rows", {{"a", 1, 0, 300}, {"b", 1, 0, 400}, {"c", 0, 0, 500}}, "b"},
        {"default beats newer active", {{"a", 0, 1, 100}, {"b", 1, 0, 400}, {"c", 0, 0, 500}}, "a"},
        {"nothing active", {{"a", 0, 0, 100}, {"b", 0, 0, 200}}, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        execute(QStringLiteral("DELETE FROM api_accounts;"));
        for (const auto &[name, status, isDefault, updated] : c.rows)
            save(QStringLiteral("OKX"), QString::fromLatin1(name), QStringLiteral("k-%1").arg(name),
                 QStringLiteral("s"));
        // Saving makes each account current in turn: set the flags afterwards.
        for (const auto &[name, status, isDefault, updated] : c.rows) {
            execute(QStringLiteral(
                        "UPDATE api_accounts SET status = ?, is_default = ?, updated_at = ? WHERE name = ?;"),
                    {status, isDefault, updated, QString::fromLatin1(name)});
        }
        runTask(accounts->initAccountCache(false));
        const std::optional<QVariantMap> current = accounts->currentLoggedInAccount();
        if (!c.current) {
            EXPECT_FALSE(current);
            for (const QVariantMap &map : accounts->apiAccounts().value())
                EXPECT_TRUE(map.value(QStringLiteral("apiKey")).toString().isEmpty());
            EXPECT_EQ(query(QStringLiteral("SELECT COUNT(*) FROM api_accounts WHERE status = 1 OR is_default = 1;"))
                          .first()
                          .values[0]
                          .toInt(),
                      0);
            continue;
        }
        ASSERT_TRUE(current);
        EXPECT_EQ(current->value(QStringLiteral("name")).toString(), QString::fromLatin1(c.current));
        EXPECT_EQ(current->value(QStringLiteral("apiKey")).toString(), QStringLiteral("k-%1").arg(c.current));
        // Exactly one default row remains (an active non-default row next to
        // a single default one needs no repair).
        const QList<SqlRow> active = query(QStringLiteral("SELECT name FROM api_accounts WHERE is_default = 1;"));
        ASSERT_EQ(active.size(), 1);
        EXPECT_EQ(text(active.first(), "name"), QString::fromLatin1(c.current));
        EXPECT_EQ(cached(QStringLiteral("c"))->value(QStringLiteral("apiKey")).toString(), QString());
    }
}

TEST_F(ApiAccountServiceTest, ConversionsAndOrderOfCachedMaps)
{
    EXPECT_EQ(ApiAccountService::toInt(QStringLiteral("1")), 1);
    EXPECT_EQ(ApiAccountService::toInt(QStringLiteral(" 1 ")), 1);
    EXPECT_EQ(ApiAccountService::toInt(QStringLiteral("yes")), 0);
    EXPECT_EQ(ApiAccountService::toInt(QVariant()), 0);
    EXPECT_EQ(ApiAccountService::toInt(qint64(1)), 1);
    const QDateTime epoch = QDateTime::fromMSecsSinceEpoch(0);
    EXPECT_EQ(ApiAccountService::toDateTime(QStringLiteral("garbage")), epoch);
    EXPECT_EQ(ApiAccountService::toDateTime(QVariant()), epoch);
    EXPECT_EQ(ApiAccountService::toDateTime(qint64(5000)), QDateTime::fromMSecsSinceEpoch(5000));
    EXPECT_EQ(ApiAccountService::toDateTime(QStringLiteral("5000")), QDateTime::fromMSecsSinceEpoch(5000));
    EXPECT_EQ(ApiAccountService::toDateTime(QStringLiteral("2024-01-02T03:04:05Z")),
              QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5), Qt::UTC));

    auto map = [](const QVariant &isDefault, const QVariant &updated, const QString &name) {
        return QVariantMap{{QStringLiteral("isDefault"), isDefault},
                           {QStringLiteral("updatedAt"), updated},
                           {QStringLiteral("status"), 0},
                           {QStringLiteral("name"), name}};
    };
    QList<QVariantMap> list = {map(0, QStringLiteral("bad"), QStringLiteral("undated")),
                               map(0, qint64(10), QStringLiteral("old")),
                               map(QStringLiteral("1"), qint64(1), QStringLiteral("current")),
                               map(0, qint64(20), QStringLiteral("new"))};
    std::stable_sort(list.begin(), list.end(), ApiAccountService::comesBefore);
    QStringList names;
    for (const QVariantMap &m : list)
        names << m.value(QStringLiteral("name")).toString();
    EXPECT_EQ(names, (QStringList{QStringLiteral("current"), QStringLiteral("new"), QStringLiteral("old"),
                                  QStringLiteral("undated")}));
    EXPECT_EQ(ApiAccountService::pickCurrentAccountMap(list)->value(QStringLiteral("name")), QStringLiteral("current"));
}

TEST_F(ApiAccountServiceTest, RenameDeleteAndCheckResultsReplaceMapsAndNotifyOnce)
{
    save(QStringLiteral("HTX"), QStringLiteral("old"), kKey, kSecret);
    save(QStringLiteral("HTX"), QStringLiteral("second"), QStringLiteral("k2"), QStringLiteral("s2"));
    runTask(accounts->initAccountCache(false));
    int notifications = 0;
    Subscription subscription = accounts->apiAccounts().listen([&](const QList<QVariantMap> &) { ++notifications; });

    runTask(accounts->updateAccountName(QStringLiteral("   "), QStringLiteral("old"), QStringLiteral("HTX")));
    runTask(accounts->updateAccountName(QStringLiteral(" old "), QStringLiteral("old"), QStringLiteral("HTX")));
    EXPECT_EQ(notifications, 0);
    runTask(accounts->updateAccountName(QStringLiteral(" renamed "), QStringLiteral("old"), QStringLiteral("HTX")));
    EXPECT_EQ(notifications, 1);
    EXPECT_TRUE(cached(QStringLiteral("renamed")));
    EXPECT_EQ(
        query(QStringLiteral("SELECT COUNT(*) FROM api_accounts WHERE name = 'renamed';")).first().values[0].toInt(),
        1);

    accounts->updateAccountVerifyInfoInCache(QStringLiteral("2026-01-01T00:00:00"), QStringLiteral("bad key"),
                                             QStringLiteral("second"), QStringLiteral("HTX"));
    EXPECT_EQ(notifications, 2);
    EXPECT_EQ(cached(QStringLiteral("second"))->value(QStringLiteral("message")).toString(), QStringLiteral("bad key"));
    accounts->updateAccountVerifyInfoInCache({}, {}, QStringLiteral("nobody"), QStringLiteral("HTX"));
    EXPECT_EQ(notifications, 2);

    // Deleting the current account leaves none current.
    runTask(accounts->deleteAccount(QStringLiteral("second"), QStringLiteral("HTX")));
    EXPECT_FALSE(accounts->currentLoggedInAccount());
    EXPECT_EQ(accounts->apiAccounts().value().size(), 1);
}

TEST_F(ApiAccountServiceTest, ApiKeyComparisonAndCredentialHydration)
{
    DebugCapture debug;
    save(QStringLiteral("Binance"), QStringLiteral("other"), QStringLiteral("other-key"),
         QStringLiteral("other-secret"));
    save(QStringLiteral("Binance"), QStringLiteral("main"), kKey, kSecret);
    runTask(accounts->initAccountCache(false));
    EXPECT_TRUE(runTask(accounts->isApiKeyExists(QStringLiteral("  %1 ").arg(kKey))));
    EXPECT_FALSE(runTask(accounts->isApiKeyExists(QStringLiteral("other-key"))));
    EXPECT_FALSE(runTask(accounts->isApiKeyExists(QStringLiteral("  "))));

    // A cached map without credentials is filled from the table, in place.
    QVariantMap bare = *accounts->currentLoggedInAccount();
    bare.insert(QStringLiteral("apiKey"), QString());
    bare.insert(QStringLiteral("apiSecret"), QString());
    ASSERT_TRUE(accounts->replaceAccountInCache(bare));
    EXPECT_TRUE(runTask(accounts->isApiKeyExists(kKey))); // read from the table
    const std::optional<QVariantMap> hydrated = runTask(accounts->ensureCurrentLoggedInCredentialsLoaded());
    ASSERT_TRUE(hydrated);
    EXPECT_EQ(hydrated->value(QStringLiteral("apiSecret")).toString(), kSecret);
    EXPECT_EQ(accounts->currentLoggedInAccount()->value(QStringLiteral("apiSecret")).toString(), kSecret);
    EXPECT_TRUE(debug.contains(QStringLiteral("[account][credential-hydrated] id=")));
    EXPECT_TRUE(cached(QStringLiteral("other"))->value(QStringLiteral("apiKey")).toString().isEmpty());

    // Already loaded: the table is not read again (a closed table would fail).
    ServiceLocator::instance().remove<DatabaseService>({}, true);
    EXPECT_EQ(runTask(accounts->ensureCurrentLoggedInCredentialsLoaded())->value(QStringLiteral("apiKey")), kKey);
    expectNoSecrets(debug.lines(), {kKey, kSecret, QStringLiteral("other-key"), QStringLiteral("other-secret")});
}

TEST_F(ApiAccountServiceTest, AnEmptyTableGivesAnEmptyCache)
{
    runTask(accounts->initAccountCache());
    EXPECT_TRUE(accounts->apiAccounts().value().isEmpty());
    EXPECT_FALSE(accounts->currentLoggedInAccount());
    EXPECT_FALSE(runTask(accounts->ensureCurrentLoggedInCredentialsLoaded()));
}
