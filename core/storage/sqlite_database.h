#pragma once

#include "framework/app_error.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>

#include <functional>

struct sqlite3;

// An error reported by SQLite, with its extended result code.
class SqliteError : public AppError {
public:
    SqliteError(const QString &message, int extendedCode)
        : AppError(QStringLiteral("SqliteException(%1): %2").arg(extendedCode).arg(message)), m_code(extendedCode)
    {
    }
    int extendedCode() const { return m_code; }
    // The primary result code: the low 8 bits (5 is SQLITE_BUSY).
    int primaryCode() const { return m_code & 0xFF; }

private:
    int m_code;
};

// One result row: column names and values in select order.
struct SqlRow {
    QStringList columns;
    QVariantList values;

    QVariant value(const QString &column) const;
    bool has(const QString &column) const { return columns.contains(column); }
};

// A thin, synchronous wrapper of one SQLite connection. Values are always
// bound as parameters (QVariant: null, integer, double, text, bytes), never
// spliced into the statement text. Used by one thread at a time: the database
// worker's, or the one that opened it ahead before handing it over.
class SqliteDatabase {
public:
    SqliteDatabase() = default;
    ~SqliteDatabase();
    SqliteDatabase(const SqliteDatabase &) = delete;
    SqliteDatabase &operator=(const SqliteDatabase &) = delete;
    // Takes the other's connection (closing its own); the other is closed.
    SqliteDatabase &operator=(SqliteDatabase &&other) noexcept;

    void open(const QString &path, bool readOnly = false);
    void close();
    bool isOpen() const { return m_db != nullptr; }
    bool isReadOnly() const { return m_readOnly; }

    // Runs one or more statements without parameters.
    void exec(const QString &sql);
    // Runs one statement; returns the number of changed rows.
    int execute(const QString &sql, const QVariantList &params = {});
    QList<SqlRow> query(const QString &sql, const QVariantList &params = {});
    qint64 lastInsertRowId() const;

    // Runs the work inside BEGIN IMMEDIATE ... COMMIT; rolls back and rethrows
    // on failure.
    void transaction(const std::function<void()> &work);

private:
    [[noreturn]] void fail(const QString &context) const;

    sqlite3 *m_db = nullptr;
    bool m_readOnly = false;
};
