#pragma once

#include "core/net/web_socket_client.h"

// Bybit's own heartbeat, which its documentation asks of every client on the
// public, private and trade sockets: {"op":"ping"} every 20 s. Its answer is
// JSON that names a connection: {"op":"pong",...} on the private and trade
// sockets, {"ret_msg":"pong","op":"ping",...} on the public ones.
namespace BybitHeartbeat {

// Whether the frame is Bybit's answer to a ping.
bool isPong(const WsEvent &frame);
// The options with the heartbeat added; pongs still reach the stream.
WsConnectOptions added(WsConnectOptions options);

} // namespace BybitHeartbeat
