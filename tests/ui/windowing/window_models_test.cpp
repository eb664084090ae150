#include "tests/support/fake_clock.h"
#include "ui/windowing/app_window_entry.h"
#include "ui/windowing/app_window_open_request.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

TEST(WindowRequest, BlankTitlesFallBackToTheSceneTitle)
{
    struct Case {
        AppWindowSceneType scene;
        QString title;
        QString expected;
    };
    const QList<Case> cases = {
        {AppWindowSceneType::Settings, QString(), QStringLiteral("设置窗口")},
        {AppWindowSceneType::Depth, QStringLiteral("   "), QStringLiteral("深度窗口")},
        {AppWindowSceneType::CreateOrder, QStringLiteral("  Order "), QStringLiteral("Order")},
        {AppWindowSceneType::Market, QString(), QStringLiteral("市场窗口")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(AppWindowOpenRequest(c.scene, c.title).resolvedTitle(), c.expected) << c.title.toStdString();
}

TEST(WindowRequest, EveryRequestGetsItsOwnIdFromTheSceneAndTheMicroseconds)
{
    auto clock = std::make_shared<FakeClock>();
    const auto previous = Clock::install(clock);
    const AppWindowOpenRequest first(AppWindowSceneType::Chart, QString());
    const AppWindowOpenRequest second(AppWindowSceneType::Chart, QString());
    Clock::install(previous);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^chart_\\d{16}$")).match(first.id()).hasMatch())
        << first.id().toStdString();
    EXPECT_NE(first.id(), second.id());
    EXPECT_TRUE(AppWindowOpenRequest(AppWindowSceneType::CreateOrder, QString()).id().startsWith(u"create_order_"));
}

TEST(WindowEntry, ArgumentsAreACopyThatKeepsInsertionOrder)
{
    WindowArguments given{{QStringLiteral("symbol"), QStringLiteral("BTCUSDT")}, {QStringLiteral("mode"), 1}};
    const AppWindowEntry entry(given, AppWindowLifecycleState::Pending, AppWindowSceneType::Depth, QStringLiteral("d"),
                               QStringLiteral("depth_1"));
    given.insert(QStringLiteral("symbol"), QStringLiteral("ETHUSDT"));
    given.insert(QStringLiteral("extra"), true);
    EXPECT_EQ(entry.arguments().value(QStringLiteral("symbol")).toString(), QStringLiteral("BTCUSDT"));
    EXPECT_EQ(entry.arguments().keys(), (QStringList{QStringLiteral("symbol"), QStringLiteral("mode")}));
    // The entry hands out a read-only view: there is no way to change it.
    static_assert(std::is_const_v<std::remove_reference_t<decltype(entry.arguments())>>);
}

TEST(WindowEntry, CopyWithKeepsOrClearsTheViewAndCopiesTheArgumentsAgain)
{
    AppWindowEntry::Options options;
    options.viewId = 7;
    const AppWindowEntry entry(WindowArguments{{QStringLiteral("a"), 1}}, AppWindowLifecycleState::Attached,
                               AppWindowSceneType::Chart, QStringLiteral("c"), QStringLiteral("chart_1"), options);
    const AppWindowEntry detached = entry.copyWith(AppWindowLifecycleState::Detached);
    EXPECT_EQ(detached.viewId(), 7);
    EXPECT_EQ(detached.state(), AppWindowLifecycleState::Detached);
    EXPECT_NE(detached.argumentsIdentity(), entry.argumentsIdentity());
    EXPECT_EQ(detached.arguments(), entry.arguments());
    EXPECT_EQ(entry.copyWith(AppWindowLifecycleState::Pending, std::nullopt).viewId(), std::nullopt);
    EXPECT_EQ(entry.copyWith(AppWindowLifecycleState::Attached, 9).viewId(), 9);
    EXPECT_EQ(detached.createdAt(), entry.createdAt());
}

TEST(WindowEntry, OnlyAnAttachedPlaceholderMayGiveItsViewAway)
{
    const auto entry = [](AppWindowSceneType scene, AppWindowLifecycleState state) {
        return AppWindowEntry({}, state, scene, QString(), QStringLiteral("x"));
    };
    EXPECT_TRUE(entry(AppWindowSceneType::Placeholder, AppWindowLifecycleState::Attached).canReuseAsPlaceholder());
    EXPECT_FALSE(entry(AppWindowSceneType::Placeholder, AppWindowLifecycleState::Detached).canReuseAsPlaceholder());
    EXPECT_FALSE(entry(AppWindowSceneType::Chart, AppWindowLifecycleState::Attached).canReuseAsPlaceholder());
}

TEST(WindowChrome, EqualFieldsAreEqualWithEqualHashes)
{
    AppWindowChromeConfig a;
    a.fixedSize = true;
    a.backgroundColor = QColor::fromRgba(0xFF2E2E2E);
    AppWindowChromeConfig b = a;
    EXPECT_EQ(a, b);
    EXPECT_EQ(qHash(a), qHash(b));
    b.backgroundColor = QColor::fromRgba(0xFF2E2E2F);
    EXPECT_FALSE(a == b);
    b.backgroundColor.reset();
    EXPECT_FALSE(a == b);
    EXPECT_NE(qHash(a), qHash(b));
}

TEST(WindowArguments, IndentedJsonKeepsTheOrder)
{
    const WindowArguments arguments{{QStringLiteral("symbol"), QStringLiteral("BTCUSDT")},
                                    {QStringLiteral("autoStart"), true},
                                    {QStringLiteral("list"), QVariantList{1, 2}}};
    EXPECT_EQ(arguments.toIndentedJson(),
              QStringLiteral(
                  "{\n  \"symbol\": \"BTCUSDT\",\n  \"autoStart\": true,\n  \"list\": [\n    1,\n    2\n  ]\n}"));
}

} // namespace

#include "ui/windowing/window_debug_logger.h"

namespace {

TEST(WindowDebugLogger, OneLinePerEntryAndView)
{
    AppWindowEntry::Options options;
    options.viewId = 3;
    options.singletonKey = QStringLiteral("settings_window_singleton");
    options.containerType = AppWindowContainerType::ModalDialog;
    const AppWindowEntry entry({}, AppWindowLifecycleState::Attached, AppWindowSceneType::Settings, QString(),
                               QStringLiteral("settings_1"), options);
    EXPECT_EQ(WindowDebugLogger::describe(entry),
              QStringLiteral("settings_1 scene=settings state=attached view=3 container=modalDialog "
                             "singleton=settings_window_singleton"));
    EXPECT_EQ(WindowDebugLogger::describe(QList<PlatformView>{{0, QSize(2560, 1600)}, {3, QSize(1200, 1000)}}),
              QStringLiteral("[view 0 2560x1600; view 3 1200x1000]"));
}

} // namespace
