#pragma once

#include "strategy/editor/blueprint_editor_log.h"

#include <QPointer>
#include <QWidget>

// The editor's alerts as the system's alert dialog, and its loading box under
// the full-window mask, over the window in front.
class BlueprintDialogPresenter final : public BlueprintEditorPresenter {
public:
    void showLoading(const QString &text) override;
    void hideLoading() override;
    void alert(AlertLevel level, const QString &message) override;

private:
    QPointer<QWidget> m_mask;
};
