#pragma once

#include <QWidget>

class QVariantAnimation;

// An indeterminate 2 px strip: a glowing accent segment sweeps from left to
// right every period. It takes no height in its layout and hangs below its
// top edge; pointer events pass through it.
class LoadingBar : public QWidget {
    Q_OBJECT
public:
    explicit LoadingBar(double segmentWidth = 100, QWidget *parent = nullptr);

    // Left edge of the segment in a strip of width w at progress t.
    static double segmentLeft(double stripWidth, double segmentWidth, double t);

    double segmentWidth() const { return m_segmentWidth; }
    double progress() const { return m_progress; }
    // Width of the strip: the given width when positive, else the screen's.
    int stripWidth() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    double m_segmentWidth;
    QVariantAnimation *m_controller;
    double m_progress = 0;
};
