#pragma once

#include "core/storage/database_service.h"
#include "tests/core/storage/config_test_support.h"
#include "tests/support/task_runner.h"

#include <QDir>
#include <QFile>

// The script that makes the database of schema `version` (empty when there
// is none).
inline QString schemaScript(int version)
{
    QFile file(
        QStringLiteral(OMBRIX_TEST_DATA_DIR "/config/schema/version_%1.sql").arg(version, 2, 10, QLatin1Char('0')));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

// A DatabaseService over a private data folder, with the test templates and
// an in-memory credential key, plus a second connection for inspection.
struct DatabaseFolder {
    DatabaseOptions options(int busyTimeoutMs = 5000) const
    {
        DatabaseOptions o;
        o.directory = folders.directory();
        o.busyTimeoutMs = busyTimeoutMs;
        o.templateFolder = QStringLiteral(OMBRIX_TEST_DATA_DIR "/config/templates");
        o.cipher = cipher;
        return o;
    }
    DatabaseService &start(int busyTimeoutMs = 5000)
    {
        service = std::make_unique<DatabaseService>(options(busyTimeoutMs));
        testing_support::runTask(service->init());
        return *service;
    }
    QString dataFolder() const { return QDir(folders.base()).filePath(QStringLiteral("data")); }
    QString databasePath() const { return QDir(dataFolder()).filePath(QStringLiteral("database.db")); }

    // Runs one statement on a connection of its own.
    QList<SqlRow> query(const QString &sql, const QVariantList &params = {}) const
    {
        SqliteDatabase db;
        db.open(databasePath());
        return db.query(sql, params);
    }
    QVariant scalar(const QString &sql, const QVariantList &params = {}) const
    {
        const QList<SqlRow> rows = query(sql, params);
        return rows.isEmpty() ? QVariant() : rows.first().values.value(0);
    }
    // Creates database.db from an SQL script before the service opens it.
    void seed(const QString &script) const
    {
        QDir().mkpath(dataFolder());
        SqliteDatabase db;
        db.open(databasePath());
        db.exec(script);
    }
    QStringList columnsOf(const QString &table) const
    {
        QStringList names;
        for (const SqlRow &row : query(QStringLiteral("SELECT name FROM pragma_table_info(?);"), {table}))
            names << row.value(QStringLiteral("name")).toString();
        return names;
    }

    TempAppFolders folders;
    std::shared_ptr<CredentialCipher> cipher = std::make_shared<CredentialCipher>(
        std::make_shared<InMemoryMasterKeyProvider>(QByteArray(32, 'k')));
    std::unique_ptr<DatabaseService> service;
};

class DatabaseFixture : public ::testing::Test, public DatabaseFolder {};
