#include "app/error_handlers.h"

#include "framework/app_error.h"
#include "tests/support/debug_capture.h"
#include "tests/support/task_runner.h"
#include "ui/shortcuts/command_service.h"

#include <gtest/gtest.h>

namespace {

std::exception_ptr socketError(const QString &message, const QString &address)
{
    return std::make_exception_ptr(SocketError(message, address));
}

TEST(ErrorHandlers, ClassifiesSocketErrors)
{
    using ErrorHandlers::isIgnorableSocketError;
    EXPECT_FALSE(isIgnorableSocketError(socketError(QStringLiteral("Connection refused"), QStringLiteral("10.0.0.5"))));
    EXPECT_TRUE(isIgnorableSocketError(socketError(QStringLiteral("Connection refused"), QStringLiteral("localhost"))));
    EXPECT_TRUE(isIgnorableSocketError(socketError(QStringLiteral("Connection refused"), QStringLiteral("127.0.0.1"))));
    EXPECT_TRUE(
        isIgnorableSocketError(socketError(QStringLiteral("Write to a Closed Socket"), QStringLiteral("1.2.3.4"))));
    EXPECT_TRUE(
        isIgnorableSocketError(std::make_exception_ptr(AppError(QStringLiteral("Reading From A CLOSED socket")))));
    // Only socket errors get the wider rules.
    EXPECT_FALSE(isIgnorableSocketError(std::make_exception_ptr(AppError(QStringLiteral("closed socket")))));
    EXPECT_FALSE(isIgnorableSocketError(std::make_exception_ptr(std::runtime_error("boom"))));
}

TEST(ErrorHandlers, PrintsWhatIsNotIgnorable)
{
    DebugCapture capture;
    EXPECT_FALSE(ErrorHandlers::handlePlatformError(std::make_exception_ptr(std::runtime_error("boom"))));
    EXPECT_TRUE(ErrorHandlers::handlePlatformError(
        socketError(QStringLiteral("Connection refused"), QStringLiteral("localhost"))));
    ErrorHandlers::handleScopeError(std::make_exception_ptr(std::runtime_error("init failed")));
    ErrorHandlers::handleScopeError(std::make_exception_ptr(AppError(QStringLiteral("reading from a closed socket"))));
    ASSERT_EQ(capture.lines().size(), 2);
    EXPECT_TRUE(capture.lines()[0].startsWith(QStringLiteral("[PlatformError] boom")));
    EXPECT_TRUE(capture.lines()[1].startsWith(QStringLiteral("Unhandled error: init failed")));
}

// Installed, the handlers report a failed command as a framework error that
// names it, and stay silent on the socket errors they ignore.
TEST(ErrorHandlers, ReportFailedCommandsOnceInstalled)
{
    ErrorHandlers::install();
    CommandService commands;
    auto failing = [](const QString &id, std::exception_ptr error) {
        CommandDefinition command;
        command.id = id;
        command.execute = [error](const CommandContext &) -> QCoro::Task<> {
            std::rethrow_exception(error);
            co_return;
        };
        return command;
    };
    commands.registerCommands({
        failing(QStringLiteral("x.boom"), std::make_exception_ptr(std::runtime_error("boom"))),
        failing(QStringLiteral("x.socket"),
                socketError(QStringLiteral("Connection refused"), QStringLiteral("127.0.0.1"))),
    });
    DebugCapture capture;
    EXPECT_FALSE(testing_support::runTask(commands.executeCommand(QStringLiteral("x.boom"), nullptr, {})));
    EXPECT_FALSE(testing_support::runTask(commands.executeCommand(QStringLiteral("x.socket"), nullptr, {})));
    CommandService::setFailureReporter({});
    UnhandledErrors::setHandler({});
    ASSERT_EQ(capture.lines().size(), 1);
    EXPECT_TRUE(capture.lines()[0].startsWith(QStringLiteral("[UiFrameworkError] boom")));
    EXPECT_TRUE(capture.lines()[0].contains(u"while executing command \"x.boom\""));
}

} // namespace
