#include "ui/kit/app_dialog.h"

#include "ui/kit/box_decoration.h"
#include "ui/kit/dialog_route.h"
#include "ui/kit/overlay_dialog.h"
#include "ui/kit/window_body.h"
#include "ui/kit/window_title_bar.h"

#include <QPointer>
#include <QVBoxLayout>

AppDialog::AppDialog(DialogRoute *route, double width, const QString &title, QWidget *child,
                     std::optional<double> height, bool draggable)
    : QWidget(route), m_width(width), m_height(height)
{
    setFixedWidth(qRound(width));
    if (height)
        setFixedHeight(qRound(*height));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    WindowTitleBar::Options bar;
    bar.title = title;
    QPointer<AppDialog> self(this);
    bar.onClose = [self] {
        if (self)
            DialogRoute::maybePop(self);
    };
    if (draggable) {
        bar.onDrag = [self, route](QPointF delta) {
            if (!self)
                return;
            self->m_offset += delta;
            route->setPageOffset(self->m_offset);
        };
    }
    if (route)
        route->setEscapeAction(bar.onClose);
    bar.topRadius = 8;
    m_titleBar = new WindowTitleBar(bar, this);
    column->addWidget(m_titleBar);
    auto *body = new WindowBody(child, WindowBody::Options{true, true, std::nullopt}, this);
    column->addWidget(body, height ? 1 : 0);
    applyDropShadow(this, {BoxShadow{QColor::fromRgba(0x1A000000), QPointF(0, 0), 10, 10}});
}

QSize AppDialog::sizeHint() const
{
    const QSize content = QWidget::sizeHint();
    return QSize(qRound(m_width), m_height ? qRound(*m_height) : content.height());
}

QCoro::Task<std::optional<QVariant>> AppDialog::show(QWidget *context, QWidget *child, const QString &title,
                                                     double width, ShowOptions options)
{
    auto builder = [child, title, width, options](DialogRoute *route) -> QWidget * {
        return new AppDialog(route, width, title, child, options.height, options.draggable);
    };
    OverlayDialogOptions overlay;
    overlay.useRootNavigator = true;
    co_return co_await showOverlayDialog(options.barrierDismissible, builder, context, overlay);
}
