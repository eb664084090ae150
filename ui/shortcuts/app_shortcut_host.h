#pragma once

#include "framework/reactive.h"
#include "ui/shortcuts/shortcut_scope.h"
#include "ui/shortcuts/shortcut_service.h"

#include <QObject>
#include <QPointer>
#include <QVariantMap>
#include <QWidget>

// Binds the shortcuts of its scopes over a widget (the host's content). A key
// press that nothing nearer the focus handled travels up through the
// enclosing widgets; the innermost host that binds the combination takes it
// and runs the command with its own widget and arguments. A bound key is
// consumed even when the command then declines to run.
//
// Held-down keys repeat a command, except commands that are not repeatable;
// a text input with focus keeps plain Delete and Backspace for itself.
class AppShortcutHost : public QObject {
    Q_OBJECT
public:
    AppShortcutHost(QWidget *content, QList<ShortcutScope> scopes, QVariantMap arguments = {});

    QWidget *content() const { return m_content; }
    const QList<ShortcutScope> &scopes() const { return m_scopes; }
    const QVariantMap &arguments() const { return m_arguments; }
    void setArguments(QVariantMap arguments) { m_arguments = std::move(arguments); }
    const ShortcutIntentMap &bindings() const { return m_bindings; }

    // Binds again from the shortcut registry (also on every registration);
    // binds nothing while the shortcut or command service is missing.
    void rebuild();
    // Moves keyboard focus into the host, making its scopes the active ones.
    void requestFocus();

    // The host installed directly on `widget`, if any.
    static AppShortcutHost *of(const QWidget *widget);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool handleKeyPress(class QKeyEvent *event);
    // This host's arguments, completed by those of the hosts around it.
    QVariantMap commandArguments() const;

    QPointer<QWidget> m_content;
    QList<ShortcutScope> m_scopes;
    QVariantMap m_arguments;
    ShortcutIntentMap m_bindings;
    Subscription m_registryChanges;
};
