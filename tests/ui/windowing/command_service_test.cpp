#include "framework/app_error.h"
#include "framework/completion_event.h"
#include "framework/service_locator.h"
#include "tests/support/debug_capture.h"
#include "tests/support/task_runner.h"
#include "ui/shortcuts/command_bridge.h"
#include "ui/shortcuts/command_service.h"

#include <gtest/gtest.h>

using testing_support::runTask;

namespace {

CommandDefinition command(const QString &id, std::function<QCoro::Task<>(const CommandContext &)> execute,
                          std::function<bool(const CommandContext &)> canExecute = {})
{
    return CommandDefinition{id, std::move(execute), std::move(canExecute)};
}

QCoro::Task<> nothing(const CommandContext &)
{
    co_return;
}

class CommandServiceTest : public ::testing::Test {
protected:
    void SetUp() override { ServiceLocator::instance().reset(); }
    void TearDown() override { ServiceLocator::instance().reset(); }
    CommandService service;
};

TEST_F(CommandServiceTest, UnregisteredCommandAnswersFalseWithOneDebugLine)
{
    DebugCapture capture;
    EXPECT_FALSE(runTask(service.executeCommand(QStringLiteral("chart.nope"), nullptr, {})));
    EXPECT_EQ(capture.lines(), QStringList{QStringLiteral("Ignore unregistered command: chart.nope")});
}

TEST_F(CommandServiceTest, CanExecuteDecidesAndTheContextCarriesTheArguments)
{
    QVariantMap seen;
    int runs = 0;
    service.registerCommands({
        command("a.never", nothing, [](const CommandContext &) { return false; }),
        command("a.always",
                [&](const CommandContext &context) -> QCoro::Task<> {
                    ++runs;
                    seen = context.arguments;
                    co_return;
                }),
    });
    EXPECT_FALSE(runTask(service.executeCommand(QStringLiteral("a.never"), nullptr, {})));
    EXPECT_TRUE(runTask(service.executeCommand(QStringLiteral("a.always"), nullptr, {{"k", 1}})));
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(seen.value("k"), 1);
}

TEST_F(CommandServiceTest, FailuresBeforeAndAfterTheFirstWaitAnswerFalseAndAreReportedOnce)
{
    DebugCapture capture;
    CompletionEvent gate;
    service.registerCommands({
        command("x.sync",
                [](const CommandContext &) -> QCoro::Task<> {
                    throw AppError(QStringLiteral("boom"));
                    co_return;
                }),
        command("x.async",
                [&gate](const CommandContext &) -> QCoro::Task<> {
                    co_await gate;
                    throw AppError(QStringLiteral("late boom"));
                }),
    });
    EXPECT_FALSE(runTask(service.executeCommand(QStringLiteral("x.sync"), nullptr, {})));
    auto pending = service.executeCommand(QStringLiteral("x.async"), nullptr, {});
    gate.complete();
    EXPECT_FALSE(runTask(std::move(pending)));
    QStringList reports;
    for (const QString &line : capture.lines())
        if (line.contains(u"while executing command"))
            reports << line;
    ASSERT_EQ(reports.size(), 2);
    EXPECT_TRUE(reports[0].contains(u"boom"));
    EXPECT_TRUE(reports[0].contains(u"while executing command \"x.sync\""));
    EXPECT_TRUE(reports[1].contains(u"while executing command \"x.async\""));
}

TEST_F(CommandServiceTest, ACommandStillRunningIsNotStartedAgain)
{
    CompletionEvent gate;
    int runs = 0;
    service.registerCommands({command("chart.refresh", [&](const CommandContext &) -> QCoro::Task<> {
        ++runs;
        co_await gate;
    })});
    auto first = service.executeCommand(QStringLiteral("chart.refresh"), nullptr, {});
    EXPECT_FALSE(runTask(service.executeCommand(QStringLiteral("chart.refresh"), nullptr, {})));
    gate.complete();
    EXPECT_TRUE(runTask(std::move(first)));
    EXPECT_EQ(runs, 1);
}

TEST_F(CommandServiceTest, RegisteringTwiceKeepsTheLaterDefinitionInItsPlace)
{
    int which = 0;
    service.registerCommands({
        command("b.one",
                [&](const CommandContext &) -> QCoro::Task<> {
                    which = 1;
                    co_return;
                }),
        command("b.two", nothing),
        command("b.one",
                [&](const CommandContext &) -> QCoro::Task<> {
                    which = 2;
                    co_return;
                }),
    });
    EXPECT_EQ(service.changeCounter.value(), 1);
    EXPECT_EQ(service.commandIds(), (QStringList{"b.one", "b.two"}));
    runTask(service.executeCommand(QStringLiteral("b.one"), nullptr, {}));
    EXPECT_EQ(which, 2);
}

TEST_F(CommandServiceTest, BridgeHandlersAreReplacedWhole)
{
    auto &registered = ServiceLocator::instance().put<CommandService>(std::make_unique<CommandService>());
    int ran = 0;
    const QString id = QStringLiteral("my_blueprint.export");
    registered.registerCommands(
        {CommandDefinition{id, [id](const CommandContext &) { return MyBlueprintShortcutBridge::execute(id); },
                           [id](const CommandContext &) { return MyBlueprintShortcutBridge::canExecute(id); }}});
    const int before = registered.changeCounter.value();
    MyBlueprintShortcutBridge::setHandlers({{id, [&ran]() -> QCoro::Task<> {
                                                 ++ran;
                                                 co_return;
                                             }}});
    EXPECT_EQ(registered.changeCounter.value(), before + 1);
    EXPECT_TRUE(runTask(registered.executeCommand(id, nullptr, {})));
    MyBlueprintShortcutBridge::setHandlers(
        {{QStringLiteral("my_blueprint.create"), []() -> QCoro::Task<> { co_return; }}});
    EXPECT_FALSE(runTask(registered.executeCommand(id, nullptr, {})));
    EXPECT_EQ(ran, 1);
    MyBlueprintShortcutBridge::setHandlers({});
}

} // namespace
