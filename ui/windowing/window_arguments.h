#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QVariant>

#include <initializer_list>

// A window's arguments: text keys to loosely typed values, in insertion order
// (the placeholder page shows them in that order). Inserting an existing key
// replaces its value in place.
class WindowArguments {
public:
    using Item = QPair<QString, QVariant>;

    WindowArguments() = default;
    WindowArguments(std::initializer_list<Item> items);

    void insert(const QString &key, const QVariant &value);
    bool contains(const QString &key) const;
    QVariant value(const QString &key, const QVariant &fallback = {}) const;
    QStringList keys() const;
    bool isEmpty() const { return m_items.isEmpty(); }
    qsizetype size() const { return m_items.size(); }
    const QList<Item> &items() const { return m_items; }

    // The arguments as JSON text indented by two spaces.
    QString toIndentedJson() const;

    bool operator==(const WindowArguments &other) const = default;

private:
    QList<Item> m_items;
};
