#include "core/net/vendor_endpoints.h"

#include "core/net/endpoint_override_policy.h"

namespace {

QString &configuredBaseUrl()
{
    static QString base = VendorEndpoints::defaultApiBaseUrl;
    return base;
}

} // namespace

QString VendorEndpoints::apiBaseUrl()
{
    return configuredBaseUrl();
}

bool VendorEndpoints::setApiBaseUrl(const QString &url)
{
    QString base = url.trimmed();
    if (base.isEmpty()) {
        configuredBaseUrl() = defaultApiBaseUrl;
        return true;
    }
    if (!EndpointOverridePolicy::acceptsBase(base, EndpointOverridePolicy::Kind::Http))
        return false;
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    configuredBaseUrl() = base;
    return true;
}

QString VendorEndpoints::exchangeInfoUrl()
{
    return apiBaseUrl() + exchangeInfoPath;
}

QString VendorEndpoints::updaterUrl()
{
    return apiBaseUrl() + updaterPath;
}

QString VendorEndpoints::feedbackUrl()
{
    return apiBaseUrl() + feedbackPath;
}
