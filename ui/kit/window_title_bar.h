#pragma once

#include <QPointF>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class ButtonWidget;
class TextWidget;

// The 34 px top of the system's own window and dialog frames: a leading
// title, an optional centred title or view, and a close button. Dragging it
// moves the native window (nativeDrag) or reports the drag deltas (onDrag).
class WindowTitleBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 34;

    struct Options {
        QString title;
        std::function<void()> onClose;
        std::function<void(QPointF)> onDrag;
        QWidget *center = nullptr;
        QString centerTitle;
        double topRadius = 0;
        bool nativeDrag = false;
    };

    explicit WindowTitleBar(Options options, QWidget *parent = nullptr);

    ButtonWidget *closeButton() const { return m_closeButton; }
    QWidget *centerArea() const { return m_center; }
    QWidget *leadingArea() const { return m_leading; }
    double leadingWidth() const { return m_leadingWidth; }
    double trailingWidth() const { return m_trailingWidth; }
    int layoutCount() const { return m_layoutCount; }

    // Reads the widths of the leading and trailing areas; lays the bar out
    // again when one moved by more than half a pixel.
    void measure();

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool event(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void placeChildren();
    void scheduleMeasure();
    void startNativeWindowDrag(Qt::MouseButtons buttons, QPointF globalPosition);

    Options m_options;
    QWidget *m_leading = nullptr;
    QWidget *m_center = nullptr;
    ButtonWidget *m_closeButton = nullptr;
    double m_leadingWidth = 0;
    double m_trailingWidth = 0;
    bool m_measureScheduled = false;
    int m_layoutCount = 0;
    std::optional<QPointF> m_pointerDownPosition;
    Qt::MouseButtons m_pointerDownButtons;
    std::optional<QPointF> m_lastDragPosition;
    bool m_panning = false;
};
