#include "core/i18n/translation.h"
#include "framework/service_locator.h"
#include "ui/shortcuts/command_service.h"
#include "ui/shortcuts/shortcut_hint_service.h"
#include "ui/shortcuts/shortcut_service.h"
#include "ui/shortcuts/window_shortcuts.h"

#include <gtest/gtest.h>

namespace {

QString labelOf(const ShortcutIntentMap &map, const QString &commandId)
{
    for (const auto &[activator, intent] : map)
        if (intent.commandId == commandId)
            return ShortcutActivators::format(activator);
    return QString();
}

QString commandFor(const ShortcutIntentMap &map, const QString &label)
{
    for (const auto &[activator, intent] : map)
        if (ShortcutActivators::format(activator) == label)
            return intent.commandId;
    return QString();
}

class ShortcutServiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ServiceLocator::instance().reset();
        ServiceLocator::instance().put<CommandService>(std::make_unique<CommandService>());
        ServiceLocator::instance().put<ShortcutService>(std::make_unique<ShortcutService>());
        registerWindowShortcuts();
    }
    void TearDown() override { ServiceLocator::instance().reset(); }
    ShortcutService &shortcuts() { return ShortcutService::to(); }
};

TEST_F(ShortcutServiceTest, TheTableRegistersFiftyNineCommandsAndShortcuts)
{
    EXPECT_EQ(CommandService::to().commandIds().size(), 59);
    EXPECT_EQ(shortcuts().definitions().size(), 59);
    EXPECT_EQ(CommandService::to().changeCounter.value(), 1);
    EXPECT_EQ(shortcuts().changeCounter.value(), 1);
    for (const ShortcutDefinition &definition : shortcuts().definitions())
        EXPECT_EQ(definition.id, definition.commandId + QStringLiteral(".shortcut"));
    EXPECT_TRUE(shortcuts().isShortcutEnabled(QStringLiteral("chart.settings.shortcut")));
    EXPECT_FALSE(shortcuts().isShortcutEnabled(QStringLiteral("chart.settings")));
}

TEST_F(ShortcutServiceTest, MacLabelsOfTheTable)
{
    const QList<std::pair<const char *, const char *>> cases = {
        {"order.create", "⌘N"},
        {"chart.blueprint.mount", "⇧⌘B"},
        {"chart.zoom_in", "⌘="},
        {"chart.zoom_out", "⌘-"},
        {"chart.pointer.mouse", "⌘1"},
        {"chart.settings", "⌘,"},
        {"chart.arrange.grid", "⌥⌘G"},
        {"resource.delete", "Delete"},
        {"resource.blueprint_mount.toggle", "⌘Enter"},
        {"blueprint.toolbar.backtest.toggle", "⌥⌘Enter"},
        {"blueprint.toolbar.zoom_reset", "⌥⌘0"},
    };
    for (const auto &[command, label] : cases)
        EXPECT_EQ(shortcuts().shortcutLabelForCommand(QString::fromLatin1(command), {}, AppShortcutPlatform::Macos),
                  QString::fromUtf8(label))
            << command;
}

// Menus and tooltips name the keys bound where the terminal runs: on Linux
// Control stands in for Command and no ⌘ glyph is shown.
TEST_F(ShortcutServiceTest, LinuxLabelsNameTheKeysBoundThere)
{
    const QList<std::pair<const char *, const char *>> cases = {
        {"order.create", "Ctrl+N"},    {"chart.blueprint.mount", "Ctrl+Shift+B"},
        {"chart.refresh", "Ctrl+R"},   {"chart.arrange.grid", "Ctrl+Alt+G"},
        {"resource.delete", "Delete"}, {"blueprint.toolbar.backtest.toggle", "Ctrl+Alt+Enter"},
    };
    for (const auto &[command, label] : cases)
        EXPECT_EQ(shortcuts().shortcutLabelForCommand(QString::fromLatin1(command), {}, AppShortcutPlatform::Linux),
                  QString::fromUtf8(label))
            << command;
#if !defined(Q_OS_MACOS)
    EXPECT_FALSE(ShortcutHintService::commandLabel(QStringLiteral("chart.refresh"))->contains(QChar(0x2318)));
#endif
}

TEST_F(ShortcutServiceTest, ChartHostBindsGlobalAndChartShortcutsOnly)
{
    const ShortcutIntentMap macChart = shortcuts().buildIntentMap({ShortcutScope::global(), ShortcutScope::chart()},
                                                                  AppShortcutPlatform::Macos);
    EXPECT_EQ(macChart.size(), 21);
    EXPECT_EQ(commandFor(macChart, QStringLiteral("⌘N")), QStringLiteral("order.create"));
    EXPECT_EQ(commandFor(macChart, QStringLiteral("⌘D")), QStringLiteral("chart.depth.open"));
    EXPECT_EQ(commandFor(macChart, QStringLiteral("⌘S")), QStringLiteral("chart.image.save"));
    EXPECT_EQ(commandFor(macChart, QStringLiteral("Delete")), QString());

    // On Linux the Control key stands in for Command.
    const ShortcutIntentMap linuxChart = shortcuts().buildIntentMap({ShortcutScope::global(), ShortcutScope::chart()},
                                                                    AppShortcutPlatform::Linux);
    EXPECT_EQ(labelOf(linuxChart, QStringLiteral("chart.settings")), QStringLiteral("⌃,"));
    EXPECT_EQ(labelOf(linuxChart, QStringLiteral("chart.arrange.column")), QStringLiteral("⌃⌥C"));

    const ShortcutIntentMap page = shortcuts().buildIntentMap({ShortcutScope::global(), ShortcutScope::page()},
                                                              AppShortcutPlatform::Macos);
    EXPECT_EQ(commandFor(page, QStringLiteral("⌘D")), QStringLiteral("futures.position.depth.open"));
    const ShortcutIntentMap quotes = shortcuts().buildIntentMap({ShortcutScope::global(), ShortcutScope::marketPrice()},
                                                                AppShortcutPlatform::Macos);
    EXPECT_EQ(commandFor(quotes, QStringLiteral("⌘D")), QStringLiteral("market_price.depth.open"));
}

