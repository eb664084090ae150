#include "ui/kit/window_body.h"

#include "ui/kit/app_colors.h"
#include "ui/kit/box_decoration.h"

#include <QPainter>
#include <QVBoxLayout>

WindowBody::WindowBody(QWidget *child, Options options, QWidget *parent) : QWidget(parent), m_options(options)
{
    setAttribute(Qt::WA_TranslucentBackground);
    auto *layout = new QVBoxLayout(this);
    const int border = m_options.bordered ? 1 : 0;
    layout->setContentsMargins(border, border, border, border);
    layout->setSpacing(0);
    if (child)
        layout->addWidget(child);
}

void WindowBody::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    BoxDecoration box;
    box.fill = m_options.color.value_or(QColor::fromRgba(AppColors::body));
    if (m_options.bordered)
        box.border = QColor::fromRgba(AppColors::bodyBorder);
    box.radii = m_options.roundedBottom ? CornerRadii::bottom(4) : CornerRadii{};
    box.insetShadows = {BoxDecoration::hairlineDark()};
    box.paint(painter, rect());
}
