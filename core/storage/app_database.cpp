#include "core/storage/app_database.h"

namespace {

const QString kNow = QStringLiteral("CAST(strftime('%s', CURRENT_TIMESTAMP) AS INTEGER)");

ColumnDefinition column(const QString &name, const QString &type)
{
    ColumnDefinition c;
    c.name = name;
    c.sqlType = type;
    return c;
}

ColumnDefinition text(const QString &name)
{
    return column(name, QStringLiteral("TEXT"));
}

ColumnDefinition textDefault(const QString &name, const QString &literal)
{
    ColumnDefinition c = text(name);
    c.defaultSql = literal;
    return c;
}

ColumnDefinition nullable(const QString &name, const QString &type)
{
    ColumnDefinition c = column(name, type);
    c.nullable = true;
    return c;
}

ColumnDefinition integerDefault(const QString &name, const QString &literal)
{
    ColumnDefinition c = column(name, QStringLiteral("INTEGER"));
    c.defaultSql = literal;
    return c;
}

ColumnDefinition autoId()
{
    ColumnDefinition c = column(QStringLiteral("id"), QStringLiteral("INTEGER"));
    c.autoIncrement = true;
    return c;
}

ColumnDefinition now(const QString &name)
{
    ColumnDefinition c = column(name, QStringLiteral("INTEGER"));
    c.defaultSql = kNow;
    c.defaultIsExpression = true;
    c.dateTime = true;
    return c;
}

ColumnDefinition secret(ColumnDefinition column)
{
    column.secret = true;
    return column;
}

TableDefinition keyValueTable(const QString &name, const QString &keyColumn, const QString &changeSetName)
{
    TableDefinition t;
    t.name = name;
    t.changeSetName = changeSetName;
    t.columns = {text(keyColumn), text(QStringLiteral("value")), now(QStringLiteral("updated_at"))};
    t.primaryKey = {keyColumn};
    t.changeSetHasRowId = true;
    return t;
}

} // namespace

const TableDefinition &AppDatabase::keyValues()
{
    static const TableDefinition table = keyValueTable(QStringLiteral("key_values"), QStringLiteral("key"),
                                                       QStringLiteral("KeyValuesCompanion"));
    return table;
}

const TableDefinition &AppDatabase::configs()
{
    static const TableDefinition table = keyValueTable(QStringLiteral("configs"), QStringLiteral("key"),
                                                       QStringLiteral("ConfigsCompanion"));
    return table;
}

const TableDefinition &AppDatabase::orderConfigs()
{
    static const TableDefinition table = keyValueTable(QStringLiteral("order_config"), QStringLiteral("name"),
                                                       QStringLiteral("OrderConfigsCompanion"));
    return table;
}

const TableDefinition &AppDatabase::symbols()
{
    static const TableDefinition table = [] {
        TableDefinition t;
        t.name = QStringLiteral("symbols");
        t.changeSetName = QStringLiteral("SymbolsCompanion");
        t.columns = {
            autoId(),
            text(QStringLiteral("platform")),
            text(QStringLiteral("type")),
            text(QStringLiteral("mode")),
            text(QStringLiteral("symbol")),
            nullable(QStringLiteral("prefix"), QStringLiteral("TEXT")),
            nullable(QStringLiteral("suffix"), QStringLiteral("TEXT")),
            nullable(QStringLiteral("base_asset"), QStringLiteral("TEXT")),
            nullable(QStringLiteral("quote_asset"), QStringLiteral("TEXT")),
            nullable(QStringLiteral("price_place"), QStringLiteral("INTEGER")),
            nullable(QStringLiteral("min_trade"), QStringLiteral("REAL")),
            nullable(QStringLiteral("max_trade"), QStringLiteral("REAL")),
            nullable(QStringLiteral("min_lever"), QStringLiteral("REAL")),
            nullable(QStringLiteral("max_lever"), QStringLiteral("REAL")),
            nullable(QStringLiteral("extra"), QStringLiteral("TEXT")),
        };
        t.primaryKey = {QStringLiteral("id")};
        return t;
    }();
    return table;
}

const TableDefinition &AppDatabase::logs()
{
    static const TableDefinition table = [] {
        TableDefinition t;
        t.name = QStringLiteral("logs");
        t.columns = {
            autoId(),
            text(QStringLiteral("type")),
            nullable(QStringLiteral("status_code"), QStringLiteral("INTEGER")),
            text(QStringLiteral("message")),
            now(QStringLiteral("create_at")),
        };
        t.primaryKey = {QStringLiteral("id")};
        return t;
    }();
    return table;
}

