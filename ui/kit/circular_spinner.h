#pragma once

#include <QColor>
#include <QWidget>

class QVariantAnimation;

// An indeterminate circular progress indicator: an arc turning once a second.
class CircularSpinner : public QWidget {
    Q_OBJECT
public:
    CircularSpinner(double diameter, const QColor &color, double strokeWidth = 2, QWidget *parent = nullptr);

    void setColor(const QColor &color);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    double m_diameter;
    QColor m_color;
    double m_strokeWidth;
    QVariantAnimation *m_animation;
};
