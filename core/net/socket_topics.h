#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <optional>

// What one connection of a venue's stream may carry: how many topics, how
// long their names may be together, and how many one subscribe frame may
// name. 0 means no limit.
struct WsTopicLimits {
    int topicsPerConnection = 0;
    int topicCharsPerConnection = 0;
    int topicsPerFrame = 0;

    bool capsConnections() const { return topicsPerConnection > 0 || topicCharsPerConnection > 0; }
    bool operator==(const WsTopicLimits &) const = default;
};

// Spreads the topics of subscribe frames over as many connections of one
// stream as the venue's limits need: connection 0 is the stream's own, later
// ones are opened beside it. Reads the three frame shapes the venues speak:
// {"method":"SUBSCRIBE","params":[...]}, {"op":"subscribe","args":[...]} and
// {"sub": topic} (with their unsubscribe forms). A topic stays on the
// connection that took it until it is unsubscribed or that connection is
// reset; frames of other shapes go to connection 0 as they are.
class SocketTopicRouter {
public:
    struct Part {
        int connection = 0;
        QVariantMap frame;
    };

    explicit SocketTopicRouter(WsTopicLimits limits) : m_limits(limits) {}

    const WsTopicLimits &limits() const { return m_limits; }
    // The frames to send for one message, by connection, in order; none when
    // the message is no subscription frame.
    std::optional<QList<Part>> route(const QVariant &message);
    // The connection started again empty: its topics are forgotten.
    void reset(int connection);
    // Subscribe frames for every topic the connection holds (after it reconnected).
    QList<QVariantMap> replay(int connection) const;
    int connectionCount() const { return static_cast<int>(m_connections.size()); }
    int topicCount(int connection) const;

private:
    enum class Shape { params, args, single };
    struct Held {
        QString key;
        QVariant topic;
    };
    struct Connection {
        QList<Held> topics;
        int chars = 0;
        Shape shape = Shape::params;
        QVariantMap subscribeTemplate; // the last subscribe frame without its topics
    };
    struct Parsed {
        Shape shape = Shape::params;
        bool subscribe = true;
        QVariantList topics;
        QVariantMap rest;
    };

    static std::optional<Parsed> parse(const QVariantMap &frame);
    static QString keyOf(const QVariant &topic);
    static QVariantMap frameOf(Shape shape, bool subscribe, const QVariantMap &rest, const QVariantList &topics);
    QList<QVariantMap> framesOf(Shape shape, bool subscribe, const QVariantMap &rest, const QVariantList &topics) const;
    bool fits(const Connection &connection, int chars) const;
    int place(const QString &key, const QVariant &topic);

    WsTopicLimits m_limits;
    QList<Connection> m_connections{Connection{}};
    QHash<QString, int> m_owner; // topic key → connection
};
