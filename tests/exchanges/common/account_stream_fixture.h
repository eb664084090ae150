#pragma once

#include "core/accounts/account_user_ws_service.h"
#include "core/i18n/translation.h"
#include "core/net/trade_platform.h"
#include "core/orders/service/order_service.h"
#include "tests/core/accounts/account_test_support.h"
#include "tests/exchanges/common/exchange_harness.h"

// An exchange's account streams on the loopback harness: the account fixture
// in English, with no address left redirected by another test. putStreams()
// adds the order service and the account streams as start-up does; a test
// closes the streams itself before its TearDown hands back to this one.
class AccountStreamFixture : public AccountFixture, public ExchangeLoopback {
protected:
    void SetUp() override
    {
        AccountFixture::SetUp();
        Translation::ensureRegistered();
        Translation::setCurrentLocale(QStringLiteral("en_US"));
        TradePlatform::clearEndpointOverrides();
    }
    void TearDown() override
    {
        TradePlatform::clearEndpointOverrides();
        AccountFixture::TearDown();
    }

    void putStreams()
    {
        auto &locator = ServiceLocator::instance();
        orders = &locator.put<OrderService>(std::make_unique<OrderService>());
        streams = &locator.put<AccountUserWsService>(std::make_unique<AccountUserWsService>());
        locator.putAlias<AccountStreamSync>(*streams);
    }

    OrderService *orders = nullptr;
    AccountUserWsService *streams = nullptr;
};
