#include "exchanges/binance/signing/binance_time_sync.h"

#include "core/exchange_kit/row_readers.h"
#include "core/format/general_utils.h"
#include "core/net/http_service.h"
#include "core/net/trade_platform.h"
#include "framework/async.h"
#include "framework/clock.h"
#include "framework/completion_event.h"
#include "framework/debug_printer.h"

#include <QElapsedTimer>
#include <QHash>

#include <memory>

namespace {

struct InFlightSync {
    CompletionEvent done;
    std::exception_ptr failure;
};

struct TimeSyncState {
    QHash<QString, qint64> offsetMs;
    QHash<QString, qint64> syncedAtMs;
    QHash<QString, qint64> syncedAtMonotonicMs;
    QHash<QString, std::shared_ptr<InFlightSync>> inFlight;
    std::function<qint64()> monotonic;
};

TimeSyncState &state()
{
    static TimeSyncState instance;
    return instance;
}

qint64 monotonicNowMs()
{
    TimeSyncState &s = state();
    if (s.monotonic)
        return s.monotonic();
    static QElapsedTimer timer;
    if (!timer.isValid())
        timer.start();
    return timer.elapsed();
}

std::optional<qint64> toInt(const QVariant &value)
{
    if (RowReaders::isMissing(value))
        return std::nullopt;
    if (value.typeId() == QMetaType::Int || value.typeId() == QMetaType::LongLong)
        return value.toLongLong();
    if (value.typeId() == QMetaType::Double)
        return static_cast<qint64>(value.toDouble());
    bool ok = false;
    const qint64 parsed = value.toString().trimmed().toLongLong(&ok);
    return ok ? std::optional<qint64>(parsed) : std::nullopt;
}

// What an error offers to the timestamp tests, in order: the decoded reply
// body, then the error's message.
QVariantList errorFacets(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const HttpServiceError &httpError) {
        QVariantList facets;
        if (!httpError.body().isEmpty())
            facets.append(GeneralUtils::decodeErrorBody(httpError.body()));
        facets.append(httpError.message());
        return facets;
    } catch (const AppError &appError) {
        return {appError.message()};
    } catch (const std::exception &exception) {
        return {QString::fromUtf8(exception.what())};
    } catch (...) {
        return {};
    }
}

bool containsTimestampWords(const QString &lower, bool includeCode)
{
    return (includeCode && lower.contains(QLatin1String("-1021"))) || lower.contains(QLatin1String("recvwindow"))
           || lower.contains(QLatin1String("ahead of the server"))
           || lower.contains(QLatin1String("outside of the recvwindow"))
           || lower.contains(QLatin1String("timestamp for this request"));
}

} // namespace

qint64 BinanceTimeSync::currentTimestampMsCached(const QString &baseKey)
{
    return state().offsetMs.value(baseKey, 0) + Clock::current().nowMs() - kSafetyBackoffMs;
}

QCoro::Task<qint64> BinanceTimeSync::currentTimestampMs(QString baseKey)
{
    co_await ensureSynchronized(baseKey);
    co_return currentTimestampMsCached(baseKey);
}

QCoro::Task<> BinanceTimeSync::ensureSynchronized(QString baseKey, bool forceRefresh)
{
    TimeSyncState &s = state();
    const qint64 now = Clock::current().nowMs();
    const auto syncedAt = s.syncedAtMs.constFind(baseKey);
    const auto syncedMono = s.syncedAtMonotonicMs.constFind(baseKey);
    const bool measured = syncedAt != s.syncedAtMs.constEnd() && syncedMono != s.syncedAtMonotonicMs.constEnd();
    const bool stable = measured && isLocalClockStable(now, *syncedMono, *syncedAt);
    if (!forceRefresh && measured && now >= *syncedAt && now - *syncedAt <= kMaxAgeMs && stable)
        co_return;

    std::shared_ptr<InFlightSync> pending = s.inFlight.value(baseKey);
    if (!pending) {
        pending = std::make_shared<InFlightSync>();
        s.inFlight.insert(baseKey, pending);
        try {
            co_await sync(baseKey);
        } catch (...) {
            pending->failure = std::current_exception();
        }
        if (state().inFlight.value(baseKey) == pending)
            state().inFlight.remove(baseKey);
        pending->done.complete();
    } else {
        co_await pending->done;
    }
    if (pending->failure)
        std::rethrow_exception(pending->failure);
}

QCoro::Task<> BinanceTimeSync::sync(QString baseKey)
{
    // A missing base address is a configuration error: it reaches every waiter.
    const QString url = TradePlatform::getPlatformValue(baseKey, QStringLiteral("Binance")) + resolveTimePath(baseKey);
    const qint64 t0 = Clock::current().nowMs();
    std::optional<QJsonValue> data;
    std::exception_ptr failure;
    try {
        auto request = HttpService::to().get(url);
        data = (co_await std::move(request)).data;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        debugPrint(QStringLiteral("[Binance][time-sync][error] baseKey=%1 error=%2\n")
                       .arg(baseKey, UnhandledErrors::describe(failure)));
        co_return;
    }
    const qint64 t1 = Clock::current().nowMs();
    if (!data || !data->isObject())
        co_return;
    const QVariantMap reply = data->toObject().toVariantMap();
    const QVariant raw = reply.contains(QStringLiteral("serverTime")) ? reply.value(QStringLiteral("serverTime"))
                                                                      : reply.value(QStringLiteral("server_time"));
    const std::optional<qint64> serverTime = toInt(raw);
    if (!serverTime || *serverTime <= 0)
        co_return;

    TimeSyncState &s = state();
    const qint64 offset = *serverTime - t1;
    s.offsetMs.insert(baseKey, offset);
    s.syncedAtMs.insert(baseKey, t1);
    s.syncedAtMonotonicMs.insert(baseKey, monotonicNowMs());
    const qint64 rtt = t1 - t0;
    const qint64 midpoint = t0 + rtt / 2;
    debugPrint(QStringLiteral("[Binance][time-sync] baseKey=%1 serverTime=%2 rtt=%3 midpoint=%4 midpointOffset=%5 "
                              "offset=%6 safetyBackoff=%7 safeTimestamp=%8")
                   .arg(baseKey)
                   .arg(*serverTime)
                   .arg(rtt)
                   .arg(midpoint)
                   .arg(*serverTime - midpoint)
                   .arg(offset)
                   .arg(kSafetyBackoffMs)
                   .arg(currentTimestampMsCached(baseKey)));
}

