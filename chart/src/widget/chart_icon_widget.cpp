#include "chart/src/widget/chart_icon_widget.h"

#include <QPainter>
#include <QPainterPath>

void paintChartIcon(QPainter &p, const QString &asset, const QRectF &box, const QColor &color)
{
    const QString name = asset.section(u'/', -1).section(u'.', 0, 0);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // Drawn on a 16 × 16 grid, scaled to the box.
    p.translate(box.topLeft());
    p.scale(box.width() / 16, box.height() / 16);
    QPen pen(color, 1.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    const auto polyline = [&p](std::initializer_list<QPointF> points) {
        p.drawPolyline(std::data(points), int(points.size()));
    };
    if (name == u"depth") {
        // Bid and ask steps.
        polyline({{1, 14}, {1, 10}, {4, 10}, {4, 7}, {7, 7}, {7, 14}});
        polyline({{9, 14}, {9, 7}, {12, 7}, {12, 10}, {15, 10}, {15, 14}});
    } else if (name == u"order") {
        p.drawRoundedRect(QRectF(3, 1.5, 10, 13), 1.5, 1.5);
        for (double y : {5.0, 8.0, 11.0})
            p.drawLine(QPointF(5.5, y), QPointF(10.5, y));
    } else if (name == u"eye" || name == u"eye_off") {
        QPainterPath lid;
        lid.moveTo(1, 8);
        lid.quadTo(8, 1, 15, 8);
        lid.quadTo(8, 15, 1, 8);
        p.drawPath(lid);
        p.drawEllipse(QPointF(8, 8), 2.2, 2.2);
        if (name == u"eye_off")
            p.drawLine(QPointF(2.5, 13.5), QPointF(13.5, 2.5));
    } else if (name == u"settings") {
        p.drawEllipse(QPointF(8, 8), 2.4, 2.4);
        for (int i = 0; i < 8; ++i) {
            p.save();
            p.translate(8, 8);
            p.rotate(i * 45);
            p.drawLine(QPointF(0, -4.6), QPointF(0, -6.8));
            p.restore();
        }
        p.drawEllipse(QPointF(8, 8), 4.6, 4.6);
    } else if (name == u"delete") {
        p.drawLine(QPointF(2.5, 4), QPointF(13.5, 4));
        p.drawLine(QPointF(6, 4), QPointF(6.5, 2));
        p.drawLine(QPointF(6.5, 2), QPointF(9.5, 2));
        p.drawLine(QPointF(9.5, 2), QPointF(10, 4));
        polyline({{4, 4}, {5, 14.5}, {11, 14.5}, {12, 4}});
    } else if (name == u"arrow_up") {
        p.drawLine(QPointF(8, 14), QPointF(8, 2.5));
        polyline({{3.5, 7}, {8, 2.5}, {12.5, 7}});
    } else if (name == u"maximize") {
        polyline({{2, 6}, {2, 2}, {6, 2}});
        polyline({{10, 2}, {14, 2}, {14, 6}});
        polyline({{14, 10}, {14, 14}, {10, 14}});
        polyline({{6, 14}, {2, 14}, {2, 10}});
    } else if (name == u"restore") {
        polyline({{2, 6}, {6, 6}, {6, 2}});
        polyline({{10, 2}, {10, 6}, {14, 6}});
        polyline({{14, 10}, {10, 10}, {10, 14}});
        polyline({{6, 14}, {6, 10}, {2, 10}});
    } else if (name == u"chevron_right") {
        polyline({{6, 3.5}, {10.5, 8}, {6, 12.5}});
    } else if (name == u"chevron_down") {
        polyline({{3.5, 6}, {8, 10.5}, {12.5, 6}});
    } else if (name == u"step_up" || name == u"step_down") {
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        const bool up = name == u"step_up";
        const QPointF triangle[] = {{3, up ? 11.0 : 5.0}, {13, up ? 11.0 : 5.0}, {8, up ? 5.0 : 11.0}};
        p.drawPolygon(triangle, 3);
    } else if (name == u"close") {
        p.drawLine(QPointF(4, 4), QPointF(12, 12));
        p.drawLine(QPointF(12, 4), QPointF(4, 12));
    } else if (name == u"drag") {
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        for (double y : {4.0, 8.0, 12.0})
            for (double x : {6.0, 10.0})
                p.drawEllipse(QPointF(x, y), 1.2, 1.2);
    } else {
        p.drawRect(QRectF(3, 3, 10, 10));
    }
    p.restore();
}

ChartIconWidget::ChartIconWidget(QString asset, int size, QColor tint, QWidget *parent)
    : QWidget(parent), m_asset(std::move(asset)), m_tint(std::move(tint))
{
    setFixedSize(size, size);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void ChartIconWidget::setOpacity(double opacity)
{
    m_opacity = opacity;
    update();
}

void ChartIconWidget::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setOpacity(m_opacity);
    paintChartIcon(painter, m_asset, QRectF(rect()), m_tint);
}
