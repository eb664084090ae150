#pragma once

#include <QColor>
#include <QWidget>

#include <functional>

// A small icon button of the chart module. Without a tap callback, or when
// disabled, it does nothing (disabled: forbidden cursor and a light veil).
// With act-on-press the callback runs at the press and the release that
// follows is swallowed, so a chart gesture cannot take the press away.
class ChartButtonWidget : public QWidget {
    Q_OBJECT
public:
    struct Options {
        QString icon;                 // asset name, see paintChartIcon
        int size = 20;                // square button
        int iconSize = 14;
        QString tooltip;
        std::function<void()> onTap;
        bool actOnPress = false;
        bool enabled = true;
        double opacity = 1;           // of the icon
        QColor color = QColor(0xC8, 0xCC, 0xD4);
        QColor hoverColor = Qt::white;
    };

    explicit ChartButtonWidget(Options options, QWidget *parent = nullptr);

    const Options &options() const { return m_options; }
    bool isActive() const { return m_options.enabled && bool(m_options.onTap); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    Options m_options;
    bool m_hovered = false;
    bool m_pressed = false;
};
