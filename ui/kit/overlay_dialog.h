#pragma once

#include <QCoroTask>
#include <QVariant>

#include <functional>
#include <optional>

class DialogRoute;
class QWidget;

struct OverlayDialogOptions {
    bool useRootNavigator = true;
    // Length of the fade in and out; none: 150 ms.
    std::optional<int> transitionMs;
};

// Shows a modal dialog over the window of `context`: a transparent barrier
// (nothing dims the window), the page from `builder` inside a default dialog
// action scope, and a fade. The result is the popped value (none when the
// dialog was dismissed without one); it arrives only after the dialog is gone.
// A null context is a programming error: the task fails with an AppError.
QCoro::Task<std::optional<QVariant>> showOverlayDialog(bool barrierDismissible,
                                                       std::function<QWidget *(DialogRoute *route)> builder,
                                                       QWidget *context, OverlayDialogOptions options = {});
