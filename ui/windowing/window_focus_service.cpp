#include "ui/windowing/window_focus_service.h"

#include "core/shell/window_control_service.h"

QCoro::Task<> WindowFocusService::focusCurrentWindow()
{
    co_await WindowControlService::focusCurrentWindow();
}
