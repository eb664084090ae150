#pragma once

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

} // namespace BinanceWsReplies
