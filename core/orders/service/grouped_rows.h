#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

// Rows of an order group (OCO lists, take-profit/stop-loss legs) as the lists
// carry them: the members under "groupedOrders", and a collection of copies
// keyed by collection key in which a later copy replaces an earlier one in place.
namespace GroupedRows {

inline QList<QVariantMap> membersOf(const QVariantMap &row)
{
    QList<QVariantMap> members;
    const QVariant grouped = row.value(QStringLiteral("groupedOrders"));
    if (grouped.typeId() != QMetaType::QVariantList)
        return members;
    for (const QVariant &entry : grouped.toList())
        if (entry.typeId() == QMetaType::QVariantMap)
            members.append(entry.toMap());
    return members;
}

class KeyedCollection {
public:
    void add(const QString &key, const QVariantMap &row)
    {
        if (key.trimmed().isEmpty())
            return;
        const qsizetype index = m_keys.indexOf(key);
        if (index >= 0) {
            m_rows[index] = row;
            return;
        }
        m_keys.append(key);
        m_rows.append(row);
    }
    const QList<QVariantMap> &rows() const { return m_rows; }

private:
    QStringList m_keys;
    QList<QVariantMap> m_rows;
};

} // namespace GroupedRows
