#pragma once

#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <optional>

// What a frame of an account's user socket says beyond what the exchange
// service applies: frames after which the balances or the spot open orders
// are fetched again, and the end of a Binance listen key. Frames come as the
// socket delivered them (decoded JSON, text or bytes); anything undecodable
// answers false.
namespace AccountStreamEvents {

// HTX spot: an order, trade or clearing push ("ch"/"topic"), or a push whose
// "data"/"tick"/"detail" names an order or trade id. The message as the HTX
// service decoded it (its pushes come gzipped).
bool isHtxSpotOrderOrTradePayload(const QVariant &frame);
// Bybit: an "order…"/"execution…" topic with no rows or a spot (or
// uncategorised) row.
bool isBybitSpotOrderOrExecPayload(const QVariant &frame);
// OKX: rows on the "orders" or "orders-algo" channel.
bool isOkxSpotOrderPayload(const QVariant &frame);
// Binance events that move the balances of the market's account.
bool isBinanceBalanceAffectingPayload(const QVariant &frame, bool futures);
// Binance spot "executionReport" and "listStatus".
bool isBinanceSpotOrderPayload(const QVariant &frame);
// "listenKeyExpired" or "eventStreamTerminated", unless the frame names
// another listen key than the session's.
bool isBinanceListenKeyExpiredEvent(const QVariant &frame, const std::optional<QString> &sessionListenKey);

// Bitget spot rows on the "orders"/"orders-algo" channel.
bool isBitgetSpotOrderPayload(const QVariant &frame);
QList<QVariantMap> extractBitgetSpotOrderRows(const QVariant &frame);
bool isBitgetSpotOpenLikeStatus(const QVariantMap &row);
// Whether the local open orders already hold the Bitget order a pushed row
// describes: by order id, by client id, or (for rows without ids and for
// optimistic amends) by symbol, side, type, price and size.
bool existsBitgetSpotOpenOrderRecord(const QList<QVariantMap> &localOpenOrders, const QString &accountKey,
                                     const QVariantMap &row);

} // namespace AccountStreamEvents
