#include "core/orders/contract/trade_platform_router.h"

#include "core/i18n/translation.h"
#include "core/net/trade_platform.h"
#include "core/orders/contract/trade_platform_service.h"
#include "core/storage/config_service.h"
#include "framework/app_error.h"
#include "framework/service_locator.h"

TradePlatformService &TradePlatformRouter::getService(const QString &platform)
{
    for (const QVariantMap &entry : TradePlatform::platformList()) {
        if (platform == entry.value(QStringLiteral("name")).toString())
            return ServiceLocator::instance().get<TradePlatformService>(platform);
    }
    throw AppError(i18n(QStringLiteral("unsupported_platform"), {{QStringLiteral("platform"), platform}}));
}

TradePlatformService &TradePlatformRouter::getDataSourceService()
{
    const QString dataSource = ConfigService::to().defaultDataSource.value();
    const QString normalized = TradePlatform::normalizePlatformName(dataSource);
    for (const QVariantMap &entry : TradePlatform::platformList()) {
        if (normalized == entry.value(QStringLiteral("name")).toString())
            return ServiceLocator::instance().get<TradePlatformService>(normalized);
    }
    throw AppError(
        i18n(QStringLiteral("trade_platform_service_unsupported"), {{QStringLiteral("platform"), dataSource}}));
}
