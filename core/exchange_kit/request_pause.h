#pragma once

#include "core/net/http_service_error.h"

#include <QByteArray>
#include <QMap>
#include <QString>

#include <exception>
#include <optional>

// The pause an exchange asks for when it limits requests: HTTP 429 (too many
// requests) or 418 (the address is banned for ignoring 429s), for the time in
// "Retry-After" (seconds). Until it ends, nothing is sent to that exchange and
// the caller shows the returned refusal. One pause per exchange, process-wide,
// on the injected clock; UI thread only.
namespace RequestPause {

// Records a reply's status and headers; the refusal to show when it asks for
// a pause, none otherwise. Without "Retry-After" the pause is 60 s for a 429
// (or defaultRateLimitMs, for exchanges that count their limits over a few
// seconds) and 120 s for a 418.
std::optional<QString> record(const QString &platform, int statusCode, const QMap<QString, QString> &headers,
                              qint64 defaultRateLimitMs = 60'000);
// The same for a caught error: an HttpServiceError with its status and headers.
std::optional<QString> recordError(const QString &platform, const std::exception_ptr &error,
                                   qint64 defaultRateLimitMs = 60'000);
// A pause the exchange asks for its own way (a limit code in the reply, a
// reset time in its headers); the refusal to show.
QString pauseFor(const QString &platform, qint64 lengthMs, bool banned = false);
// The pause a 429 or 418 asks for when it names no length: defaultRateLimitMs
// for a 429, 120 s for a 418.
qint64 defaultLengthMs(int statusCode, qint64 defaultRateLimitMs = 60'000);
// A reset time an exchange sends in a header: epoch milliseconds when it is
// one, else milliseconds from now; none when the header is absent or unread.
std::optional<qint64> resetHeaderMs(const QMap<QString, QString> &headers, const QString &name);
// The refusal of a request held back (or refused for its rate) as the
// exchange's own 429 comes: callers read a 4xx with a body as a refusal the
// exchange never acted on. `body` is the exchange's error shape with the
// refusal text in it.
HttpServiceError refusalError(const QString &text, const QByteArray &body);
// The refusal to show while the exchange's pause lasts; none once it is over.
std::optional<QString> refusal(const QString &platform);
// Milliseconds left of the exchange's pause (0 when none).
qint64 remainingMs(const QString &platform);
// Ends every pause (tests, sign-out).
void clear();

} // namespace RequestPause
