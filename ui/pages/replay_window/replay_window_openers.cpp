#include "ui/pages/replay_window/replay_window_openers.h"

#include "core/i18n/translation.h"
#include "framework/app_error.h"
#include "framework/async.h"
#include "framework/clock.h"
#include "framework/service_locator.h"
#include "framework/service_sleeps.h"
#include "strategy/editor/blueprint_controller.h"
#include "ui/kit/window_body.h"
#include "ui/pages/chart_window/window_chart_style_bar.h"
#include "ui/pages/replay_window/backtest_controller.h"
#include "ui/pages/replay_window/backtest_page.h"
#include "ui/pages/replay_window/debug_controller.h"
#include "ui/pages/replay_window/debug_page.h"
#include "ui/windowing/app_window_manager_service.h"
#include "ui/windowing/app_window_open_request.h"
#include "ui/windowing/app_window_scene_factory.h"

#include <QLabel>
#include <QVBoxLayout>

namespace {

std::function<void()> closerOf(const QString &windowId)
{
    return [windowId] {
        if (auto *windows = ServiceLocator::instance().find<AppWindowManagerService>())
            runDetached(windows->closeWindow(windowId));
    };
}

struct Twin {
    AppWindowSceneType scene;
    const char *titleKey;
    const char *missingManagerKey;
    QSizeF minSize;
    QSizeF preferredSize;
};

QCoro::Task<> openReplayWindow(ReplayWindowArgs args, Twin twin)
{
    auto *manager = ServiceLocator::instance().find<AppWindowManagerService>();
    if (!manager)
        throw AppError(i18n(QLatin1String(twin.missingManagerKey)));
    // At most one window of each kind: the new one replaces the old.
    for (const AppWindowEntry &entry : manager->windows())
        if (entry.scene() == twin.scene)
            co_await manager->closeWindow(entry.id());
    AppWindowOpenRequest::Options options;
    options.arguments = WindowArguments{{QStringLiteral("blueprintId"), args.blueprintId},
                                        {QStringLiteral("blueprintName"), args.blueprintName},
                                        {QStringLiteral("symbol"), args.symbol},
                                        {QStringLiteral("marketType"), args.marketType},
                                        {QStringLiteral("contractMode"), args.contractMode},
                                        {QStringLiteral("interval"), args.interval},
                                        {QStringLiteral("startTimeMs"), args.startTimeMs},
                                        {QStringLiteral("endTimeMs"), args.endTimeMs},
                                        {QStringLiteral("initialCapital"), args.initialCapital},
                                        {QStringLiteral("margin"), args.margin},
                                        {QStringLiteral("leverage"), args.leverage},
                                        {QStringLiteral("autoStart"), true}};
    options.containerType = AppWindowContainerType::Regular;
    options.minSize = twin.minSize;
    options.preferredSize = twin.preferredSize;
    // The window draws its own title bar.
    options.chrome.fixedSize = false;
    options.chrome.disableMaximizeButton = false;
    options.chrome.showSystemTitleBar = false;
    options.chrome.darkWindowTitleBar = false;
    options.chrome.linuxUseDialogTypeHint = false;
    options.chrome.backgroundColor = QColor::fromRgba(0xFF2E2E2E);
    AppWindowOpenRequest request(twin.scene, i18n(QLatin1String(twin.titleKey)), options);
    co_await manager->openWindow(std::move(request));
}

double numberOr(const QVariant &value, double fallback)
{
    bool ok = false;
    const double number = value.toDouble(&ok);
    return value.isValid() && !value.isNull() && ok && (value.typeId() != QMetaType::QString) ? number : fallback;
}

bool replayWindowOpen(AppWindowManagerService &manager)
{
    for (const AppWindowEntry &entry : manager.windows())
        if (entry.scene() == AppWindowSceneType::Backtest || entry.scene() == AppWindowSceneType::Debug)
            return true;
    return false;
}

// A window's scene roots share one controller under its tag; the last root
// to go removes it.
template <class Controller>
Controller *acquireSharedController(QHash<QString, int> &counts, const QString &tag, const ReplayWindowArgs &args)
{
    auto &locator = ServiceLocator::instance();
    Controller *controller = locator.find<Controller>(tag);
    if (!controller)
        controller = &locator.put<Controller>(std::make_unique<Controller>(args), PutOptions{false, tag});
    counts[tag] += 1;
    if (args.autoStart)
        controller->requestAutoStart();
    return controller;
}

template <class Controller>
void releaseSharedController(QHash<QString, int> &counts, const QString &tag)
{
    const int next = counts.value(tag, 1) - 1;
    if (next > 0) {
        counts[tag] = next;
        return;
    }
    counts.remove(tag);
    ServiceLocator::instance().remove<Controller>(tag);
}

} // namespace

