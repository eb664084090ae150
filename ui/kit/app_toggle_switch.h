#pragma once

#include <QWidget>

#include <functional>

class QVariantAnimation;

// A small on/off switch drawn at half the usual size, pinned to the left or
// right middle of its box.
class AppToggleSwitch : public QWidget {
    Q_OBJECT
public:
    AppToggleSwitch(bool value, std::function<void(bool)> onChanged, Qt::Alignment alignment = Qt::AlignLeft,
                    QWidget *parent = nullptr);

    bool value() const { return m_value; }
    void setValue(bool value);
    // The switch's track in widget coordinates.
    QRectF trackRect() const;

    QSize sizeHint() const override { return QSize(26, 16); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    bool m_value;
    std::function<void(bool)> m_onChanged;
    Qt::Alignment m_alignment;
    QVariantAnimation *m_slide;
    double m_position;
};
