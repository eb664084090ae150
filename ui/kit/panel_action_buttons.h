#pragma once

#include <QSize>

#include <functional>

class ButtonWidget;
class QBoxLayout;

// The Cancel and Confirm pair at the foot of a picker panel: an outlined
// Cancel and an accent Confirm of one fixed size, pushed to the row's end.
struct PanelActionButtons {
    ButtonWidget *cancel = nullptr;
    ButtonWidget *confirm = nullptr;

    static PanelActionButtons addTo(QBoxLayout *row, QSize buttonSize, std::function<void()> onCancel,
                                    std::function<void()> onConfirm);
};
