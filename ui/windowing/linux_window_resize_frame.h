#pragma once

#include <QPointer>
#include <QWidget>

// Wraps a view's content. When enabled (a resizable window without a native
// title bar, on platforms whose frameless windows have no resize border) thin
// grips along the edges and corners start a native resize; otherwise it only
// shows its child.
class LinuxWindowResizeFrame : public QWidget {
    Q_OBJECT
public:
    static constexpr int kGripSize = 5;

    LinuxWindowResizeFrame(bool enabled, QWidget *child, QWidget *parent = nullptr);

    bool isEnabledFrame() const { return m_enabled; }
    void setEnabledFrame(bool enabled);
    QWidget *child() const { return m_child; }

    // Whether a window with this chrome gets resize grips on this platform.
    static bool wantedFor(bool fixedSize, bool showSystemTitleBar);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void placeGrips();

    bool m_enabled = false;
    QPointer<QWidget> m_child;
    QList<QWidget *> m_grips;
};
