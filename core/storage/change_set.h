#pragma once

#include "core/storage/table_definition.h"
#include "framework/app_error.h"

#include <QMap>
#include <QPair>
#include <QVariant>
#include <QVariantList>

// A change set refused by the integrity check before SQLite saw it.
class InvalidDataError : public AppError {
public:
    using AppError::AppError;
};

// The insertable/updatable form of a row: one optional entry per column,
// either unset (the insert takes the column default, the update leaves the
// column alone) or set to a value, possibly null. Values are only ever bound
// as statement parameters.
class ChangeSet {
public:
    explicit ChangeSet(const TableDefinition &table) : m_table(&table) {}

    // A QDateTime is stored as whole Unix seconds; a null QVariant is NULL.
    ChangeSet &set(const QString &column, const QVariant &value);
    bool isSet(const QString &column) const { return m_values.contains(column); }
    QVariant value(const QString &column) const { return m_values.value(column); }
    const TableDefinition &table() const { return *m_table; }

    // The set entries in column order: SQL column name and bound value.
    QList<QPair<QString, QVariant>> columnMap() const;

    // Throws InvalidDataError listing every failing field in column order.
    void validate(bool isInsert) const;

    // "INSERT INTO t (a, b) VALUES (?, ?)" with the values; `suffix` (for
    // example an ON CONFLICT clause) is appended before the semicolon.
    QPair<QString, QVariantList> insertStatement(const QString &suffix = {}) const;
    // "UPDATE t SET a = ?, b = ? WHERE <where>" with the values followed by
    // the where parameters.
    QPair<QString, QVariantList> updateStatement(const QString &where, const QVariantList &whereParams) const;

    // "ApiAccountsCompanion(id: Value.absent(), name: Value(x), ...)"; secret
    // columns show a mask instead of their value.
    QString toString() const;

private:
    const TableDefinition *m_table;
    QMap<QString, QVariant> m_values;
};
