#include "ui/shortcuts/command_bridge.h"

#include "framework/service_locator.h"
#include "ui/shortcuts/command_service.h"

void CommandBridge::setHandlers(QHash<QString, Handler> handlers)
{
    m_handlers = std::move(handlers);
    if (CommandService *service = ServiceLocator::instance().find<CommandService>())
        service->bumpChangeCounter();
}

QCoro::Task<> CommandBridge::execute(QString commandId) const
{
    const Handler handler = m_handlers.value(commandId);
    if (!handler)
        co_return;
    co_await handler();
}
