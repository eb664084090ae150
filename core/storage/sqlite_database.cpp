#include "core/storage/sqlite_database.h"

#include <QFile>

#include <sqlite3.h>

#include <utility>

namespace {

// Finalizes a prepared statement when it leaves scope.
struct Statement {
    sqlite3_stmt *handle = nullptr;
    ~Statement() { sqlite3_finalize(handle); }
};

} // namespace

QVariant SqlRow::value(const QString &column) const
{
    const qsizetype index = columns.indexOf(column);
    return index < 0 ? QVariant() : values.at(index);
}

SqliteDatabase::~SqliteDatabase()
{
    close();
}

SqliteDatabase &SqliteDatabase::operator=(SqliteDatabase &&other) noexcept
{
    if (this != &other) {
        close();
        m_db = std::exchange(other.m_db, nullptr);
        m_readOnly = std::exchange(other.m_readOnly, false);
    }
    return *this;
}

void SqliteDatabase::open(const QString &path, bool readOnly)
{
    close();
    const int flags = (readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE)
                      | SQLITE_OPEN_FULLMUTEX;
    const int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &m_db, flags, nullptr);
    if (rc != SQLITE_OK) {
        const QString message = m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QStringLiteral("out of memory");
        sqlite3_close_v2(m_db);
        m_db = nullptr;
        throw SqliteError(QStringLiteral("%1, while opening %2").arg(message, path), rc);
    }
    sqlite3_extended_result_codes(m_db, 1);
    // SQLite opens a file it may not write read-only without saying so.
    m_readOnly = readOnly || sqlite3_db_readonly(m_db, "main") == 1;
}

void SqliteDatabase::close()
{
    if (m_db) {
        sqlite3_close_v2(m_db);
        m_db = nullptr;
    }
}

void SqliteDatabase::fail(const QString &context) const
{
    const int code = m_db ? sqlite3_extended_errcode(m_db) : SQLITE_MISUSE;
    const QString message = m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QStringLiteral("database is closed");
    throw SqliteError(QStringLiteral("%1, SQL: %2").arg(message, context), code);
}

void SqliteDatabase::exec(const QString &sql)
{
    if (!m_db)
        fail(sql);
    if (sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, nullptr) != SQLITE_OK)
        fail(sql);
}

int SqliteDatabase::execute(const QString &sql, const QVariantList &params)
{
    query(sql, params);
    return sqlite3_changes(m_db);
}

QList<SqlRow> SqliteDatabase::query(const QString &sql, const QVariantList &params)
{
    if (!m_db)
        fail(sql);
    Statement statement;
    const QByteArray text = sql.toUtf8();
    if (sqlite3_prepare_v2(m_db, text.constData(), static_cast<int>(text.size()), &statement.handle, nullptr)
        != SQLITE_OK)
        fail(sql);
    if (sqlite3_bind_parameter_count(statement.handle) != params.size())
        throw SqliteError(QStringLiteral("expected %1 parameters, got %2, SQL: %3")
                              .arg(sqlite3_bind_parameter_count(statement.handle))
                              .arg(params.size())
                              .arg(sql),
                          SQLITE_RANGE);
    for (int i = 0; i < params.size(); ++i) {
        const QVariant &value = params.at(i);
        const int index = i + 1;
        int rc = SQLITE_OK;
        if (value.isNull()) {
            rc = sqlite3_bind_null(statement.handle, index);
        } else {
            switch (value.typeId()) {
            case QMetaType::Bool:
            case QMetaType::Int:
            case QMetaType::UInt:
            case QMetaType::LongLong:
            case QMetaType::ULongLong:
                rc = sqlite3_bind_int64(statement.handle, index, value.toLongLong());
                break;
            case QMetaType::Double:
            case QMetaType::Float:
                rc = sqlite3_bind_double(statement.handle, index, value.toDouble());
                break;
            case QMetaType::QByteArray: {
                const QByteArray bytes = value.toByteArray();
                rc = sqlite3_bind_blob64(statement.handle, index, bytes.constData(),
                                         static_cast<sqlite3_uint64>(bytes.size()), SQLITE_TRANSIENT);
                break;
            }
            default: {
                const QByteArray utf8 = value.toString().toUtf8();
                rc = sqlite3_bind_text64(statement.handle, index, utf8.constData(),
                                         static_cast<sqlite3_uint64>(utf8.size()), SQLITE_TRANSIENT, SQLITE_UTF8);
                break;
            }
            }
        }
        if (rc != SQLITE_OK)
            fail(sql);
    }

    QList<SqlRow> rows;
    QStringList columns;
    const int columnCount = sqlite3_column_count(statement.handle);
    for (int c = 0; c < columnCount; ++c)
        columns << QString::fromUtf8(sqlite3_column_name(statement.handle, c));
    while (true) {
        const int rc = sqlite3_step(statement.handle);
        if (rc == SQLITE_DONE)
            break;
        if (rc != SQLITE_ROW)
            fail(sql);
        SqlRow row;
        row.columns = columns;
        row.values.reserve(columnCount);
        for (int c = 0; c < columnCount; ++c) {
            switch (sqlite3_column_type(statement.handle, c)) {
            case SQLITE_INTEGER:
                row.values << QVariant::fromValue<qint64>(sqlite3_column_int64(statement.handle, c));
                break;
            case SQLITE_FLOAT:
                row.values << sqlite3_column_double(statement.handle, c);
                break;
            case SQLITE_TEXT:
                row.values << QString::fromUtf8(reinterpret_cast<const char *>(
                                                    sqlite3_column_text(statement.handle, c)),
                                                sqlite3_column_bytes(statement.handle, c));
                break;
            case SQLITE_BLOB:
                row.values << QByteArray(static_cast<const char *>(sqlite3_column_blob(statement.handle, c)),
                                         sqlite3_column_bytes(statement.handle, c));
                break;
            default:
                row.values << QVariant();
                break;
            }
        }
        rows << row;
    }
    return rows;
}

qint64 SqliteDatabase::lastInsertRowId() const
{
    return m_db ? sqlite3_last_insert_rowid(m_db) : 0;
}

void SqliteDatabase::transaction(const std::function<void()> &work)
{
    exec(QStringLiteral("BEGIN IMMEDIATE;"));
    try {
        work();
        exec(QStringLiteral("COMMIT;"));
    } catch (...) {
        if (m_db)
            sqlite3_exec(m_db, "ROLLBACK;", nullptr, nullptr, nullptr);
        throw;
    }
}
