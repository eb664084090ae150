#include "ui/kit/popup_panel.h"

#include "ui/kit/box_decoration.h"

#include <QPainter>
#include <QScrollArea>

void PopupPanel::showThrough(QScrollArea *scroll, QWidget *content)
{
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"
                                         "QScrollBar:vertical { background: transparent; width: 6px; }"
                                         "QScrollBar::handle:vertical { background: #5A5A5A; border-radius: 3px; }"
                                         "QScrollBar::add-line, QScrollBar::sub-line { height: 0; }"));
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setWidget(content);
    content->setAutoFillBackground(false);
}

void PopupPanel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    BoxDecoration box;
    box.gradient = BoxDecoration::twoStops(0xFF383838, 0xFF2E2E2E);
    box.radii = CornerRadii::all(5);
    box.insetShadows = {BoxShadow{QColor(255, 255, 255, 31), QPointF(0, 0), 0, 0.49}};
    box.paint(painter, rect());
}
