#include "framework/service_locator.h"
#include "ui/pages/home/widgets/market_price_rules.h"
#include "ui/shortcuts/command_bridge.h"
#include "ui/shortcuts/command_service.h"
#include "ui/shortcuts/shortcut_service.h"
#include "ui/shortcuts/window_shortcuts.h"

#include <QStringList>
#include <gtest/gtest.h>

// App binds what it defines to its own definitions, except the objects that
// every module seeing their definition has a copy of: a program linking App
// and App's own code and data reach the same one of those.

namespace {

// An inline variable: the text App copies into a list shares its data with the test's own.
TEST(SharedObjectsTest, AnInlineVariableIsOneObjectInTheProgramAndApp)
{
    const QStringList fromApp = MarketPriceRules::navList({});
    ASSERT_FALSE(fromApp.isEmpty());
    EXPECT_EQ(fromApp.constFirst().constData(), MarketPriceRules::kWatchlist.constData());
}

// An inline function's static local: the bridge the test installs its handler in is the one
// App's command table asks.
TEST(SharedObjectsTest, AppsCommandsReadTheBridgeTheProgramFills)
{
    auto &locator = ServiceLocator::instance();
    locator.reset();
    locator.put<CommandService>(std::make_unique<CommandService>());
    locator.put<ShortcutService>(std::make_unique<ShortcutService>());
    registerWindowShortcuts();
    const QString id = QStringLiteral("market_price.sort.price");
    const std::optional<CommandDefinition> command = locator.get<CommandService>().command(id);
    ASSERT_TRUE(command && command->canExecute);

    MarketPriceShortcutBridge::setHandlers({{id, []() -> QCoro::Task<> { co_return; }}});
    EXPECT_TRUE(command->canExecute({}));
    MarketPriceShortcutBridge::setHandlers({});
    EXPECT_FALSE(command->canExecute({}));
    locator.reset();
}

} // namespace