namespace ReplayWindowOpeners {

QCoro::Task<> openBacktestWindow(ReplayWindowArgs args)
{
    co_await openReplayWindow(std::move(args),
                              {AppWindowSceneType::Backtest, "backtest_result",
                               "backtest_window_manager_not_registered", QSizeF(980, 680), QSizeF(1360, 860)});
}

QCoro::Task<> openDebugWindow(ReplayWindowArgs args)
{
    co_await openReplayWindow(std::move(args),
                              {AppWindowSceneType::Debug, "blueprint_debug",
                               "blueprint_debug_window_manager_not_registered", QSizeF(1080, 700), QSizeF(1500, 920)});
}

ReplayWindowArgs fromRequest(const BacktestWindowRequest &request)
{
    ReplayWindowArgs args;
    args.blueprintId = request.blueprintId;
    args.blueprintName = request.blueprintName;
    args.symbol = request.symbol;
    args.marketType = request.marketType;
    args.contractMode = request.contractMode;
    args.interval = request.interval;
    args.startTimeMs = request.startTimeMs;
    args.endTimeMs = request.endTimeMs;
    args.initialCapital = request.initialCapital;
    args.margin = request.margin > 0 ? request.margin : request.initialCapital;
    args.leverage = request.leverage;
    args.autoStart = true;
    return args;
}

ReplayWindowArgs fromEntry(const AppWindowEntry &entry, bool backtest)
{
    const WindowArguments &arguments = entry.arguments();
    const auto text = [&](const char *key) { return arguments.value(QLatin1String(key)).toString().trimmed(); };
    ReplayWindowArgs args;
    args.blueprintId = text("blueprintId");
    args.blueprintName = text("blueprintName");
    args.symbol = text("symbol").toUpper();
    args.marketType = arguments.contains(QStringLiteral("marketType")) ? text("marketType") : QStringLiteral("futures");
    args.contractMode = text("contractMode");
    args.interval = arguments.contains(QStringLiteral("interval")) ? text("interval") : QStringLiteral("15m");
    args.startTimeMs = static_cast<qint64>(numberOr(arguments.value(QStringLiteral("startTimeMs")), 0));
    args.endTimeMs = static_cast<qint64>(numberOr(arguments.value(QStringLiteral("endTimeMs")), 0));
    args.initialCapital = numberOr(arguments.value(QStringLiteral("initialCapital")), 1000);
    const double marginFallback = backtest ? args.initialCapital : 1000.0;
    args.margin = numberOr(arguments.value(QStringLiteral("margin")), marginFallback);
    args.leverage = numberOr(arguments.value(QStringLiteral("leverage")), 10);
    const QVariant autoStart = arguments.value(QStringLiteral("autoStart"));
    args.autoStart = autoStart.typeId() == QMetaType::Bool && autoStart.toBool();
    return args;
}

void clearReplayStateWhenLastWindowClosed(const QString &blueprintId)
{
    runDetached([](QString id) -> QCoro::Task<> {
        if (auto *manager = ServiceLocator::instance().find<AppWindowManagerService>()) {
            bool clear = false;
            for (int attempt = 0; attempt < 8; ++attempt) {
                if (!co_await ServiceSleeps::sleep(std::chrono::milliseconds(60)))
                    co_return; // the services went, the replay state with them
                manager = ServiceLocator::instance().find<AppWindowManagerService>();
                if (manager && replayWindowOpen(*manager))
                    co_return;
                auto *driver = ServiceLocator::instance().find<BlueprintController>();
                if (driver && (driver->runs().backtestReplayRunning() || driver->runs().debugReplayRunning()))
                    continue;
                clear = true;
                break;
            }
            if (!clear)
                co_return;
        }
        // Only this window's blueprint: another editor tab keeps its state.
        if (auto *driver = ServiceLocator::instance().find<BlueprintController>())
            driver->runs().resetBacktestSession(id);
    }(blueprintId));
}

void registerSceneBuilders()
{
    auto *factory = ServiceLocator::instance().find<AppWindowSceneFactory>();
    if (!factory)
        return;
    factory->registerSceneBuilder([](QWidget *context, const AppWindowEntry &entry)
                                      -> QWidget * { return new BackTestStandalonePage(entry, context); },
                                  AppWindowSceneType::Backtest);
    factory->registerSceneBuilder([](QWidget *context, const AppWindowEntry &entry)
                                      -> QWidget * { return new BluePrintsDebugStandalonePage(entry, context); },
                                  AppWindowSceneType::Debug);
}

} // namespace ReplayWindowOpeners

