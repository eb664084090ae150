#pragma once

#include <QString>

class TradePlatformService;

// Maps an exchange's display name to its registered exchange service.
class TradePlatformRouter {
public:
    TradePlatformRouter() = delete;

    // Exact, case-sensitive display names, as the platform table
    // (TradePlatform) spells them. Any other name throws AppError with the
    // translated "unsupported_platform"; a known name whose service is not
    // registered throws the locator's ServiceNotFoundError.
    static TradePlatformService &getService(const QString &platform);

    // The exchange service of the current market-data source
    // (ConfigService::defaultDataSource, in any spelling the table knows).
    // Throws AppError with the translated "trade_platform_service_unsupported"
    // for a data source that names no exchange, and the locator's
    // ServiceNotFoundError when that service is not registered.
    static TradePlatformService &getDataSourceService();
};
