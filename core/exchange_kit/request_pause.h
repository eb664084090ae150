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
// a pause, none otherwise. Without "Retry-After" the pause is 60 s for a
// 429 and 120 s for a 418.
std::optional<QString> record(const QString &platform, int statusCode, const QMap<QString, QString> &headers);
// The refusal to show while the exchange's pause lasts; none once it is over.
std::optional<QString> refusal(const QString &platform);
// Milliseconds left of the exchange's pause (0 when none).
qint64 remainingMs(const QString &platform);
// Ends every pause (tests, sign-out).
void clear();

} // namespace RequestPause
