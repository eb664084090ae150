#pragma once

#include <QColor>
#include <QWidget>

class QPainter;

// Paints one of the chart's small vector icons, named like its asset
// ("assets/svg/depth.svg" or just "depth"), into a square.
void paintChartIcon(QPainter &painter, const QString &asset, const QRectF &box, const QColor &color);

// An icon of the chart module: a vector asset at a square size, tinted.
class ChartIconWidget : public QWidget {
    Q_OBJECT
public:
    ChartIconWidget(QString asset, int size, QColor tint = Qt::white, QWidget *parent = nullptr);

    const QString &asset() const { return m_asset; }
    void setOpacity(double opacity);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_asset;
    QColor m_tint;
    double m_opacity = 1;
};
