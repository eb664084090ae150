#pragma once

#include <QPointF>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QHBoxLayout;

// The 34 px title bar of chart-style windows (chart, backtest, debug): three
// traffic-light buttons at the left (close, minimise, enlarge), the user's
// middle content centred with 140 px free on both sides, window dragging and
// double-click maximising on the free surface. The buttons show their glyphs
// only while the pointer is over them, and turn grey while the window has no
// focus. The native window is addressed by the view id of the bar's scene,
// or as the current window outside a scene.
class WindowChartStyleBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 34;

    // What the green button does.
    enum class Enlarge { ToggleMaximized, ToggleFullScreen };

    struct Options {
        // Builds the middle content for the focused flag; called again on every focus change.
        std::function<QWidget *(bool focused)> centerBuilder;
        std::function<void()> onClose;
        Enlarge enlarge = Enlarge::ToggleMaximized;
        // The chart window's bar centres its title over the whole bar.
        bool centerOverWholeBar = false;
    };

    explicit WindowChartStyleBar(Options options, QWidget *parent = nullptr);

    bool windowFocused() const { return m_windowFocused; }
    bool trafficLightsHovered() const { return m_trafficLightsHovered; }
    bool windowMaximized() const { return m_windowMaximized; }
    QWidget *trafficLights() const { return m_trafficLights; }
    QWidget *button(const QString &name) const; // "close", "minimize", "enlarge"
    QWidget *center() const { return m_center; }

    // Inside the button row, in global coordinates.
    bool isHitInTrafficLights(QPointF globalPosition) const;

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void rebuild();
    void placeCenter();
    void startWindowDrag(Qt::MouseButtons buttons, QPointF globalPosition);
    void toggleWindowMaximize();
    void toggleFullScreen();
    void minimizeWindow();
    void syncWindowMaximizedState();
    std::optional<qint64> viewId() const;

    Options m_options;
    bool m_windowFocused = true;
    bool m_focusEventSeen = false;
    bool m_trafficLightsHovered = false;
    bool m_windowMaximized = false;
    std::optional<QPointF> m_lastPointerPosition;
    Qt::MouseButtons m_lastPointerButtons;
    bool m_dragStarted = false;
    QWidget *m_trafficLights = nullptr;
    QPointer<QWidget> m_center;
    // Expires with the bar, so answers of the native side that come later are dropped.
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};
