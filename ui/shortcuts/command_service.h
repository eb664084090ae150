#pragma once

#include "framework/reactive.h"
#include "framework/service_locator.h"
#include "ui/shortcuts/command_definition.h"

#include <QHash>
#include <QSet>
#include <QStringList>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

// The one registry of commands of the process. A command still running is
// not started again until it completes.
class CommandService : public Service, public Locatable<CommandService> {
public:
    void registerCommands(const QList<CommandDefinition> &commands);
    std::optional<CommandDefinition> command(const QString &id) const;
    QStringList commandIds() const { return m_order; }
    bool isRunning(const QString &id) const { return m_running.contains(id); }

    // True when the command ran to completion.
    QCoro::Task<bool> executeCommand(QString id, QWidget *context, QVariantMap arguments);

    // Where failed commands are reported. The entry installs the process's
    // error handlers here (ErrorHandlers::install); until then a failure is
    // printed to the debug console.
    using FailureReporter = std::function<void(std::exception_ptr error, const QString &commandId)>;
    static void setFailureReporter(FailureReporter reporter);
    // The report of a failed command: the error, then which command it was.
    static QString describeFailure(std::exception_ptr error, const QString &commandId);

    // Raised by every registration and every change of a bridge's handlers.
    Rx<int> changeCounter{0};
    void bumpChangeCounter() { changeCounter.set(changeCounter.value() + 1); }

private:
    QStringList m_order;
    QHash<QString, CommandDefinition> m_commands;
    QSet<QString> m_running;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
