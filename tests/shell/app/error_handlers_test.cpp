#include "error_handlers.h"

#include "common/framework/app_error.h"
#include "support/debug_capture.h"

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
    EXPECT_TRUE(isIgnorableSocketError(socketError(QStringLiteral("Write to a Closed Socket"), QStringLiteral("1.2.3.4"))));
    EXPECT_TRUE(isIgnorableSocketError(std::make_exception_ptr(AppError(QStringLiteral("Reading From A CLOSED socket")))));
    // Only socket errors get the wider rules.
    EXPECT_FALSE(isIgnorableSocketError(std::make_exception_ptr(AppError(QStringLiteral("closed socket")))));
    EXPECT_FALSE(isIgnorableSocketError(std::make_exception_ptr(std::runtime_error("boom"))));
}

TEST(ErrorHandlers, PrintsWhatIsNotIgnorable)
{
    DebugCapture capture;
    EXPECT_FALSE(ErrorHandlers::handlePlatformError(std::make_exception_ptr(std::runtime_error("boom"))));
    EXPECT_TRUE(ErrorHandlers::handlePlatformError(socketError(QStringLiteral("Connection refused"), QStringLiteral("localhost"))));
    ErrorHandlers::handleScopeError(std::make_exception_ptr(std::runtime_error("init failed")));
    ErrorHandlers::handleScopeError(std::make_exception_ptr(AppError(QStringLiteral("reading from a closed socket"))));
    ASSERT_EQ(capture.lines().size(), 2);
    EXPECT_TRUE(capture.lines()[0].startsWith(QStringLiteral("[PlatformError] boom")));
    EXPECT_TRUE(capture.lines()[1].startsWith(QStringLiteral("Unhandled error: init failed")));
}

} // namespace
