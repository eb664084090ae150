#include "ui/windowing/app_window_command_bus.h"

void AppWindowCommandBus::dispatch(const AppWindowCommand &command)
{
    if (m_open)
        m_commands.publish(command);
}

Subscription AppWindowCommandBus::listen(std::function<void(const AppWindowCommand &)> listener) const
{
    return m_commands.listen(std::move(listener));
}
