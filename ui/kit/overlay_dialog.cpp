#include "ui/kit/overlay_dialog.h"

#include "framework/app_error.h"
#include "ui/kit/default_dialog_action_scope.h"
#include "ui/kit/dialog_route.h"

#include <QCoroSignal>
#include <QWidget>

QCoro::Task<std::optional<QVariant>> showOverlayDialog(bool barrierDismissible,
                                                       std::function<QWidget *(DialogRoute *route)> builder,
                                                       QWidget *context, OverlayDialogOptions options)
{
    if (!context)
        throw AppError(QStringLiteral("showOverlayDialog needs a context inside a window"));
    QWidget *window = context->window();
    auto *route = new DialogRoute(window, barrierDismissible, options.transitionMs.value_or(150));
    auto *scope = new DefaultDialogActionScope(builder(route));
    route->setPage(scope);

    const auto [value, hasValue] = co_await qCoro(route, &DialogRoute::removed);
    if (!hasValue)
        co_return std::nullopt;
    co_return value;
}
