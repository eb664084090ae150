#pragma once

#include "ui/pages/depth_window/depth_chart_decimals.h"

#include <QRectF>
#include <QWidget>

#include <optional>

class QLabel;

// The cumulative order book as two stepped areas meeting in the middle
// (bids to the left, asks to the right) under a header with both totals: a
// dashed grid, a quantity axis, seven price ticks, the mid price label and,
// under the pointer, the nearest level's marker and tooltip. Decimal counts
// are inferred from the book and never lowered while the widget lives.
class DepthChartWidget : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeaderHeight = 24;

    explicit DepthChartWidget(QWidget *parent = nullptr);

    void setBook(const QList<DepthPoint> &bids, const QList<DepthPoint> &asks, double chartHeight);
    const DepthChartDecimals::Stable &decimals() const { return m_decimals; }
    // Printed numbers, as the chart shows them.
    QString formatPrice(double value) const;
    static QString formatQty(int decimals, double value);
    // The prices under the seven axis ticks (-1 .. 1 of the half width around
    // the mid): the mid, else the bid or ask level drawn at the tick; always
    // ascending, also when the book is crossed.
    static QList<std::optional<double>> axisPrices(const QList<DepthPoint> &bids, const QList<DepthPoint> &asks);
    // Where the axis labels go (centred on their tick, the end ones flush);
    // a label that would overlap the one before it gets an empty rectangle.
    static QList<QRectF> placeAxisLabels(const QList<double> &xs, const QList<double> &widths, double height,
                                         double top, double right);
    QRectF plotRect() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void paintCanvas(QPainter &painter, const QRectF &canvas);
    void updateHeader();

    QList<DepthPoint> m_bids;
    QList<DepthPoint> m_asks;
    DepthChartDecimals::Stable m_decimals;
    std::optional<QPointF> m_hover;
    QLabel *m_bidTotal = nullptr;
    QLabel *m_askTotal = nullptr;
};
