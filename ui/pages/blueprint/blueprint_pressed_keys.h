#pragma once

#include <QObject>
#include <QSet>

#include <functional>

// The application's current set of pressed keys, kept by one event filter
// on the application. Canvas shortcuts and gestures read modifiers from here,
// not from the event, and Control and Meta both count as primary.
class BlueprintPressedKeys : public QObject {
public:
    // Installs the filter once per process.
    static BlueprintPressedKeys &instance();

    bool isPressed(int key) const { return m_pressed.contains(key); }
    bool shift() const { return isPressed(Qt::Key_Shift); }
    bool commandOrControl() const { return isPressed(Qt::Key_Control) || isPressed(Qt::Key_Meta); }
    bool additiveSelection() const { return shift() || commandOrControl(); }
    bool wheelZoom() const { return isPressed(Qt::Key_Alt) || isPressed(Qt::Key_Meta); }
    bool space() const { return isPressed(Qt::Key_Space); }
    void clear() { m_pressed.clear(); }
    // Called after every Space event of the application, whatever has focus.
    void setSpaceHook(std::function<void()> hook) { m_spaceHook = std::move(hook); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    BlueprintPressedKeys() = default;
    QSet<int> m_pressed;
    std::function<void()> m_spaceHook;
};
