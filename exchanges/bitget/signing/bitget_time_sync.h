#pragma once

#include "core/net/http_service.h"

#include <QCoroTask>
#include <QString>
#include <QVariant>

#include <exception>
#include <functional>
#include <optional>

// The offset between Bitget's server clock and ours, one per REST origin, and
// the timestamp every signed Bitget request carries (the service's and the
// order adapters'). Process-wide: one clock per origin, shared by every caller.
//
// A measurement stays fresh for 120 s; concurrent callers of one origin share
// one "/api/v2/public/time" request. Timestamps sit 500 ms behind the
// corrected clock. Wall time comes from Clock::current().
class BitgetTimeSync {
public:
    BitgetTimeSync() = delete;

    static constexpr qint64 kSafetyBackoffMs = 500;
    static constexpr qint64 kMaxAgeMs = 120'000;
    static constexpr const char *kDefaultBaseUrl = "https://api.bitget.com";

    using SignedCall = std::function<QCoro::Task<HttpServiceResponse<QJsonValue>>(QString timestamp)>;

    // Runs a signed request stamped with the corrected time; a timestamp
    // rejection on the first attempt (in the reply or in the error it raised)
    // forces a new measurement at once. A read (`resend`) is then sent once
    // more and its second outcome is final; a state-changing request is not
    // sent again: its refusal is the outcome.
    static QCoro::Task<HttpServiceResponse<QJsonValue>> runSignedRequest(QString label, QString baseUrl,
                                                                         SignedCall request, bool resend = true);

    // Offset + local time − 500 ms, without any request.
    static qint64 currentTimestampMsCached(const QString &baseUrl);
    // The same after making sure the origin's offset is fresh.
    static QCoro::Task<qint64> currentTimestampMs(QString baseUrl, bool forceRefresh = false);
    static QCoro::Task<> ensureSynchronized(QString baseUrl, bool forceRefresh = false);

    // Bitget's timestamp rejection: code "40008" (also nested under "error"),
    // or a message about an expired request timestamp. Takes decoded replies,
    // texts and caught errors.
    static bool isTimestampError(const QVariant &value);
    static bool isTimestampError(const std::exception_ptr &error);

    // Scheme, host and a port other than the scheme's default; the default
    // origin for a blank or unreadable address.
    static QString normalizeBaseUrl(const QString &baseUrl);
    // "data.serverTime" (else "server_time") when positive, else the top-level
    // "serverTime", "server_time" or "requestTime".
    static std::optional<qint64> extractServerTime(const QVariant &reply);

    // Test hooks.
    static void reset();
    static qint64 offsetMs(const QString &baseUrl);

private:
    static QCoro::Task<> sync(QString key);
};