QWidget *buildReplayInvalidArgumentsScreen(const QString &title, const QString &messageKey,
                                           std::function<void()> onClose, QWidget *parent)
{
    auto *screen = new QWidget(parent);
    screen->setObjectName(QStringLiteral("replayInvalidArguments"));
    auto *column = new QVBoxLayout(screen);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    WindowChartStyleBar::Options bar;
    bar.centerBuilder = [title](bool focused) -> QWidget * {
        auto *label = new QLabel(title);
        label->setObjectName(QStringLiteral("replayWindowTitle"));
        label->setStyleSheet(QStringLiteral("color:%1;font-size:13px;font-weight:600;")
                                 .arg(focused ? QStringLiteral("#FFFFFF") : QStringLiteral("#B2B2B2")));
        return label;
    };
    bar.onClose = std::move(onClose);
    column->addWidget(new WindowChartStyleBar(bar, screen));
    auto *message = new QLabel(Translation::text(messageKey), screen);
    message->setObjectName(QStringLiteral("invalidReplayWindowArguments"));
    message->setAlignment(Qt::AlignCenter);
    message->setStyleSheet(QStringLiteral("color:#8A8A8A;font-size:13px;"));
    WindowBody::Options body;
    body.color = QColor::fromRgba(0xFF262626);
    column->addWidget(new WindowBody(message, body), 1);
    return screen;
}

// ---- backtest scene root ----------------------------------------------------------------

QHash<QString, int> &BackTestStandalonePage::refCounts()
{
    static QHash<QString, int> counts;
    return counts;
}

BackTestStandalonePage::BackTestStandalonePage(const AppWindowEntry &entry, QWidget *parent)
    : QWidget(parent), m_tag(BackTestController::serviceTag(entry.id()))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    const ReplayWindowArgs args = ReplayWindowOpeners::fromEntry(entry, true);
    // The backtest window prepares its controller whatever the arguments.
    m_controller = acquireSharedController<BackTestController>(refCounts(), m_tag, args);
    const auto close = closerOf(entry.id());
    if (!args.isValid()) {
        layout->addWidget(buildReplayInvalidArgumentsScreen(entry.title(),
                                                            QStringLiteral("backtest_window_invalid_params"), close,
                                                            this));
        return;
    }
    m_page = new BackTestPage(m_controller, close, this);
    layout->addWidget(m_page);
}

BackTestStandalonePage::~BackTestStandalonePage()
{
    if (!m_controller)
        return;
    delete m_page;
    m_page = nullptr;
    releaseSharedController<BackTestController>(refCounts(), m_tag);
}

// ---- debug scene root ----------------------------------------------------------------------

QHash<QString, int> &BluePrintsDebugStandalonePage::refCounts()
{
    static QHash<QString, int> counts;
    return counts;
}

BluePrintsDebugStandalonePage::BluePrintsDebugStandalonePage(const AppWindowEntry &entry, QWidget *parent)
    : QWidget(parent), m_tag(BluePrintsDebugController::serviceTag(entry.id()))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    const ReplayWindowArgs args = ReplayWindowOpeners::fromEntry(entry, false);
    const auto close = closerOf(entry.id());
    if (!args.isValid()) {
        const QString title = entry.title().isEmpty() ? i18n(QStringLiteral("blueprint_debug")) : entry.title();
        layout->addWidget(buildReplayInvalidArgumentsScreen(title,
                                                            QStringLiteral("blueprint_debug_window_invalid_params"),
                                                            close, this));
        return;
    }
    m_controller = acquireSharedController<BluePrintsDebugController>(refCounts(), m_tag, args);
    m_page = new BluePrintsDebugPage(m_controller, close, this);
    layout->addWidget(m_page);
}

BluePrintsDebugStandalonePage::~BluePrintsDebugStandalonePage()
{
    if (!m_controller)
        return;
    delete m_page;
    m_page = nullptr;
    releaseSharedController<BluePrintsDebugController>(refCounts(), m_tag);
}
