#pragma once

#include "core/orders/contract/depth_book_model.h"
#include "framework/clock_driven_timer.h"
#include "framework/reactive.h"
#include "framework/service_locator.h"
#include "ui/pages/depth_window/depth_chart_decimals.h"

#include <QCoroTask>
#include <QString>

#include <memory>
#include <optional>

// The order book of one depth window: a REST snapshot, then the depth
// stream's payloads of its symbol and market. Payloads that arrive within
// 200 ms are merged level by level in arrival order (a snapshot replaces what
// is pending) and applied together, so no update is lost. A failed snapshot
// is asked for again after 2 s, 5 s and then every 10 s while the window is
// open. Registered under "depth_window_<window id>"; holds no widgets.
class DepthController : public Service {
public:
    static constexpr int kFlushMs = 200;

    DepthController();
    ~DepthController() override;

    static QString serviceTag(const QString &windowId) { return QStringLiteral("depth_window_") + windowId; }

    void setOrderData(const QString &symbol, const QString &type, const std::optional<QString> &mode);

    Rx<QString> symbol;
    Rx<QString> type{QStringLiteral("Spot")};
    Rx<std::optional<QString>> mode;
    Rx<std::optional<DepthBookModel>> depthBook;
    Rx<bool> isLoading{true};
    // The last snapshot failed; another is on its way.
    Rx<bool> isRetrying{false};
    Rx<std::optional<int>> bidHoverIndex;
    Rx<std::optional<int>> askHoverIndex;

    QList<DepthPoint> bidPoints() const;
    QList<DepthPoint> askPoints() const;
    // The delay before the n-th retry (1-based): 2 s, 5 s, then 10 s.
    static int retryDelayMs(int attempt);
    int snapshotAttempts() const { return m_snapshotAttempts; }
    // Whether the next attempt is waiting on its timer (not while one is in flight).
    bool retryArmed() const { return m_retryTimer.isActive(); }

    void onInit() override;
    void onClose() override;

private:
    QCoro::Task<> getDepth();
    void scheduleRetry();
    void bindDepthStream();
    void flushPending();

    Subscription m_depthSubscription;
    ClockDrivenTimer m_deltaTimer;
    ClockDrivenTimer m_retryTimer;
    std::optional<DepthPayload> m_pendingDelta;
    int m_snapshotAttempts = 0;
    bool m_subscribed = false;
    bool m_closed = false;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};
