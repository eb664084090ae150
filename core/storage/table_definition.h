#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// One column of a typed table.
struct ColumnDefinition {
    QString name;    // SQL name, snake_case
    QString sqlType; // TEXT, INTEGER or REAL
    bool nullable = false;
    QString defaultSql;               // a literal, or an expression when defaultIsExpression
    bool defaultIsExpression = false; // written in parentheses
    bool autoIncrement = false;
    bool dateTime = false; // Unix seconds
    bool secret = false;   // masked in text forms

    // lowerCamelCase of the name: the record field, JSON key and the name
    // used in integrity failures.
    QString field() const;
    bool hasDefault() const { return !defaultSql.isEmpty(); }
    // NOT NULL without default or auto-increment: an insert must set it.
    bool isRequired() const { return !nullable && !hasDefault() && !autoIncrement; }
    QString definitionSql() const;
};

// A typed table of the schema: columns in order, keys, and the SQL that
// creates it or adds one of its columns.
struct TableDefinition {
    QString name;
    QString changeSetName; // type name used in change-set text forms
    QList<ColumnDefinition> columns;
    QStringList primaryKey;
    QList<QStringList> uniqueKeys;
    bool changeSetHasRowId = false;

    const ColumnDefinition *column(const QString &name) const;
    QStringList columnNames() const;
    QString createSql() const;
    QString addColumnSql(const QString &columnName) const;
};
