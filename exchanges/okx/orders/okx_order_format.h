#pragma once

#include <QString>
#include <QVariantMap>

#include <optional>
#include <utility>

// Text rules both OKX order adapters (and their amendments) share: instrument
// ids, the step grid, client ids and the per-item result of a trade reply.
namespace OkxOrderFormat {

// BTCUSDT splits into BTC and USDT. Quotes are tried longest first (FDUSD,
// USDT, USDC, USD, BTC, ETH, BNB, OKB); none when no quote leaves a base.
std::optional<std::pair<QString, QString>> splitSymbol(const QString &symbol);

// The OKX instrument id of a symbol: BTCUSDT gives BTC-USDT-SWAP (swap) or
// BTC-USDT (spot); BTC-USDT gives BTC-USDT-SWAP for a swap; ids that already
// name SWAP or PERP, and symbols without a known quote, stay as they are.
QString resolveInstId(const QString &symbol, bool swap);

// floor(value / step) × step, where a value within a billionth of a step of
// a multiple counts as on it (0.7 @ 0.1 stays 0.7). A step not above 0
// leaves the value.
double floorToStep(double value, double step);

// Decimal places a step carries: 0.01 gives 2, 1e-7 gives 7, 1 gives 0.
int decimalPlaces(double step);

// The floored value written with the step's decimals, trailing zeros
// removed: 65000.27 @ 0.1 gives "65000.2", 2.3 @ 0.1 gives "2.3". A step not
// above 0 gives the value's shortest text.
QString formatByStep(double value, double step);

// OKX takes client ids of 1 to 32 letters and digits: everything else is
// dropped and a longer id keeps its last 32 characters.
QString normalizeClientOrderId(const QString &text);

// The failure text of a trade reply, or none when it succeeded: envelope
// "code" "0" and the first item's "sCode" empty or "0". The text is the
// item's "sMsg", else the envelope's "msg", else "OKX API error"; a code is
// put in front when there is one.
std::optional<QString> replyFailure(const QVariantMap &reply);
// The first item of a reply's "data" (empty when there is none).
QVariantMap firstItem(const QVariantMap &reply);

} // namespace OkxOrderFormat
