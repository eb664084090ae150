#include "ui/windowing/market_window_openers.h"

#include "core/i18n/translation.h"
#include "core/net/trade_platform.h"
#include "framework/app_error.h"
#include "framework/service_locator.h"
#include "ui/windowing/app_window_manager_service.h"
#include "ui/windowing/app_window_open_request.h"
#include "ui/windowing/app_window_scene_scope.h"

namespace MarketWindowOpeners {

namespace {

std::optional<QString> blankAsNone(const std::optional<QString> &text)
{
    if (!text || text->trimmed().isEmpty())
        return std::nullopt;
    return text->trimmed();
}

std::optional<QString> sceneWindowId(const QWidget *context)
{
    if (!context)
        return std::nullopt;
    if (const auto entry = AppWindowSceneScope::maybeOf(context))
        return entry->id();
    return std::nullopt;
}

AppWindowManagerService &windowManager(const char *missingKey)
{
    auto *manager = ServiceLocator::instance().find<AppWindowManagerService>();
    if (!manager)
        throw AppError(i18n(QString::fromLatin1(missingKey)));
    return *manager;
}

} // namespace

QCoro::Task<QString> openChartWindow(ChartWindowOpenArgs args, std::optional<QString> parentWindowId)
{
    AppWindowManagerService &manager = windowManager("chart_window_manager_not_registered");
    const QString symbol = args.symbol.trimmed().toUpper();
    const QString prefix = args.prefix.trimmed().toUpper();
    const QString suffix = args.suffix.trimmed().toUpper();
    const QString type = args.type.trimmed();
    const QString trimmedInterval = args.interval.trimmed();
    const QString interval = trimmedInterval.isEmpty() ? QStringLiteral("15m") : trimmedInterval;
    if (symbol.isEmpty() || prefix.isEmpty() || suffix.isEmpty() || type.isEmpty())
        throw AppError(i18n(QStringLiteral("chart_window_required_fields")));
    const std::optional<QString> mode = blankAsNone(args.mode);

    AppWindowOpenRequest::Options options;
    options.arguments = WindowArguments{{QStringLiteral("symbol"), symbol},
                                        {QStringLiteral("prefix"), prefix},
                                        {QStringLiteral("suffix"), suffix},
                                        {QStringLiteral("type"), type},
                                        {QStringLiteral("mode"), mode ? QVariant(*mode) : QVariant()},
                                        {QStringLiteral("interval"), interval}};
    if (args.initialIndicators)
        options.arguments.insert(QStringLiteral("initialIndicators"), QVariant::fromValue(*args.initialIndicators));
    options.parentWindowId = blankAsNone(parentWindowId);
    options.minSize = QSizeF(920, 620);
    options.preferredSize = QSizeF(1180, 760);
    options.chrome.showSystemTitleBar = false;
    options.chrome.backgroundColor = QColor::fromRgba(0xFF2E2E2E);
    const QString title = prefix + suffix + QStringLiteral(" · ") + TradePlatform::getIntervalName(interval);
    AppWindowOpenRequest request(AppWindowSceneType::Chart, title, std::move(options));
    auto opening = manager.openWindow(std::move(request));
    co_return co_await std::move(opening);
}

QCoro::Task<QString> openChartWindowFromContext(const QWidget *context, ChartWindowOpenArgs args)
{
    const std::optional<QString> parent = sceneWindowId(context).value_or(QStringLiteral("main_window"));
    auto opening = openChartWindow(std::move(args), parent);
    co_return co_await std::move(opening);
}

QCoro::Task<> openDepthWindow(QString symbol, QString type, std::optional<QString> mode,
                              std::optional<QString> parentWindowId)
{
    AppWindowManagerService &manager = windowManager("depth_window_manager_not_registered");
    const QString upperSymbol = symbol.trimmed().toUpper();
    const QString trimmedType = type.trimmed();
    // Spot books have no contract family.
    const std::optional<QString> trimmedMode = trimmedType == u"Spot" ? std::nullopt : blankAsNone(mode);
    if (upperSymbol.isEmpty() || trimmedType.isEmpty())
        throw AppError(i18n(QStringLiteral("symbol_type_required")));

    AppWindowOpenRequest::Options options;
    options.arguments = WindowArguments{{QStringLiteral("symbol"), upperSymbol},
                                        {QStringLiteral("type"), trimmedType},
                                        {QStringLiteral("mode"), trimmedMode ? QVariant(*trimmedMode) : QVariant()}};
    options.singletonKey = QStringLiteral("depth_") + upperSymbol + QStringLiteral("_") + trimmedType
                           + (trimmedMode ? QStringLiteral("_") + *trimmedMode : QString());
    options.parentWindowId = blankAsNone(parentWindowId);
    options.minSize = QSizeF(490, 570);
    options.preferredSize = QSizeF(490, 570);
    options.containerType = AppWindowContainerType::ModalDialog;
    options.chrome.fixedSize = true;
    options.chrome.disableMaximizeButton = true;
    options.chrome.showSystemTitleBar = false;
    AppWindowOpenRequest request(AppWindowSceneType::Depth, i18n(QStringLiteral("trading_depth")), std::move(options));
    auto opening = manager.openWindow(std::move(request));
    co_await std::move(opening);
}

QCoro::Task<> showDepth(const QWidget *context, QString symbol, QString type, std::optional<QString> mode)
{
    auto opening = openDepthWindow(std::move(symbol), std::move(type), std::move(mode), sceneWindowId(context));
    co_await std::move(opening);
}

} // namespace MarketWindowOpeners
