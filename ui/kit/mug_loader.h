#pragma once

#include <QColor>
#include <QWidget>

class QVariantAnimation;

// The loading mug: a white mug with a small candlestick chart and three
// wisps of steam, animated over one second.
class MugLoader : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 36;
    static constexpr int kHeight = 34;

    explicit MugLoader(QWidget *parent = nullptr);

    double progress() const { return m_progress; }
    // Draws the mug into a canvas of `size` at progress t (0..1).
    static void paint(QPainter &painter, const QSizeF &size, double t,
                      const QColor &accent = QColor::fromRgba(0xFFFF5714));
    // Steam wisp i (0..2): alpha (0..1) and rise (fraction of the mug height, negative is up) at t.
    static double steamAlpha(int wisp, double t);
    static double steamRise(int wisp, double t);

    QSize sizeHint() const override { return QSize(kWidth, kHeight); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QVariantAnimation *m_controller;
    double m_progress = 0;
};
