#include "ui/shortcuts/command_service.h"

#include "framework/app_error.h"
#include "framework/debug_printer.h"

namespace {

CommandService::FailureReporter &failureReporter()
{
    static CommandService::FailureReporter reporter;
    return reporter;
}

// Hands a failed command to the installed error reporting, else prints it.
void reportFailure(std::exception_ptr error, const QString &id)
{
    if (const CommandService::FailureReporter &reporter = failureReporter())
        reporter(error, id);
    else
        debugPrint(CommandService::describeFailure(error, id));
}

} // namespace

void CommandService::setFailureReporter(FailureReporter reporter)
{
    failureReporter() = std::move(reporter);
}

QString CommandService::describeFailure(std::exception_ptr error, const QString &commandId)
{
    return UnhandledErrors::describe(error) + QStringLiteral("\nwhile executing command \"%1\"").arg(commandId);
}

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
