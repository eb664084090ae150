#include "ui/kit/dialog_loading.h"

#include "ui/kit/app_colors.h"
#include "ui/kit/box_decoration.h"
#include "ui/kit/mug_loader.h"
#include "ui/kit/overlay_dialog.h"
#include "ui/kit/text_widget.h"
#include "ui/kit/window_body.h"
#include "ui/kit/window_title_bar.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

DialogLoading::DialogLoading(const QString &text, QWidget *parent) : DialogLoading(QStringLiteral("tip"), text, parent)
{
}

DialogLoading::DialogLoading(const QString &title, const QString &text, QWidget *parent) : QWidget(parent)
{
    setFixedWidth(300);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 8);
    column->setSpacing(0);

    TextWidget::Options labelStyle;
    labelStyle.style = TextStyle{QColor::fromRgba(AppColors::text), 12, 400};
    WindowTitleBar::Options bar;
    bar.center = new TextWidget(title, labelStyle);
    bar.topRadius = 8;
    column->addWidget(new WindowTitleBar(bar, this));

    auto *content = new QWidget;
    auto *row = new QHBoxLayout(content);
    row->setContentsMargins(15, 15, 15, 15);
    row->setSpacing(15);
    row->addWidget(new MugLoader(content), 0, Qt::AlignVCenter);
    row->addWidget(new TextWidget(text, labelStyle, content), 1);
    column->addWidget(new WindowBody(content, WindowBody::Options{true, true, std::nullopt}, this));
    applyDropShadow(this, {BoxShadow{QColor::fromRgba(0x47000000), QPointF(0, 8), 50, 1},
                           BoxShadow{QColor::fromRgba(0x24000000), QPointF(0, 2), 5, 0}});
}

QCoro::Task<bool> DialogLoading::show(QWidget *context, const QString &text)
{
    OverlayDialogOptions options;
    options.transitionMs = 0;
    const auto result = co_await showOverlayDialog(
        false, [text](DialogRoute *) -> QWidget * { return new DialogLoading(text); }, context, options);
    co_return result && result->toBool();
}
