#include "ui/windowing/window_arguments.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

WindowArguments::WindowArguments(std::initializer_list<Item> items)
{
    for (const Item &item : items)
        insert(item.first, item.second);
}

void WindowArguments::insert(const QString &key, const QVariant &value)
{
    for (Item &item : m_items) {
        if (item.first == key) {
            item.second = value;
            return;
        }
    }
    m_items.append({key, value});
}

bool WindowArguments::contains(const QString &key) const
{
    for (const Item &item : m_items)
        if (item.first == key)
            return true;
    return false;
}

QVariant WindowArguments::value(const QString &key, const QVariant &fallback) const
{
    for (const Item &item : m_items)
        if (item.first == key)
            return item.second;
    return fallback;
}

QStringList WindowArguments::keys() const
{
    QStringList list;
    for (const Item &item : m_items)
        list.append(item.first);
    return list;
}

namespace {

void appendIndent(QString &out, int depth)
{
    out += QString(depth * 2, QLatin1Char(' '));
}

// Writes a JSON value with two-space indentation; objects keep their order
// when they come from the arguments (QJsonObject itself sorts its keys).
void appendJson(QString &out, const QJsonValue &value, int depth)
{
    if (value.isObject() || value.isArray()) {
        const QByteArray nested = value.isObject() ? QJsonDocument(value.toObject()).toJson(QJsonDocument::Indented)
                                                   : QJsonDocument(value.toArray()).toJson(QJsonDocument::Indented);
        // QJsonDocument indents by four spaces: halve it and shift to depth.
        const QStringList lines = QString::fromUtf8(nested).trimmed().split(QLatin1Char('\n'));
        for (int i = 0; i < lines.size(); ++i) {
            const QString &line = lines[i];
            qsizetype lead = 0;
            while (lead < line.size() && line[lead] == QLatin1Char(' '))
                ++lead;
            if (i > 0) {
                out += QLatin1Char('\n');
                appendIndent(out, depth);
            }
            out += QString(lead / 2, QLatin1Char(' ')) + line.mid(lead);
        }
        return;
    }
    const QByteArray scalar = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    out += QString::fromUtf8(scalar.mid(1, scalar.size() - 2));
}

} // namespace

QString WindowArguments::toIndentedJson() const
{
    if (m_items.isEmpty())
        return QStringLiteral("{}");
    QString out = QStringLiteral("{\n");
    for (int i = 0; i < m_items.size(); ++i) {
        const Item &item = m_items[i];
        appendIndent(out, 1);
        appendJson(out, QJsonValue(item.first), 1);
        out += QStringLiteral(": ");
        appendJson(out, QJsonValue::fromVariant(item.second), 1);
        if (i + 1 < m_items.size())
            out += QLatin1Char(',');
        out += QLatin1Char('\n');
    }
    out += QLatin1Char('}');
    return out;
}
