#include "core/exchange_kit/request_pause.h"

#include "core/i18n/translation.h"
#include "framework/clock.h"
#include "framework/debug_printer.h"

#include <QHash>

#include <algorithm>

namespace {

constexpr qint64 kDefaultBanMs = 120'000;

struct Pause {
    qint64 untilMs = 0;
    bool banned = false;
};

QHash<QString, Pause> &pauses()
{
    static QHash<QString, Pause> byPlatform;
    return byPlatform;
}

std::optional<qint64> retryAfterMs(const QMap<QString, QString> &headers)
{
    for (auto it = headers.cbegin(); it != headers.cend(); ++it) {
        if (it.key().compare(QLatin1String("Retry-After"), Qt::CaseInsensitive) != 0)
            continue;
        bool ok = false;
        const qint64 seconds = it.value().trimmed().toLongLong(&ok);
        if (ok && seconds >= 0)
            return seconds * 1000;
    }
    return std::nullopt;
}

QString refusalText(const QString &platform, const Pause &pause, qint64 remaining)
{
    const QString seconds = QString::number((remaining + 999) / 1000);
    return i18n(pause.banned ? QStringLiteral("exchange_requests_banned") : QStringLiteral("exchange_requests_paused"),
                {{QStringLiteral("platform"), platform}, {QStringLiteral("seconds"), seconds}});
}

} // namespace

namespace RequestPause {

std::optional<QString> record(const QString &platform, int statusCode, const QMap<QString, QString> &headers,
                              qint64 defaultRateLimitMs)
{
    if (statusCode != 429 && statusCode != 418)
        return std::nullopt;
    const bool banned = statusCode == 418;
    const qint64 length = retryAfterMs(headers).value_or(defaultLengthMs(statusCode, defaultRateLimitMs));
    debugPrint(QStringLiteral("[%1] HTTP %2: requests paused for %3 ms").arg(platform).arg(statusCode).arg(length));
    return pauseFor(platform, length, banned);
}

std::optional<QString> recordError(const QString &platform, const std::exception_ptr &error, qint64 defaultRateLimitMs)
{
    if (!error)
        return std::nullopt;
    try {
        std::rethrow_exception(error);
    } catch (const HttpServiceError &httpError) {
        if (httpError.kind() == HttpServiceError::Kind::badResponse)
            return record(platform, httpError.statusCode(), httpError.headers(), defaultRateLimitMs);
    } catch (...) {
    }
    return std::nullopt;
}

qint64 defaultLengthMs(int statusCode, qint64 defaultRateLimitMs)
{
    return statusCode == 418 ? kDefaultBanMs : defaultRateLimitMs;
}

QString pauseFor(const QString &platform, qint64 lengthMs, bool banned)
{
    Pause &pause = pauses()[platform];
    pause.untilMs = std::max(pause.untilMs, Clock::current().nowMs() + std::max<qint64>(lengthMs, 1));
    pause.banned = pause.banned || banned;
    return refusalText(platform, pause, remainingMs(platform));
}

std::optional<qint64> resetHeaderMs(const QMap<QString, QString> &headers, const QString &name)
{
    for (auto it = headers.cbegin(); it != headers.cend(); ++it) {
        if (it.key().compare(name, Qt::CaseInsensitive) != 0)
            continue;
        bool ok = false;
        const qint64 value = it.value().trimmed().toLongLong(&ok);
        if (!ok || value < 0)
            return std::nullopt;
        // Epoch milliseconds are above 1e12 since 2001; smaller values are a length.
        constexpr qint64 kEpochFloorMs = 1'000'000'000'000;
        return value >= kEpochFloorMs ? std::max<qint64>(value - Clock::current().nowMs(), 0) : value;
    }
    return std::nullopt;
}

HttpServiceError refusalError(const QString &text, const QByteArray &body)
{
    return HttpServiceError(HttpServiceError::Kind::badResponse, text, 429, {}, QString::fromUtf8(body));
}

std::optional<QString> refusal(const QString &platform)
{
    const qint64 remaining = remainingMs(platform);
    if (remaining <= 0)
        return std::nullopt;
    return refusalText(platform, pauses().value(platform), remaining);
}

qint64 remainingMs(const QString &platform)
{
    const auto found = pauses().constFind(platform);
    if (found == pauses().cend())
        return 0;
    const qint64 left = found->untilMs - Clock::current().nowMs();
    if (left <= 0) {
        pauses().remove(platform);
        return 0;
    }
    return left;
}

void clear()
{
    pauses().clear();
}

} // namespace RequestPause
