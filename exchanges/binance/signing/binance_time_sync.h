#pragma once

#include <QCoroTask>
#include <QString>
#include <QVariant>

#include <exception>
#include <functional>

// The offset between Binance's server clock and ours, one per REST base key
// ("spot_http", "futures_usdt_http"), and the timestamp every signed Binance
// request carries. Process-wide: the spot and futures servers each have one
// clock, shared by every caller.
//
// A measurement stays fresh for 120 s while the wall clock and the monotonic
// clock agree within 500 ms; concurrent callers of one key share one time
// request. Wall time comes from Clock::current(); the monotonic clock can be
// replaced for tests.
class BinanceTimeSync {
public:
    BinanceTimeSync() = delete;

    static constexpr qint64 kSafetyBackoffMs = 3000;
    static constexpr qint64 kMaxAgeMs = 120'000;
    static constexpr qint64 kAllowedClockDriftMs = 500;
    static constexpr qint64 kAheadAdjustmentMs = 3000;

    // Offset + local time − 3000 ms, without any request.
    static qint64 currentTimestampMsCached(const QString &baseKey);
    // The same after making sure the offset is fresh.
    static QCoro::Task<qint64> currentTimestampMs(QString baseKey);
    // Completes when the key's offset is fresh; measures it when it is not (or
    // when forced). Fails only when the platform table lacks the base address.
    static QCoro::Task<> ensureSynchronized(QString baseKey, bool forceRefresh = false);

    // Forgets the measurement so the next call measures again; an "ahead of
    // the server" rejection also lowers the offset by 3000 ms.
    static void recordTimestampError(const QString &baseKey, const QVariant &error);
    static void recordTimestampError(const QString &baseKey, const std::exception_ptr &error);
    // An order refused for its timestamp (-1021): the offset is measured
    // again at once, so the trader's next order carries a good one. The
    // refused order itself is never sent again. True when it was such a refusal.
    static bool resyncIfTimestampRefused(const QString &baseKey, const QVariant &reply);

    // Binance's timestamp rejections: code -1021 (also nested under "error"),
    // or a message about the recvWindow, being ahead of the server or the
    // request's timestamp. Takes decoded replies, texts and caught errors.
    static bool isTimestampError(const QVariant &value);
    static bool isTimestampError(const std::exception_ptr &error);

    // "/fapi/v1/time" for futures keys, else "/api/v3/time".
    static QString resolveTimePath(const QString &baseKey);
    // Whether the wall clock moved like the monotonic clock since the measurement.
    static bool isLocalClockStable(qint64 nowMs, qint64 syncedAtMonotonicMs, qint64 syncedAtMs);

    // Test hooks: the monotonic clock (milliseconds) and a clean state.
    static void setMonotonicClock(std::function<qint64()> clock);
    static void reset();
    static qint64 offsetMs(const QString &baseKey);

private:
    static QCoro::Task<> sync(QString baseKey);
    static bool isTimestampAheadError(const QVariant &value);
};
