#pragma once

#include <QWidget>

#include <functional>

class QVariantAnimation;
class TextWidget;

// A pill-shaped two-option switch (Spot / Futures) with a sliding thumb.
// value true selects the left option. Both sides report taps, also when
// already selected.
class AppSwitch : public QWidget {
    Q_OBJECT
public:
    AppSwitch(bool value, const QString &leftLabel, const QString &rightLabel, std::function<void()> onLeftTap,
              std::function<void()> onRightTap, QWidget *parent = nullptr);

    bool value() const { return m_value; }
    void setValue(bool value);
    double thumbLeft() const { return m_thumbLeft; }
    TextWidget *leftLabel() const { return m_left; }
    TextWidget *rightLabel() const { return m_right; }

    static constexpr QSize kSize{126, 26};
    QSize sizeHint() const override { return kSize; }

    // Paints a switch's track once into an image of its own. The raster
    // engine hands the track's inset glow to its helper threads and waits
    // for them; painted first on a thread other than the main one, those
    // threads are started there, and the main thread's first paint of the
    // switch finds them waiting instead of starting them, and the glow's
    // rings already cut out.
    static void paintTrackAhead();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void refreshLabels();

    bool m_value;
    std::function<void()> m_onLeftTap;
    std::function<void()> m_onRightTap;
    TextWidget *m_left;
    TextWidget *m_right;
    QVariantAnimation *m_slide;
    double m_thumbLeft;
};
