#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QVariantMap>
#include <QWidget>

#include <functional>

// What a command is run with: the widget of the shortcut host that ran it and
// that host's arguments ("windowEntry" carries a secondary window's entry).
struct CommandContext {
    QPointer<QWidget> context;
    QVariantMap arguments;
};

// An action that a keyboard shortcut can trigger.
struct CommandDefinition {
    QString id;
    std::function<QCoro::Task<>(const CommandContext &)> execute;
    std::function<bool(const CommandContext &)> canExecute; // empty: always
    // False for commands that place, cancel or delete something: holding
    // their key down does not run them again.
    bool repeatable = true;
};
