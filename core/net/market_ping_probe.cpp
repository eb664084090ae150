#include "core/net/market_ping_probe.h"

#include "core/net/gzip_codec.h"

#include <QHash>
#include <QJsonDocument>
#include <QMutex>
#include <QMutexLocker>

namespace {

struct Probes {
    QMutex mutex;
    QHash<QString, MarketPingProbe> byName;
};

Probes &probes()
{
    static Probes instance;
    return instance;
}

QString keyOf(const QString &name)
{
    return name.trimmed().toLower();
}

} // namespace

void MarketPingProbes::install(const QString &platform, MarketPingProbe probe)
{
    QMutexLocker lock(&probes().mutex);
    probes().byName.insert(keyOf(platform), std::move(probe));
}

std::optional<MarketPingProbe> MarketPingProbes::of(const QString &dataSource)
{
    QMutexLocker lock(&probes().mutex);
    const auto found = probes().byName.constFind(keyOf(dataSource));
    if (found == probes().byName.constEnd())
        return std::nullopt;
    return *found;
}

std::optional<QJsonObject> MarketPingProbes::jsonOf(const WsEvent &frame)
{
    QByteArray bytes = frame.kind == WsEvent::Kind::text ? frame.text.toUtf8() : frame.data;
    if (frame.kind == WsEvent::Kind::binary) {
        if (std::optional<QByteArray> inflated = GzipCodec::decompress(bytes))
            bytes = *inflated;
    }
    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    if (!document.isObject())
        return std::nullopt;
    return document.object();
}

QString MarketPingProbes::jsonText(const QJsonValue &value)
{
    return value.isString() ? value.toString() : value.toVariant().toString();
}
