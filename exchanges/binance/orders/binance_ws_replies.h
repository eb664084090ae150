#pragma once

#include "core/orders/service/order_ws_adapter_base.h"

#include <QString>
#include <QVariant>

#include <optional>

// How replies of Binance's WebSocket API read, on the spot and the futures
// order sockets alike.
namespace BinanceWsReplies {

// A map whose numeric "status" is 200, or that has a "result" and no "error".
bool isSuccess(const QVariant &reply);
// The map's "id" as text; none for anything else.
std::optional<QString> responseId(const QVariant &reply);
// The "msg" (else "message") of the map's "error", else of the map itself;
// none when neither has one.
std::optional<QString> message(const QVariant &reply);
// Binance's -1020 ("This operation is not supported."): the socket does not
// offer the operation, so nothing was done and another route may carry it.
bool isUnsupportedOperation(const QVariant &reply);
// A refused order as the trader reads it: "Binance error: <msg>" in the UI's
// language, Binance's words as it sent them (its code stays in the reply).
QString refusalText(const QVariant &reply);
// The pause a reply of status 429 (too many requests) or 418 (the address is
// banned) asks for: until its "error.data.retryAfter" (epoch ms), measured
// against the "serverTime" beside it so the local clock does not matter;
// without them as long as an HTTP 429 or 418 without Retry-After.
std::optional<OrderSocketPause> pauseAsked(const QVariant &reply);

} // namespace BinanceWsReplies
