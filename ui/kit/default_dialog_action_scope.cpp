#include "ui/kit/default_dialog_action_scope.h"

#include <QVBoxLayout>

DefaultDialogActionScope::DefaultDialogActionScope(QWidget *child, QWidget *parent)
    : QWidget(parent), m_state(std::make_shared<DefaultDialogActionScopeState>(this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    setChild(child);
}

DefaultDialogActionScope::~DefaultDialogActionScope()
{
    // Buttons below hold the state weakly; releasing it here stops them from
    // reaching a half-destroyed scope while the children are deleted.
    m_state->detach();
    m_state.reset();
}

void DefaultDialogActionScope::setChild(QWidget *child)
{
    if (child)
        layout()->addWidget(child);
}

std::shared_ptr<DefaultDialogActionScopeState> DefaultDialogActionScope::maybeOf(const QWidget *widget)
{
    for (const QWidget *w = widget; w; w = w->parentWidget())
        if (auto *scope = qobject_cast<const DefaultDialogActionScope *>(w))
            return scope->state();
    return nullptr;
}
