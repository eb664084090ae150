#pragma once

#include <QWidget>

#include <functional>

// The chart's check box: a 16 px box inside 2 px of padding. It keeps no
// state of its own: a click reports the opposite of the value it was given,
// and the owner shows the new value (setValue or a rebuild).
class ChartCheckWidget : public QWidget {
    Q_OBJECT
public:
    ChartCheckWidget(bool value, std::function<void(bool)> onChanged, QWidget *parent = nullptr);

    bool value() const { return m_value; }
    void setValue(bool value);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    bool m_value;
    std::function<void(bool)> m_onChanged;
};
