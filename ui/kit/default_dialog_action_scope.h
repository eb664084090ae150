#pragma once

#include "ui/kit/default_dialog_action_scope_state.h"

#include <QWidget>

#include <memory>

// Marks a region of windows as one dialog: a plain Enter (no Alt, Control,
// Meta or Shift) runs the region's default action. Of several mounted scopes
// the one holding the keyboard focus reacts, else the one mounted or pressed
// last.
class DefaultDialogActionScope : public QWidget {
    Q_OBJECT
public:
    explicit DefaultDialogActionScope(QWidget *child = nullptr, QWidget *parent = nullptr);
    ~DefaultDialogActionScope() override;

    const std::shared_ptr<DefaultDialogActionScopeState> &state() const { return m_state; }

    // The nearest scope state above `widget` (the widget itself included).
    static std::shared_ptr<DefaultDialogActionScopeState> maybeOf(const QWidget *widget);

    void setChild(QWidget *child);

private:
    std::shared_ptr<DefaultDialogActionScopeState> m_state;
};
