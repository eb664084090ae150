#pragma once

#include "core/orders/contract/order_request.h"

#include <QSet>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <optional>

// The pure rules of an HTX spot order over the trade socket: the symbol's
// precision, amounts and prices cut to it, the "create-order" and "cancel"
// requests, how a reply is recognised and read. Steps and scales are exact on
// their grid: a value within a billionth of a step of a multiple is on it.
namespace HtxSpotOrderRules {

// One precision pair: a step and its number of decimals. After resolution a
// known precision without step has step 10^-precision and a known step
// without precision has the step's decimals; a pair may stay absent.
struct Precision {
    std::optional<double> step;
    std::optional<int> decimals;
};

struct SymbolMeta {
    Precision amount; // base-currency amounts
    Precision value;  // quote-currency values (the amount of a market buy)
    Precision price;
};

// The precision of a spot catalog row ("extra" holds HTX's
// "amount-precision", "value-precision", "price-precision" and their aliases).
SymbolMeta metaFromCatalogRow(const QVariantMap &row);

// Decimals of a step written with 12 decimals (0.001 → 3, 0.5 → 1, 10 → 0).
int decimalsFromStep(double step);
// Toward zero at scale decimals; a negative scale leaves x.
double truncateToScale(int scale, double x);
double floorToStep(double x, double step);
// Down to the pair: the step when known, else the decimals (absent: 8, at most 12).
double quantize(const Precision &pair, double x);
// The quantised value as HTX wants it: the pair's decimals, trailing zeros dropped.
QString formatNumber(const Precision &pair, double x, int fallbackScale = 8);
// x with exactly scale decimals, trailing zeros (and a bare point) dropped.
QString formatScaled(int scale, double x);

// The amount of the order: base quantity for limits and sells, the quote
// value for a market buy (the amount the user typed, else quantity ×
// reference price); 0 when it cannot be known.
double orderAmount(const OrderRequest &request);
// Which pair the amount of the request is cut to.
const Precision &amountPairOf(const SymbolMeta &meta, const OrderRequest &request);

// "buy-limit", "sell-market", … of a plain order.
QString plainOrderType(bool isBuy, bool isLimit);
// "buy-market", "buy-stop-limit", "buy-stop-limit-fok", … of a conditional order.
QString conditionalOrderType(bool isBuy, bool isLimit, const std::optional<QString> &timeInForce);
// "gte" or "lte" from extra "htxOperator"/"operator", else the trigger
// against the first positive of reference price, last close and price; ""
// when no base is known.
QString triggerOperator(const OrderRequest &request, double trigger, std::optional<double> lastClose);

// A client id of 1 to 18 digits as given; other text becomes the clock's
// milliseconds and a 5-digit hash of it; empty stays empty.
QString normalizeClientOrderId(const QString &value, qint64 nowMs);

// "code" (or "err-code") 0 or 200; without a code "status" "ok".
bool isSuccess(const QVariant &reply);
// "<message> (code=<code>)", the message alone, or the translated fallback.
QString replyMessage(const QVariant &reply);
// The order id of an accepted "create-order" ("data" text, number or map).
QString orderIdOf(const QVariantMap &reply);
// HTX's error name of a refused reply, lower-cased: its textual "err-code",
// else the name the trade socket writes ahead of its message
// ("code":1003, "message":"order-orderamount-precision-error: ..."); empty
// when the reply names none.
QString errorName(const QVariant &reply);
// The scale HTX names ("scale: `2`") when it refuses an amount's decimals
// ("order-orderamount-precision-error"); none for any other refusal.
std::optional<int> amountScaleFromError(const QVariant &reply);

// The request {"cid", "ch": "cancel", "params": {"order-ids"|"client-order-ids": [id]}}.
QVariantMap cancelRequest(const QString &cid, const QString &orderId, const QString &clientOrderId);
// Every order or client id named in a cancel reply's "success" or "failed".
QSet<QString> cancelIds(const QVariant &value);
// The message of the first "failed" entry that has one, with its code.
QString cancelFailedMessage(const QVariant &failed);

// The open-order row shown at once for an accepted limit or conditional order.
QVariantMap optimisticOpenOrder(const OrderRequest &request, const SymbolMeta &meta, const QString &orderId,
                                const QString &clientOrderId, qint64 nowMs);

} // namespace HtxSpotOrderRules
