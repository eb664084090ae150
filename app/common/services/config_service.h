#pragma once

#include "common/framework/reactive.h"
#include "common/framework/service_locator.h"

#include <QString>

// Application settings. Each setting is an observable value that screens and
// services watch.
class ConfigService : public Service, public Locatable<ConfigService> {
public:
    Rx<QString> appLocaleId{QStringLiteral("en_US")};
    Rx<QString> timeZoneId{QStringLiteral("Asia/Shanghai")};
    Rx<QString> timeFormatId{QStringLiteral("yyyy_mm_dd")};
    Rx<QString> marketMode{QStringLiteral("Futures")};
    Rx<QString> defaultDataSource{QStringLiteral("Binance")};
    Rx<bool> symbolListReady{false};
};
