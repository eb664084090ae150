#pragma once

#include "core/market/web_socket_stream_service.h"
#include "core/net/http_service.h"
#include "core/shell/home_presentation_bridge_service.h"
#include "core/storage/app_data_directory.h"
#include "core/storage/config_service.h"
#include "exchanges/binance/binance_service.h"
#include "framework/service_locator.h"
#include "tests/core/net/network_test_support.h"

#include <QString>

// The services a home tile's candles pass through on their way from Binance's
// spot socket, registered as the application registers them: the settings
// (spot mode) in `folder`, the HTTP client, the Binance service, the home
// bridge and the stream service.
struct BinanceSpotStreams {
    HomePresentationBridgeService &bridge;
    WebSocketStreamService &streams;

    static BinanceSpotStreams install(const QString &folder)
    {
        auto &locator = ServiceLocator::instance();
        auto &config = locator.put<ConfigService>(std::make_unique<ConfigService>(AppDataDirectory(folder, folder)));
        config.marketMode.set(QStringLiteral("Spot"));
        locator.put<HttpService>(
            std::make_unique<HttpService>(network_test::resolverFor(std::make_shared<network_test::ProxyInputs>())));
        locator.remove<TradePlatformService>(QStringLiteral("Binance"), true);
        auto &binance = locator.put<BinanceService>(std::make_unique<BinanceService>());
        locator.putAlias<TradePlatformService>(binance, {.tag = BinanceService::platformName()});
        auto &bridge = HomePresentationBridgeService::install();
        auto &streams = locator.put<WebSocketStreamService>(std::make_unique<WebSocketStreamService>());
        return {bridge, streams};
    }
};
