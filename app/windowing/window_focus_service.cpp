#include "windowing/window_focus_service.h"

#include "windowing/window_control_service.h"

QCoro::Task<> WindowFocusService::focusCurrentWindow()
{
    co_await WindowControlService::focusCurrentWindow();
}
