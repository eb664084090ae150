#pragma once

#include "core/storage/app_data_directory.h"
#include "core/storage/change_set.h"
#include "core/storage/database_opening.h"
#include "core/storage/database_records.h"
#include "core/storage/secrets/credential_cipher.h"
#include "core/storage/sqlite_worker.h"
#include "framework/async_mutex.h"
#include "framework/service_locator.h"

#include <QCoroTask>
#include <QStringList>
#include <QVariantMap>

#include <memory>
#include <optional>

struct DatabaseOptions {
    AppDataDirectory directory = AppDataDirectory::standard();
    int busyTimeoutMs = 5000;
    // The resource folder of the built-in blueprint templates.
    QString templateFolder = QStringLiteral(":/blueprint_core/resources/bluePrints");
    // Encrypts stored credentials; the keychain-backed key when not given.
    std::shared_ptr<CredentialCipher> cipher;
};

// One order that a running strategy sent; empty texts leave stored values
// in place when the row exists already.
struct BlueprintLiveOrderWrite {
    QString accountKey;
    QString clientOrderId;
    QString exchangeOrderId;
    QString marketType;
    QString mountId;
    double price = 0;
    double quantity = 0;
    QString orderType;
    QString platform;
    QString rawJson;
    QString side;
    QString status;
    QString symbol;
    QString runtimeMode;
    QString intentId;
    QString reason;
    QString requestId;
    std::optional<qint64> timeMs; // now when absent
};

// Owner of the data folder and of database.db. The file is opened lazily by
// the first statement, on the one background connection (a worker thread
// running statements in the order issued), with foreign keys on, the
// write-ahead journal and a 5000 ms busy timeout.
class DatabaseService : public Service, public Locatable<DatabaseService> {
public:
    explicit DatabaseService(DatabaseOptions options = {});
    ~DatabaseService() override;

    // Opens database.db and checks its tables ahead, as init's first job
    // does, through `runElsewhere` (which runs it on another thread): the
    // next service made with the same data folder and busy timeout takes the
    // connection, what the opening found and its failures.
    static void openAhead(const DatabaseOptions &options, const DatabaseOpenedAhead::RunElsewhere &runElsewhere);

    void onClose() override;

    // The typed database handle: runs jobs on the background connection.
    SqliteWorker &database() { return *m_worker; }
    CredentialCipher &cipher() { return *m_options.cipher; }
    // Set by init when the file's schema is newer than this version supports;
    // the file is then open read-only.
    const QString &openProblem() const { return m_openProblem; }
    // Whether a writer may write: not while the file is open read-only (a newer
    // schema, a read-only file), when the first writer refused is logged once.
    bool acceptsWrites(const QString &writer);

    QCoro::Task<> init();
    QCoro::Task<QString> resolveDataDirectory();
    QCoro::Task<QString> ensureDataSubdirectory(QString relativePath);
    QCoro::Task<> ensureBlueprintWorkspaceDirectories();
    // Copies the built-in templates into blueprint/template, rewriting only
    // files whose bytes differ. Never fails.
    QCoro::Task<> syncBundledBlueprintTemplates();

    // Accounts. Credentials are stored only encrypted; plain columns stay empty.
    QCoro::Task<> upsertApiAccount(QString platform, QString name, QString apiKey, QString apiSecret,
                                   QString apiPassphrase);
    QCoro::Task<> switchLoggedInApiAccount(QString name, QString platform);
    QCoro::Task<> updateApiAccountName(QString newName, QString oldName, QString platform);
    QCoro::Task<> deleteApiAccount(QString name, QString platform);
    QCoro::Task<> updateApiAccountVerifyInfo(QString checkedAt, std::optional<QString> message, QString name,
                                             QString platform, std::optional<qint64> status = std::nullopt);
    QCoro::Task<> updateApiAccountCredentials(qint64 id, QString apiKey, QString apiSecret, QString apiPassphrase);
    // Rows still holding plain-text credentials are stored encrypted first.
    QCoro::Task<QList<ApiAccount>> getApiAccounts();

    // Favourite symbols per market mode.
    QCoro::Task<> addFavoriteSymbol(QString mode, QString symbol);
    QCoro::Task<> removeFavoriteSymbol(QString mode, QString symbol);
    QCoro::Task<QStringList> getFavoriteSymbols(QString mode);

    // Orders of running strategies.
    QCoro::Task<> upsertBlueprintLiveOrder(BlueprintLiveOrderWrite order);
    QCoro::Task<QList<QVariantMap>> getBlueprintLiveOrders(QString mountId);
    QCoro::Task<std::optional<QVariantMap>> findBlueprintLiveOrderIdentity(QString clientOrderId,
                                                                           QString exchangeOrderId, QString requestId);

    // Makes the stored rows of one (platform, type, mode) group equal to the
    // given rows. Calls run one after another; failures are dropped.
    QCoro::Task<> replaceSymbols(QList<ChangeSet> rows, QString platform, QString type, QString mode);

    // Trims logs to the last 30 days and at most 50000 rows.
    QCoro::Task<> cleanupLogs();
    // One row of the logs table: its type and message as given, stamped now.
    QCoro::Task<> appendLog(QString type, QString message);
    // The newest `limit` rows of the logs table, oldest first: "type",
    // "message" and "create_at" (seconds).
    QCoro::Task<QList<QVariantMap>> recentLogs(int limit);
    QCoro::Task<> clearLogs();

    QCoro::Task<> upsertConfig(QString value); // the "marketMode" row
    // Any other configs row; the key is always one of the code's own names.
    QCoro::Task<> upsertConfigEntry(QString key, QString value);
    QCoro::Task<> upsertOrderConfig(QString name, QString value);
    QCoro::Task<QList<OrderConfig>> getOrderConfigs();
    QCoro::Task<QList<Config>> getConfigs();

    // Text form of a built-in template name accepted for copying.
    static bool isBlueprintTemplateAsset(const QString &assetName);

private:
    QCoro::Task<> replaceSymbolsInternal(QList<ChangeSet> rows, QString platform, QString type, QString mode);
    QCoro::Task<EncryptedText> encryptCredential(const QString &plain);
    static qint64 nowSeconds();

    DatabaseOptions m_options;
    // Taken by the first init.
    std::shared_ptr<DatabaseOpenedAhead> m_openedAhead;
    std::unique_ptr<SqliteWorker> m_worker;
    QString m_openProblem;
    bool m_readOnly = false;
    bool m_refusedWriteLogged = false;
    bool m_cleanupRunning = false;
    AsyncMutex m_symbolQueue;
};
