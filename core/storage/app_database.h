#pragma once

#include "core/storage/sqlite_database.h"
#include "core/storage/table_definition.h"

#include <QList>
#include <QSet>

// The typed schema of database.db (version 14): six tables, how a new file
// is created, how an older one is upgraded, and the repair that recreates a
// missing table. Everything here runs on the database worker thread.
class AppDatabase {
public:
    static constexpr int kSchemaVersion = 14;

    static const TableDefinition &keyValues();
    static const TableDefinition &configs();
    static const TableDefinition &symbols();
    static const TableDefinition &logs();
    static const TableDefinition &apiAccounts();
    static const TableDefinition &orderConfigs();
    // The six tables in entity order.
    static QList<const TableDefinition *> tables();

    static int storedVersion(SqliteDatabase &db);
    // Creates (version 0) or upgrades the schema and stores version 14, all in
    // one transaction: a failed upgrade leaves the file at its stored version
    // and is retried cleanly at the next start. A file at version 14 is left
    // untouched. Must not be called for a version above 14.
    static void createOrUpgrade(SqliteDatabase &db);
    // Creates every one of the six tables that the file lacks.
    static void ensureCoreTablesExist(SqliteDatabase &db);
    // Lower-cased names of the tables the file holds.
    static QSet<QString> loadExistingTableNames(SqliteDatabase &db);

private:
    static void create(SqliteDatabase &db);
    static void upgrade(SqliteDatabase &db, int from);
    static void rebuildSymbols(SqliteDatabase &db);
};
