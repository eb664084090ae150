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
};
