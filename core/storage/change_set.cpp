#include "core/storage/change_set.h"

#include <QDateTime>

namespace {
const QString kMask = QStringLiteral("<redacted>");
}

ChangeSet &ChangeSet::set(const QString &column, const QVariant &value)
{
    Q_ASSERT(m_table->column(column));
    if (value.typeId() == QMetaType::QDateTime && !value.isNull())
        m_values.insert(column, QVariant::fromValue<qint64>(value.toDateTime().toMSecsSinceEpoch() / 1000));
    else
        m_values.insert(column, value);
    return *this;
}

QList<QPair<QString, QVariant>> ChangeSet::columnMap() const
{
    QList<QPair<QString, QVariant>> entries;
    for (const ColumnDefinition &column : m_table->columns)
        if (m_values.contains(column.name))
            entries.append({column.name, m_values.value(column.name)});
    return entries;
}

void ChangeSet::validate(bool isInsert) const
{
    QString failures;
    for (const ColumnDefinition &column : m_table->columns) {
        const bool present = m_values.contains(column.name);
        if (present && m_values.value(column.name).isNull() && !column.nullable) {
            failures += QStringLiteral("• ") + column.field()
                        + QStringLiteral(": This column is not nullable and doesn't have a default value. Null "
                                         "fields thus can't be inserted.\n");
        } else if (!present && isInsert && column.isRequired()) {
            failures += QStringLiteral("• ") + column.field()
                        + QStringLiteral(": This value was required, but isn't present\n");
        }
    }
    if (!failures.isEmpty())
        throw InvalidDataError(QStringLiteral("Sorry, ") + toString()
                               + QStringLiteral(" cannot be used for that because: \n") + failures);
}

QPair<QString, QVariantList> ChangeSet::insertStatement(const QString &suffix) const
{
    QStringList columns;
    QStringList marks;
    QVariantList values;
    for (const auto &[column, value] : columnMap()) {
        columns << column;
        marks << QStringLiteral("?");
        values << value;
    }
    QString sql = QStringLiteral("INSERT INTO ") + m_table->name;
    if (columns.isEmpty())
        sql += QStringLiteral(" DEFAULT VALUES");
    else
        sql += QStringLiteral(" (") + columns.join(QStringLiteral(", ")) + QStringLiteral(") VALUES (")
               + marks.join(QStringLiteral(", ")) + u')';
    if (!suffix.isEmpty())
        sql += u' ' + suffix;
    return {sql + u';', values};
}

QPair<QString, QVariantList> ChangeSet::updateStatement(const QString &where, const QVariantList &whereParams) const
{
    QStringList assignments;
    QVariantList values;
    for (const auto &[column, value] : columnMap()) {
        assignments << column + QStringLiteral(" = ?");
        values << value;
    }
    values << whereParams;
    return {QStringLiteral("UPDATE ") + m_table->name + QStringLiteral(" SET ") + assignments.join(QStringLiteral(", "))
                + QStringLiteral(" WHERE ") + where + u';',
            values};
}

QString ChangeSet::toString() const
{
    QStringList parts;
    auto entry = [&](const QString &field, bool present, const QString &shown) {
        parts << field + QStringLiteral(": ")
                     + (present ? QStringLiteral("Value(") + shown + u')' : QStringLiteral("Value.absent()"));
    };
    for (const ColumnDefinition &column : m_table->columns) {
        const bool present = m_values.contains(column.name);
        const QVariant value = m_values.value(column.name);
        entry(column.field(), present,
              column.secret ? kMask : (value.isNull() ? QStringLiteral("null") : value.toString()));
    }
    if (m_table->changeSetHasRowId)
        entry(QStringLiteral("rowid"), false, {});
    return m_table->changeSetName + u'(' + parts.join(QStringLiteral(", ")) + u')';
}
