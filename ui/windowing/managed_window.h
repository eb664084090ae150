#pragma once

#include "framework/clock_driven_timer.h"
#include "ui/windowing/app_window_types.h"
#include "ui/windowing/window_platform.h"

#include <QSizeF>
#include <QString>

#include <memory>
#include <optional>

// One native window made by the window manager, with the state that fits its
// height to what its page asks for: requests are batched (48 ms), applied
// with tight constraints at the first fitted width (at least 400), and held
// back while the native side settles (180 ms).
class ManagedWindow {
public:
    static constexpr double kWidthFloor = 400;

    ManagedWindow(QString id, AppWindowContainerType containerType,
                  std::unique_ptr<PlatformWindowController> controller);
    ~ManagedWindow() { disposeResizeState(); }
    ManagedWindow(const ManagedWindow &) = delete;
    ManagedWindow &operator=(const ManagedWindow &) = delete;

    const QString &id() const { return m_id; }
    AppWindowContainerType containerType() const { return m_containerType; }
    PlatformWindowController &controller() const { return *m_controller; }
    // The view id, or none while the platform has not made the view.
    std::optional<qint64> viewIdIfKnown() const;

    // Keeps `height` as the pending request and (re)starts the flush timer.
    void requestHeight(double height);
    void disposeResizeState();

    bool isApplying() const { return m_applying; }
    const std::optional<QSizeF> &lastAppliedSize() const { return m_lastAppliedSize; }
    bool hasPendingRequest() const { return m_pendingHeight.has_value(); }

private:
    void flush();
    void apply(const QSizeF &content, double height);
    void settle();

    QString m_id;
    AppWindowContainerType m_containerType;
    std::unique_ptr<PlatformWindowController> m_controller;
    std::optional<double> m_pendingHeight;
    std::optional<QSizeF> m_lastAppliedSize;
    ClockDrivenTimer m_flushTimer;
    ClockDrivenTimer m_settleTimer;
    bool m_applying = false;
};
