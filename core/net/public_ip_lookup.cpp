#include "core/net/public_ip_lookup.h"

#include "core/net/endpoint_override_policy.h"
#include "core/net/http_service.h"
#include "framework/app_error.h"
#include "framework/debug_printer.h"

namespace {

QString &configuredUrl()
{
    static QString url = PublicIpLookup::defaultUrl;
    return url;
}

} // namespace

QString PublicIpLookup::url()
{
    return configuredUrl();
}

bool PublicIpLookup::setUrl(const QString &url)
{
    const QString trimmed = url.trimmed();
    if (trimmed.isEmpty()) {
        configuredUrl() = defaultUrl;
        return true;
    }
    if (!EndpointOverridePolicy::acceptsBase(trimmed, EndpointOverridePolicy::Kind::Http))
        return false;
    configuredUrl() = trimmed;
    return true;
}

QCoro::Task<QString> PublicIpLookup::fetch()
{
    auto *http = ServiceLocator::instance().find<HttpService>();
    if (!http)
        co_return QString();
    HttpRequestOptions options;
    options.query = {{QStringLiteral("format"), QStringLiteral("json")}};
    try {
        const HttpServiceResponse<QJsonObject> reply = co_await http->get<QJsonObject>(url(), std::move(options));
        if (!reply.data)
            co_return QString();
        const QJsonValue ip = reply.data->value(QStringLiteral("ip"));
        co_return ip.isString() ? ip.toString().trimmed() : QString();
    } catch (...) {
        debugPrint(QStringLiteral("[account][public-ip-failed] error=%1")
                       .arg(UnhandledErrors::describe(std::current_exception())));
        co_return QString();
    }
}
