#include "ui/kit/overlay_dialog.h"

#include "framework/app_error.h"
#include "framework/async_event.h"
#include "ui/kit/default_dialog_action_scope.h"
#include "ui/kit/dialog_route.h"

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

    // A route closed with its window speaks last from its destructor: a resume queued to the route itself
    // would be dropped with it, and this dialog's caller would wait for ever.
    std::optional<QVariant> result;
    AsyncEvent removed;
    const QMetaObject::Connection connection = QObject::connect(route, &DialogRoute::removed,
                                                                [&result, &removed](const QVariant &value,
                                                                                    bool hasValue) {
                                                                    if (hasValue)
                                                                        result = value;
                                                                    removed.set();
                                                                });
    co_await removed.wait();
    QObject::disconnect(connection);
    co_return result;
}