const TableDefinition &AppDatabase::apiAccounts()
{
    static const TableDefinition table = [] {
        const QString empty = QStringLiteral("''");
        TableDefinition t;
        t.name = QStringLiteral("api_accounts");
        t.changeSetName = QStringLiteral("ApiAccountsCompanion");
        t.columns = {
            autoId(),
            text(QStringLiteral("platform")),
            text(QStringLiteral("name")),
            integerDefault(QStringLiteral("status"), QStringLiteral("1")),
            integerDefault(QStringLiteral("is_default"), QStringLiteral("0")),
            textDefault(QStringLiteral("last_checked_at"), empty),
            textDefault(QStringLiteral("message"), empty),
            secret(textDefault(QStringLiteral("api_key"), empty)),
            secret(textDefault(QStringLiteral("api_secret"), empty)),
            secret(textDefault(QStringLiteral("api_passphrase"), empty)),
            secret(text(QStringLiteral("api_key_cipher"))),
            secret(text(QStringLiteral("api_key_nonce"))),
            secret(text(QStringLiteral("api_key_mac"))),
            secret(text(QStringLiteral("api_secret_cipher"))),
            secret(text(QStringLiteral("api_secret_nonce"))),
            secret(text(QStringLiteral("api_secret_mac"))),
            secret(textDefault(QStringLiteral("api_passphrase_cipher"), empty)),
            secret(textDefault(QStringLiteral("api_passphrase_nonce"), empty)),
            secret(textDefault(QStringLiteral("api_passphrase_mac"), empty)),
            now(QStringLiteral("created_at")),
            now(QStringLiteral("updated_at")),
        };
        t.primaryKey = {QStringLiteral("id")};
        t.uniqueKeys = {{QStringLiteral("platform"), QStringLiteral("name")}};
        return t;
    }();
    return table;
}

QList<const TableDefinition *> AppDatabase::tables()
{
    return {&keyValues(), &configs(), &symbols(), &logs(), &apiAccounts(), &orderConfigs()};
}

int AppDatabase::storedVersion(SqliteDatabase &db)
{
    const QList<SqlRow> rows = db.query(QStringLiteral("PRAGMA user_version;"));
    return rows.isEmpty() ? 0 : rows.first().values.value(0).toInt();
}

void AppDatabase::createOrUpgrade(SqliteDatabase &db)
{
    const int from = storedVersion(db);
    Q_ASSERT(from <= kSchemaVersion);
    if (from == kSchemaVersion)
        return;
    db.transaction([&] {
        if (from == 0)
            create(db);
        else
            upgrade(db, from);
        db.exec(QStringLiteral("PRAGMA user_version = %1;").arg(kSchemaVersion));
    });
}

void AppDatabase::create(SqliteDatabase &db)
{
    for (const TableDefinition *table : tables())
        db.exec(table->createSql());
}

void AppDatabase::upgrade(SqliteDatabase &db, int from)
{
    // Tables created or rebuilt by an earlier step already have every current
    // column; hence the lower bounds 5 and 7 of the column additions.
    auto add = [&db](const TableDefinition &table, const QStringList &columns) {
        for (const QString &column : columns)
            db.exec(table.addColumnSql(column));
    };
    if (from < 2)
        db.exec(symbols().createSql());
    if (from < 4)
        db.exec(logs().createSql());
    if (from < 5)
        db.exec(apiAccounts().createSql());
    if (from >= 5 && from < 6)
        add(apiAccounts(), {QStringLiteral("status")});
    if (from < 7)
        rebuildSymbols(db);
    if (from < 8)
        db.exec(configs().createSql());
    if (from >= 5 && from < 9)
        add(apiAccounts(), {QStringLiteral("is_default")});
    if (from >= 5 && from < 10)
        add(apiAccounts(), {QStringLiteral("api_passphrase_cipher"), QStringLiteral("api_passphrase_nonce"),
                            QStringLiteral("api_passphrase_mac")});
    if (from >= 5 && from < 11)
        add(apiAccounts(), {QStringLiteral("last_checked_at"), QStringLiteral("message")});
    if (from < 12)
        db.exec(orderConfigs().createSql());
    if (from >= 7 && from < 13)
        add(symbols(), {QStringLiteral("base_asset"), QStringLiteral("quote_asset"), QStringLiteral("price_place"),
                        QStringLiteral("min_trade"), QStringLiteral("max_trade"), QStringLiteral("min_lever"),
                        QStringLiteral("max_lever"), QStringLiteral("extra")});
    if (from >= 5 && from < 14)
        add(apiAccounts(), {QStringLiteral("api_key"), QStringLiteral("api_secret"), QStringLiteral("api_passphrase")});
}

void AppDatabase::rebuildSymbols(SqliteDatabase &db)
{
    db.exec(QStringLiteral("ALTER TABLE symbols RENAME TO symbols_old"));
    db.exec(symbols().createSql());
    db.exec(QStringLiteral("INSERT INTO symbols (id, platform, type, mode, symbol, prefix, suffix) "
                           "SELECT id, platform, type, type, symbol, prefix, suffix FROM symbols_old"));
    db.exec(QStringLiteral("DROP TABLE symbols_old"));
}

void AppDatabase::ensureCoreTablesExist(SqliteDatabase &db)
{
    const QSet<QString> existing = loadExistingTableNames(db);
    for (const TableDefinition *table : tables())
        if (!existing.contains(table->name.toLower()))
            db.exec(table->createSql());
}

QSet<QString> AppDatabase::loadExistingTableNames(SqliteDatabase &db)
{
    QSet<QString> names;
    for (const SqlRow &row : db.query(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table';"))) {
        const QString name = row.value(QStringLiteral("name")).toString().trimmed().toLower();
        if (!name.isEmpty())
            names.insert(name);
    }
    return names;
}