void BinanceTimeSync::recordTimestampError(const QString &baseKey, const QVariant &error)
{
    TimeSyncState &s = state();
    s.syncedAtMs.remove(baseKey);
    s.syncedAtMonotonicMs.remove(baseKey);
    if (isTimestampAheadError(error))
        s.offsetMs.insert(baseKey, s.offsetMs.value(baseKey, 0) - kAheadAdjustmentMs);
}

void BinanceTimeSync::recordTimestampError(const QString &baseKey, const std::exception_ptr &error)
{
    const QVariantList facets = errorFacets(error);
    const bool ahead = std::any_of(facets.begin(), facets.end(),
                                   [](const QVariant &facet) { return isTimestampAheadError(facet); });
    recordTimestampError(baseKey, ahead ? QVariant(QStringLiteral("ahead of the server")) : QVariant());
}

bool BinanceTimeSync::resyncIfTimestampRefused(const QString &baseKey, const QVariant &reply)
{
    if (!isTimestampError(reply))
        return false;
    recordTimestampError(baseKey, reply);
    debugPrint(
        QStringLiteral("[Binance][time-sync] baseKey=%1 order refused for its timestamp: measuring the offset again")
            .arg(baseKey));
    runDetached(ensureSynchronized(baseKey, true));
    return true;
}

bool BinanceTimeSync::isTimestampError(const QVariant &value)
{
    if (RowReaders::isMissing(value))
        return false;
    if (value.typeId() == QMetaType::QVariantMap) {
        const QVariantMap map = value.toMap();
        const QVariantMap nested = map.value(QStringLiteral("error")).toMap();
        const QString errorCode = RowReaders::trimmed(nested.value(QStringLiteral("code")));
        const QString errorMsg = RowReaders::trimmed(
            RowReaders::firstPresent(nested, {QStringLiteral("msg"), QStringLiteral("message")}));
        const QString code = RowReaders::trimmed(
            RowReaders::firstPresent(map, {QStringLiteral("code"), QStringLiteral("status")}));
        const QVariant msgValue = RowReaders::firstPresent(map, {QStringLiteral("msg"), QStringLiteral("message")});
        const QString msg = (RowReaders::isMissing(msgValue) ? errorMsg : RowReaders::text(msgValue)).toLower();
        return code == QLatin1String("-1021") || errorCode == QLatin1String("-1021")
               || containsTimestampWords(msg, false);
    }
    return containsTimestampWords(RowReaders::text(value).toLower(), true);
}

bool BinanceTimeSync::isTimestampError(const std::exception_ptr &error)
{
    const QVariantList facets = errorFacets(error);
    return std::any_of(facets.begin(), facets.end(), [](const QVariant &facet) { return isTimestampError(facet); });
}

bool BinanceTimeSync::isTimestampAheadError(const QVariant &value)
{
    if (RowReaders::isMissing(value))
        return false;
    QString text;
    if (value.typeId() == QMetaType::QVariantMap) {
        const QVariantMap map = value.toMap();
        const QVariant own = RowReaders::firstPresent(map, {QStringLiteral("msg"), QStringLiteral("message")});
        const QVariantMap nested = map.value(QStringLiteral("error")).toMap();
        text = RowReaders::isMissing(own) ? RowReaders::text(
                   RowReaders::firstPresent(nested, {QStringLiteral("msg"), QStringLiteral("message")}))
                                          : RowReaders::text(own);
    } else {
        text = RowReaders::text(value);
    }
    return text.toLower().contains(QLatin1String("ahead of the server"));
}

QString BinanceTimeSync::resolveTimePath(const QString &baseKey)
{
    return baseKey.contains(QLatin1String("futures")) ? QStringLiteral("/fapi/v1/time")
                                                      : QStringLiteral("/api/v3/time");
}

bool BinanceTimeSync::isLocalClockStable(qint64 nowMs, qint64 syncedAtMonotonicMs, qint64 syncedAtMs)
{
    const qint64 wallElapsed = nowMs - syncedAtMs;
    const qint64 monotonicElapsed = monotonicNowMs() - syncedAtMonotonicMs;
    return std::llabs(wallElapsed - monotonicElapsed) <= kAllowedClockDriftMs;
}

void BinanceTimeSync::setMonotonicClock(std::function<qint64()> clock)
{
    state().monotonic = std::move(clock);
}

void BinanceTimeSync::reset()
{
    TimeSyncState &s = state();
    s.offsetMs.clear();
    s.syncedAtMs.clear();
    s.syncedAtMonotonicMs.clear();
    s.inFlight.clear();
}

qint64 BinanceTimeSync::offsetMs(const QString &baseKey)
{
    return state().offsetMs.value(baseKey, 0);
}
