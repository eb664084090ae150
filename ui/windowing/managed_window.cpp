#include "ui/windowing/managed_window.h"

#include <cmath>
#include <stdexcept>

using namespace std::chrono_literals;

namespace {

bool usable(double value)
{
    return std::isfinite(value) && value > 0;
}

bool within(const QSizeF &size, double width, double height)
{
    return std::abs(size.width() - width) < 0.5 && std::abs(size.height() - height) < 0.5;
}

} // namespace

ManagedWindow::ManagedWindow(QString id, AppWindowContainerType containerType,
                             std::unique_ptr<PlatformWindowController> controller)
    : m_id(std::move(id)), m_containerType(containerType), m_controller(std::move(controller))
{
}

std::optional<qint64> ManagedWindow::viewIdIfKnown() const
{
    try {
        return m_controller->viewId();
    } catch (const std::logic_error &) {
        return std::nullopt;
    }
}

void ManagedWindow::requestHeight(double height)
{
    m_pendingHeight = height;
    m_flushTimer.startSingleShot(48ms, [this] { flush(); });
}

void ManagedWindow::disposeResizeState()
{
    m_flushTimer.cancel();
    m_settleTimer.cancel();
    m_pendingHeight.reset();
    m_applying = false;
}

void ManagedWindow::flush()
{
    if (!m_pendingHeight)
        return;
    if (m_applying) {
        m_flushTimer.startSingleShot(120ms, [this] { flush(); });
        return;
    }
    if (m_controller->isDestroyed()) {
        m_pendingHeight.reset();
        return;
    }
    apply(m_controller->contentSize(), *m_pendingHeight);
}

void ManagedWindow::apply(const QSizeF &content, double requestedHeight)
{
    double width = content.width() > 0 ? content.width() : 0;
    if (m_lastAppliedSize && m_lastAppliedSize->width() > 0)
        width = m_lastAppliedSize->width();
    if (!(width > kWidthFloor))
        width = kWidthFloor;
    const double height = requestedHeight > 0 ? requestedHeight : 0;
    m_pendingHeight.reset();
    if (!usable(width) || !usable(height))
        return;
    if (within(content, width, height)) {
        m_lastAppliedSize = QSizeF(width, height);
        return;
    }
    if (m_lastAppliedSize && within(*m_lastAppliedSize, width, height))
        return;
    m_applying = true;
    m_lastAppliedSize = QSizeF(width, height);
    m_controller->setConstraints(WindowSizeConstraints::tight(*m_lastAppliedSize));
    m_controller->setSize(*m_lastAppliedSize);
    m_settleTimer.startSingleShot(180ms, [this] { settle(); });
}

void ManagedWindow::settle()
{
    m_applying = false;
    if (m_pendingHeight)
        m_flushTimer.startSingleShot(16ms, [this] { flush(); });
}
