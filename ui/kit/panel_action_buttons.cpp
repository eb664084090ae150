#include "ui/kit/panel_action_buttons.h"

#include "ui/kit/app_colors.h"
#include "ui/kit/button_widget.h"

#include <QBoxLayout>

PanelActionButtons PanelActionButtons::addTo(QBoxLayout *row, QSize buttonSize, std::function<void()> onCancel,
                                             std::function<void()> onConfirm)
{
    ButtonWidget::Options shape;
    shape.width = buttonSize.width();
    shape.height = buttonSize.height();
    shape.borderRadius = 6;
    shape.padding = QMargins();

    PanelActionButtons buttons;
    ButtonWidget::Options cancel = shape;
    cancel.border = true;
    cancel.borderColor = QColor::fromRgba(AppColors::body);
    buttons.cancel = ButtonWidget::secondary(QStringLiteral("cancel"), std::move(onCancel), cancel);
    ButtonWidget::Options confirm = shape;
    confirm.onTap = std::move(onConfirm);
    buttons.confirm = ButtonWidget::primary(QStringLiteral("confirm"), confirm);
    row->addStretch(1);
    row->addWidget(buttons.cancel);
    row->addWidget(buttons.confirm);
    return buttons;
}
