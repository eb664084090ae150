#pragma once

#include <QColor>
#include <QWidget>

#include <functional>

class QPainter;

// A button of the chart module: a small icon button, or a text button on
// the orange (primary) or grey (secondary) gradient with inset shadow lines.
// Without a tap callback, or when disabled, it does nothing (disabled:
// forbidden cursor and a white veil at 30 %). With act-on-press the callback
// runs at the press and the release that follows is swallowed, so a chart
// gesture cannot take the press away.
class ChartButtonWidget : public QWidget {
    Q_OBJECT
public:
    // The chart's own kinds, apart from the UI kit's button types.
    enum class Type { icon, primary, secondary };

    struct Options {
        Type type = Type::icon;
        QString icon;  // asset name, see paintChartIcon
        int size = 20; // square button
        int iconSize = 14;
        QString tooltip;
        std::function<void()> onTap;
        bool actOnPress = false;
        bool enabled = true;
        double opacity = 1; // of the icon
        QColor color = QColor(0xC8, 0xCC, 0xD4);
        QColor hoverColor = Qt::white;
        // Text kinds.
        QString text;
        QSize fixedSize; // of the text kinds
        double borderRadius = 4;
        bool border = false;
        QColor borderColor = QColor(0xFF, 0x57, 0x14);
    };

    explicit ChartButtonWidget(Options options, QWidget *parent = nullptr);

    static ChartButtonWidget *primary(const QString &text, std::function<void()> onTap, QSize size,
                                      double borderRadius = 4, QWidget *parent = nullptr);
    static ChartButtonWidget *secondary(const QString &text, std::function<void()> onTap, QSize size,
                                        double borderRadius = 4, QWidget *parent = nullptr);
    void setEnabledState(bool enabled);

    const Options &options() const { return m_options; }
    bool isActive() const { return m_options.enabled && bool(m_options.onTap); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void paintTextKind(QPainter &painter);

    Options m_options;
    bool m_hovered = false;
    bool m_pressed = false;
};
