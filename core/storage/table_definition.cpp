#include "core/storage/table_definition.h"

QString ColumnDefinition::field() const
{
    QString result;
    bool upper = false;
    for (const QChar c : name) {
        if (c == u'_') {
            upper = true;
            continue;
        }
        result += upper ? c.toUpper() : c;
        upper = false;
    }
    return result;
}

QString ColumnDefinition::definitionSql() const
{
    QString sql = name + u' ' + sqlType + (nullable ? QStringLiteral(" NULL") : QStringLiteral(" NOT NULL"));
    if (hasDefault())
        sql += QStringLiteral(" DEFAULT ") + (defaultIsExpression ? u'(' + defaultSql + u')' : defaultSql);
    if (autoIncrement)
        sql += QStringLiteral(" PRIMARY KEY AUTOINCREMENT");
    return sql;
}

const ColumnDefinition *TableDefinition::column(const QString &columnName) const
{
    for (const ColumnDefinition &c : columns)
        if (c.name == columnName)
            return &c;
    return nullptr;
}

QStringList TableDefinition::columnNames() const
{
    QStringList names;
    for (const ColumnDefinition &c : columns)
        names << c.name;
    return names;
}

QString TableDefinition::createSql() const
{
    QStringList parts;
    bool hasAutoIncrement = false;
    for (const ColumnDefinition &c : columns) {
        parts << c.definitionSql();
        hasAutoIncrement = hasAutoIncrement || c.autoIncrement;
    }
    QString sql = QStringLiteral("CREATE TABLE IF NOT EXISTS ") + name + QStringLiteral(" (")
                  + parts.join(QStringLiteral(", "));
    if (!primaryKey.isEmpty() && !hasAutoIncrement)
        sql += QStringLiteral(", PRIMARY KEY (") + primaryKey.join(QStringLiteral(", ")) + u')';
    for (const QStringList &unique : uniqueKeys)
        sql += QStringLiteral(", UNIQUE (") + unique.join(QStringLiteral(", ")) + u')';
    return sql + QStringLiteral(");");
}

QString TableDefinition::addColumnSql(const QString &columnName) const
{
    const ColumnDefinition *c = column(columnName);
    Q_ASSERT(c);
    return QStringLiteral("ALTER TABLE ") + name + QStringLiteral(" ADD COLUMN ") + c->definitionSql() + u';';
}
