#include "exchanges/bitget/signing/bitget_time_sync.h"

#include "core/exchange_kit/row_readers.h"
#include "core/format/general_utils.h"
#include "framework/app_error.h"
#include "framework/clock.h"
#include "framework/completion_event.h"
#include "framework/debug_printer.h"

#include <QHash>
#include <QUrl>

#include <algorithm>
#include <memory>

namespace {

struct InFlightSync {
    CompletionEvent done;
};

struct TimeSyncState {
    QHash<QString, qint64> offsetMs;
    QHash<QString, qint64> syncedAtMs;
    QHash<QString, std::shared_ptr<InFlightSync>> inFlight;
};

TimeSyncState &state()
{
    static TimeSyncState instance;
    return instance;
}

std::optional<qint64> toInteger(const QVariant &value)
{
    if (RowReaders::isMissing(value))
        return std::nullopt;
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
        return value.toLongLong();
    case QMetaType::Double:
        return static_cast<qint64>(value.toDouble());
    case QMetaType::QString: {
        bool ok = false;
        const qint64 parsed = value.toString().trimmed().toLongLong(&ok);
        return ok ? std::optional<qint64>(parsed) : std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

bool mentionsExpiredTimestamp(const QString &text)
{
    const QString lower = text.toLower();
    return lower.contains(QLatin1String("request timestamp expired"))
           || lower.contains(QLatin1String("timestamp expired"));
}

QVariant dataOf(const HttpServiceResponse<QJsonValue> &response)
{
    if (response.data && (response.data->isObject() || response.data->isArray()))
        return response.data->toVariant();
    return response.body;
}

} // namespace

QString BitgetTimeSync::normalizeBaseUrl(const QString &baseUrl)
{
    QString text = baseUrl.trimmed();
    if (text.isEmpty())
        text = QLatin1String(kDefaultBaseUrl);
    QUrl url(text);
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty())
        url = QUrl(QLatin1String(kDefaultBaseUrl));
    QString key = url.scheme() + QStringLiteral("://") + url.host();
    const int defaultPort = url.scheme() == QLatin1String("https")  ? 443
                            : url.scheme() == QLatin1String("http") ? 80
                                                                    : -1;
    if (url.port() > 0 && url.port() != defaultPort)
        key += QLatin1Char(':') + QString::number(url.port());
    return key;
}

qint64 BitgetTimeSync::currentTimestampMsCached(const QString &baseUrl)
{
    return state().offsetMs.value(normalizeBaseUrl(baseUrl), 0) + Clock::current().nowMs() - kSafetyBackoffMs;
}

QCoro::Task<qint64> BitgetTimeSync::currentTimestampMs(QString baseUrl, bool forceRefresh)
{
    co_await ensureSynchronized(baseUrl, forceRefresh);
    co_return currentTimestampMsCached(baseUrl);
}

QCoro::Task<> BitgetTimeSync::ensureSynchronized(QString baseUrl, bool forceRefresh)
{
    const QString key = normalizeBaseUrl(baseUrl);
    TimeSyncState &s = state();
    const qint64 now = Clock::current().nowMs();
    const auto syncedAt = s.syncedAtMs.constFind(key);
    if (!forceRefresh && syncedAt != s.syncedAtMs.constEnd() && now >= *syncedAt && now - *syncedAt <= kMaxAgeMs)
        co_return;
    // A forced refresh joins a measurement that is already running.
    if (const std::shared_ptr<InFlightSync> running = s.inFlight.value(key)) {
        co_await running->done;
        co_return;
    }
    const auto pending = std::make_shared<InFlightSync>();
    s.inFlight.insert(key, pending);
    co_await sync(key);
    if (state().inFlight.value(key) == pending)
        state().inFlight.remove(key);
    pending->done.complete();
}

QCoro::Task<> BitgetTimeSync::sync(QString key)
{
    const qint64 t0 = Clock::current().nowMs();
    try {
        auto request = HttpService::to().get(key + QStringLiteral("/api/v2/public/time"));
        const HttpServiceResponse<QJsonValue> response = co_await std::move(request);
        const qint64 t1 = Clock::current().nowMs();
        const std::optional<qint64> serverTime = extractServerTime(dataOf(response));
        if (!serverTime || *serverTime <= 0)
            co_return;
        const qint64 midpoint = t0 + (t1 - t0) / 2;
        TimeSyncState &s = state();
        s.offsetMs.insert(key, *serverTime - midpoint);
        s.syncedAtMs.insert(key, t1);
        debugPrint(QStringLiteral("[Bitget][time-sync] baseUrl=%1 serverTime=%2 midpoint=%3 offset=%4 safetyBackoff=%5 "
                                  "safeTimestamp=%6")
                       .arg(key)
                       .arg(*serverTime)
                       .arg(midpoint)
                       .arg(*serverTime - midpoint)
                       .arg(kSafetyBackoffMs)
                       .arg(currentTimestampMsCached(key)));
    } catch (...) {
        debugPrint(QStringLiteral("[Bitget][time-sync][error] baseUrl=%1 %2\n")
                       .arg(key, UnhandledErrors::describe(std::current_exception())));
    }
}

std::optional<qint64> BitgetTimeSync::extractServerTime(const QVariant &reply)
{
    if (reply.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariantMap map = reply.toMap();
    const QVariant data = map.value(QStringLiteral("data"));
    if (data.typeId() == QMetaType::QVariantMap) {
        const std::optional<qint64> nested = toInteger(
            RowReaders::firstPresent(data.toMap(), {QStringLiteral("serverTime"), QStringLiteral("server_time")}));
        if (nested && *nested > 0)
            return nested;
    }
    return toInteger(RowReaders::firstPresent(map, {QStringLiteral("serverTime"), QStringLiteral("server_time"),
                                                    QStringLiteral("requestTime")}));
}

bool BitgetTimeSync::isTimestampError(const QVariant &value)
{
    if (RowReaders::isMissing(value))
        return false;
    if (value.typeId() != QMetaType::QVariantMap) {
        const QString text = RowReaders::text(value);
        return text.contains(QLatin1String("40008")) || mentionsExpiredTimestamp(text);
    }
    const QVariantMap map = value.toMap();
    const QVariantMap nested = map.value(QStringLiteral("error")).toMap();
    const QString code = RowReaders::trimmed(
        RowReaders::firstPresent(map, {QStringLiteral("code"), QStringLiteral("status")}));
    if (code == QLatin1String("40008")
        || RowReaders::trimmed(nested.value(QStringLiteral("code"))) == QLatin1String("40008"))
        return true;
    QVariant message = RowReaders::firstPresent(map, {QStringLiteral("msg"), QStringLiteral("message")});
    if (RowReaders::isMissing(message))
        message = RowReaders::firstPresent(nested, {QStringLiteral("msg"), QStringLiteral("message")});
    return mentionsExpiredTimestamp(RowReaders::trimmed(message));
}

bool BitgetTimeSync::isTimestampError(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const HttpServiceError &httpError) {
        return isTimestampError(GeneralUtils::decodeErrorBody(httpError.body()))
               || isTimestampError(QVariant(httpError.message()));
    } catch (const AppError &appError) {
        return isTimestampError(QVariant(appError.message()));
    } catch (const std::exception &exception) {
        return isTimestampError(QVariant(QString::fromUtf8(exception.what())));
    } catch (...) {
        return false;
    }
}

QCoro::Task<HttpServiceResponse<QJsonValue>> BitgetTimeSync::runSignedRequest(QString label, QString baseUrl,
                                                                              SignedCall request, bool resend)
{
    for (int attempt = 0;; ++attempt) {
        const qint64 timestamp = co_await currentTimestampMs(baseUrl, attempt > 0);
        std::exception_ptr failure;
        try {
            HttpServiceResponse<QJsonValue> response = co_await request(QString::number(timestamp));
            if (attempt > 0 || !isTimestampError(dataOf(response)))
                co_return response;
            if (!resend) {
                debugPrint(
                    QStringLiteral("[Bitget][time-sync] %1 refused for its timestamp: measuring again, not resent")
                        .arg(label));
                co_await currentTimestampMs(baseUrl, true);
                co_return response;
            }
            debugPrint(QStringLiteral("[Bitget][time-sync] %1 response timestamp expired, force refresh and retry")
                           .arg(label));
            continue;
        } catch (...) {
            failure = std::current_exception();
        }
        if (attempt > 0 || !isTimestampError(failure))
            std::rethrow_exception(failure);
        if (!resend) {
            debugPrint(QStringLiteral("[Bitget][time-sync] %1 refused for its timestamp: measuring again, not resent")
                           .arg(label));
            co_await currentTimestampMs(baseUrl, true);
            std::rethrow_exception(failure);
        }
        debugPrint(QStringLiteral("[Bitget][time-sync] %1 timestamp expired, force refresh and retry").arg(label));
    }
}

void BitgetTimeSync::reset()
{
    TimeSyncState &s = state();
    s.offsetMs.clear();
    s.syncedAtMs.clear();
    s.inFlight.clear();
}

qint64 BitgetTimeSync::offsetMs(const QString &baseUrl)
{
    return state().offsetMs.value(normalizeBaseUrl(baseUrl), 0);
}
