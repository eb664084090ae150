#include "common/shortcuts/command_service.h"

#include "common/framework/app_error.h"
#include "common/framework/debug_printer.h"
#include "error_handlers.h"

namespace {

// Hands a failed command to the UI framework's error reporting, naming it.
void reportFailure(std::exception_ptr error, const QString &id)
{
    if (ErrorHandlers::isIgnorableSocketError(error))
        return;
    const QString text = UnhandledErrors::describe(error) + QStringLiteral("\nwhile executing command \"%1\"").arg(id);
    ErrorHandlers::handleFrameworkError(std::make_exception_ptr(AppError(text)));
}

} // namespace

void CommandService::registerCommands(const QList<CommandDefinition> &commands)
{
    for (const CommandDefinition &command : commands) {
        if (!m_commands.contains(command.id))
            m_order.append(command.id);
        m_commands.insert(command.id, command);
    }
    bumpChangeCounter();
}

std::optional<CommandDefinition> CommandService::command(const QString &id) const
{
    const auto it = m_commands.constFind(id);
    return it == m_commands.constEnd() ? std::nullopt : std::optional<CommandDefinition>(*it);
}

QCoro::Task<bool> CommandService::executeCommand(QString id, QWidget *context, QVariantMap arguments)
{
    const auto definition = command(id);
    if (!definition) {
        debugPrint(QStringLiteral("Ignore unregistered command: ") + id);
        co_return false;
    }
    if (m_running.contains(id))
        co_return false;
    CommandContext commandContext{context, std::move(arguments)};
    if (definition->canExecute && !definition->canExecute(commandContext))
        co_return false;
    m_running.insert(id);
    const std::weak_ptr<bool> alive = m_alive;
    bool completed = false;
    std::exception_ptr failure;
    try {
        co_await definition->execute(commandContext);
        completed = true;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive.expired())
        m_running.remove(id);
    if (failure)
        reportFailure(failure, id);
    co_return completed;
}
