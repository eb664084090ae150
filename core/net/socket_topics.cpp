#include "core/net/socket_topics.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace {

const QString kMethod = QStringLiteral("method");
const QString kParams = QStringLiteral("params");
const QString kOp = QStringLiteral("op");
const QString kArgs = QStringLiteral("args");
const QString kSub = QStringLiteral("sub");
const QString kUnsub = QStringLiteral("unsub");

} // namespace

std::optional<SocketTopicRouter::Parsed> SocketTopicRouter::parse(const QVariantMap &frame)
{
    Parsed parsed;
    if (frame.contains(kMethod) && frame.contains(kParams)) {
        const QString method = frame.value(kMethod).toString().trimmed().toUpper();
        if (method != QLatin1String("SUBSCRIBE") && method != QLatin1String("UNSUBSCRIBE"))
            return std::nullopt;
        parsed.shape = Shape::params;
        parsed.subscribe = method == QLatin1String("SUBSCRIBE");
        parsed.topics = frame.value(kParams).toList();
        parsed.rest = frame;
        parsed.rest.remove(kParams);
    } else if (frame.contains(kOp) && frame.contains(kArgs)) {
        const QString op = frame.value(kOp).toString().trimmed().toLower();
        if (op != QLatin1String("subscribe") && op != QLatin1String("unsubscribe"))
            return std::nullopt;
        parsed.shape = Shape::args;
        parsed.subscribe = op == QLatin1String("subscribe");
        parsed.topics = frame.value(kArgs).toList();
        parsed.rest = frame;
        parsed.rest.remove(kArgs);
    } else if (frame.contains(kSub) != frame.contains(kUnsub)) {
        parsed.shape = Shape::single;
        parsed.subscribe = frame.contains(kSub);
        const QVariant topic = frame.value(parsed.subscribe ? kSub : kUnsub);
        if (topic.typeId() != QMetaType::QString)
            return std::nullopt;
        parsed.topics = {topic};
        parsed.rest = frame;
        parsed.rest.remove(parsed.subscribe ? kSub : kUnsub);
    } else {
        return std::nullopt;
    }
    if (parsed.topics.isEmpty())
        return std::nullopt;
    return parsed;
}

QString SocketTopicRouter::keyOf(const QVariant &topic)
{
    if (topic.typeId() == QMetaType::QVariantMap)
        return QString::fromUtf8(
            QJsonDocument(QJsonObject::fromVariantMap(topic.toMap())).toJson(QJsonDocument::Compact));
    return topic.toString();
}

QVariantMap SocketTopicRouter::frameOf(Shape shape, bool subscribe, const QVariantMap &rest, const QVariantList &topics)
{
    QVariantMap frame = rest;
    switch (shape) {
    case Shape::params:
        frame.insert(kParams, topics);
        break;
    case Shape::args:
        frame.insert(kArgs, topics);
        break;
    case Shape::single:
        frame.insert(subscribe ? kSub : kUnsub, topics.value(0));
        break;
    }
    return frame;
}

QList<QVariantMap> SocketTopicRouter::framesOf(Shape shape, bool subscribe, const QVariantMap &rest,
                                               const QVariantList &topics) const
{
    QList<QVariantMap> frames;
    const qsizetype chunk = shape == Shape::single
                                ? 1
                                : (m_limits.topicsPerFrame > 0 ? m_limits.topicsPerFrame : topics.size());
    for (qsizetype at = 0; at < topics.size(); at += chunk)
        frames.append(frameOf(shape, subscribe, rest, topics.mid(at, chunk)));
    return frames;
}

bool SocketTopicRouter::fits(const Connection &connection, int chars) const
{
    if (m_limits.topicsPerConnection > 0 && connection.topics.size() >= m_limits.topicsPerConnection)
        return false;
    if (m_limits.topicCharsPerConnection > 0 && !connection.topics.isEmpty()
        && connection.chars + chars > m_limits.topicCharsPerConnection)
        return false;
    return true;
}

int SocketTopicRouter::place(const QString &key, const QVariant &topic)
{
    if (const auto owner = m_owner.constFind(key); owner != m_owner.constEnd())
        return *owner;
    const int chars = static_cast<int>(key.size());
    int target = 0;
    while (target < m_connections.size() && !fits(m_connections.at(target), chars))
        ++target;
    if (target == m_connections.size())
        m_connections.append(Connection{});
    Connection &connection = m_connections[target];
    connection.topics.append({key, topic});
    connection.chars += chars;
    m_owner.insert(key, target);
    return target;
}

std::optional<QList<SocketTopicRouter::Part>> SocketTopicRouter::route(const QVariant &message)
{
    if (message.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    const std::optional<Parsed> parsed = parse(message.toMap());
    if (!parsed)
        return std::nullopt;
    // Topics by connection, in the order the connections first appear.
    QList<int> order;
    QHash<int, QVariantList> byConnection;
    for (const QVariant &topic : parsed->topics) {
        const QString key = keyOf(topic);
        int connection = 0;
        if (parsed->subscribe) {
            connection = place(key, topic);
            Connection &holder = m_connections[connection];
            holder.shape = parsed->shape;
            holder.subscribeTemplate = parsed->rest;
        } else if (const auto owner = m_owner.constFind(key); owner != m_owner.constEnd()) {
            connection = *owner;
            m_owner.remove(key);
            Connection &holder = m_connections[connection];
            const auto held = std::find_if(holder.topics.begin(), holder.topics.end(),
                                           [&key](const Held &entry) { return entry.key == key; });
            if (held != holder.topics.end()) {
                holder.chars -= static_cast<int>(key.size());
                holder.topics.erase(held);
            }
        }
        if (!byConnection.contains(connection))
            order.append(connection);
        byConnection[connection].append(topic);
    }
    QList<Part> parts;
    for (int connection : std::as_const(order))
        for (const QVariantMap &frame :
             framesOf(parsed->shape, parsed->subscribe, parsed->rest, byConnection.value(connection)))
            parts.append({connection, frame});
    return parts;
}

void SocketTopicRouter::reset(int connection)
{
    if (connection < 0 || connection >= m_connections.size())
        return;
    Connection &holder = m_connections[connection];
    for (const Held &held : std::as_const(holder.topics))
        m_owner.remove(held.key);
    holder.topics.clear();
    holder.chars = 0;
}

QList<QVariantMap> SocketTopicRouter::replay(int connection) const
{
    if (connection < 0 || connection >= m_connections.size())
        return {};
    const Connection &holder = m_connections.at(connection);
    QVariantList topics;
    for (const Held &held : holder.topics)
        topics.append(held.topic);
    return framesOf(holder.shape, true, holder.subscribeTemplate, topics);
}

int SocketTopicRouter::topicCount(int connection) const
{
    return connection >= 0 && connection < m_connections.size()
               ? static_cast<int>(m_connections.at(connection).topics.size())
               : 0;
}
