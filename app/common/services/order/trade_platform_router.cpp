#include "common/services/order/trade_platform_router.h"

#include "common/framework/app_error.h"
#include "common/framework/service_locator.h"
#include "common/i18n/translation.h"
#include "common/services/order/trade_platform_service.h"

TradePlatformService &TradePlatformRouter::getService(const QString &platform)
{
    for (const char *name : {"Binance", "ByBit", "OKX", "Bitget", "HTX"}) {
        if (platform == QLatin1String(name))
            return ServiceLocator::instance().get<TradePlatformService>(platform);
    }
    throw AppError(i18n(QStringLiteral("unsupported_platform"), {{QStringLiteral("platform"), platform}}));
}