TEST_F(ShortcutServiceTest, ScopedShortcutsBeatGlobalOnesAndLaterOnesWinAmongEquals)
{
    ShortcutService service;
    const auto define = [](const char *id, Qt::Key key, ShortcutScope scope) {
        return ShortcutDefinition::primary(QString::fromLatin1(id) + ".shortcut", QString::fromLatin1(id), key, {},
                                           scope);
    };
    service.registerShortcuts({define("scoped.first", Qt::Key_K, ShortcutScope::chart()),
                               define("global.later", Qt::Key_K, ShortcutScope::global()),
                               define("page.one", Qt::Key_J, ShortcutScope::page()),
                               define("chart.two", Qt::Key_J, ShortcutScope::chart())});
    const ShortcutIntentMap map = service.buildIntentMap({ShortcutScope::global(), ShortcutScope::chart(),
                                                          ShortcutScope::page()},
                                                         AppShortcutPlatform::Macos);
    EXPECT_EQ(commandFor(map, QStringLiteral("⌘K")), QStringLiteral("scoped.first"));
    EXPECT_EQ(commandFor(map, QStringLiteral("⌘J")), QStringLiteral("chart.two"));
    EXPECT_EQ(map.size(), 2);
}

TEST_F(ShortcutServiceTest, DisabledOrPlatformlessDefinitionsAreLeftOut)
{
    ShortcutService service;
    ShortcutDefinition off = ShortcutDefinition::primary("off.shortcut", "off", Qt::Key_Q);
    off.enabled = false;
    ShortcutDefinition windowsOnly;
    windowsOnly.id = "win.shortcut";
    windowsOnly.commandId = "win";
    windowsOnly.activators.insert(AppShortcutPlatform::Windows, SingleActivator{Qt::Key_W, true});
    service.registerShortcuts({off, windowsOnly});
    EXPECT_TRUE(service.buildIntentMap({ShortcutScope::global()}, AppShortcutPlatform::Macos).isEmpty());
    EXPECT_FALSE(service.shortcutLabelForCommand("off"));
    EXPECT_FALSE(service.shortcutLabelForCommand("win"));
}

TEST(ShortcutLabels, FormatsActivatorsAndKeys)
{
    const QList<std::pair<ShortcutActivator, const char *>> cases = {
        {SingleActivator{Qt::Key_B, false, true, true, true}, "⌥⇧⌘B"},
        {SingleActivator{Qt::Key_B, true, false, false, false}, "⌃B"},
        {SingleActivator{Qt::Key_Delete}, "Delete"},
        {SingleActivator{Qt::Key_Equal, false, false, false, true}, "⌘="},
        {SingleActivator{Qt::Key_1, false, false, false, true}, "⌘1"},
        {SingleActivator{Qt::Key_Escape}, "Esc"},
        {SingleActivator{Qt::Key_Left}, "←"},
        {SingleActivator{Qt::Key_Space, false, false, true}, "⇧Space"},
        {LogicalKeySet{{Qt::Key_Meta, Qt::Key_Shift, Qt::Key_K}}, "⇧⌘K"},
    };
    for (const auto &[activator, label] : cases)
        EXPECT_EQ(ShortcutService::formatActivator(activator), QString::fromUtf8(label));
}

TEST(ShortcutHints, NothingBeforeTheServiceAndTheKeyWithoutALabel)
{
    Translation::ensureRegistered();
    ServiceLocator::instance().reset();
    EXPECT_FALSE(ShortcutHintService::commandLabel(QStringLiteral("order.create")));
    EXPECT_EQ(ShortcutHintService::commandTooltip(QStringLiteral("refresh"), QStringLiteral("chart.refresh")),
              QStringLiteral("refresh"));
    ServiceLocator::instance().put<ShortcutService>(std::make_unique<ShortcutService>());
    ServiceLocator::instance().put<CommandService>(std::make_unique<CommandService>());
    registerWindowShortcuts();
    // The keys as named where the terminal runs.
    const bool mac = currentShortcutPlatform() == AppShortcutPlatform::Macos;
    EXPECT_EQ(ShortcutHintService::commandTooltip(QStringLiteral("refresh"), QStringLiteral("chart.refresh")),
              mac ? QStringLiteral("Refresh (⌘R)") : QStringLiteral("Refresh (Ctrl+R)"));
    EXPECT_EQ(ShortcutHintService::commandTooltip(QStringLiteral("refresh"), QStringLiteral("chart.unknown")),
              QStringLiteral("refresh"));
    EXPECT_EQ(myBlueprintShortcutLabel(QStringLiteral("my_blueprint.delete")), QStringLiteral("Delete"));
    EXPECT_FALSE(marketPriceShortcutLabel(QStringLiteral("my_blueprint.delete")));
    EXPECT_EQ(futuresPositionShortcutLabel(QStringLiteral("futures.position.tp_sl")),
              mac ? QStringLiteral("⇧⌘S") : QStringLiteral("Ctrl+Shift+S"));
    EXPECT_EQ(resourceManagementShortcutLabel(QStringLiteral("resource.blueprint.export")),
              mac ? QStringLiteral("⇧⌘E") : QStringLiteral("Ctrl+Shift+E"));
    ServiceLocator::instance().reset();
}

} // namespace
