#include "core/net/endpoint_override_policy.h"

#include <QHostAddress>
#include <QUrl>

namespace {

bool isLoopbackHost(const QString &host)
{
    if (host.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

} // namespace

bool EndpointOverridePolicy::accepts(const QString &url, Kind kind)
{
    const QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid() || parsed.host().isEmpty() || !parsed.userInfo().isEmpty())
        return false;
    const QString scheme = parsed.scheme().toLower();
    const bool webSocket = kind == Kind::WebSocket;
    if (scheme == (webSocket ? QLatin1String("wss") : QLatin1String("https")))
        return true;
    if (scheme == (webSocket ? QLatin1String("ws") : QLatin1String("http")))
        return isLoopbackHost(parsed.host());
    return false;
}

bool EndpointOverridePolicy::acceptsBase(const QString &url, Kind kind)
{
    const QUrl parsed(url, QUrl::StrictMode);
    return accepts(url, kind) && !parsed.hasQuery() && !parsed.hasFragment();
}
