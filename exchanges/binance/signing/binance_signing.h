#pragma once

#include "core/net/http_service.h"
#include "core/orders/contract/secret_text.h"

#include <QMap>
#include <QString>
#include <QVariantMap>

#include <optional>

// How every signed Binance call is put together: the sorted parameter text,
// its HMAC-SHA256 signature, and the two ways values may enter it.
//
// REST queries percent-encode every value and sign the encoded text exactly
// as it is sent, so no value can add or change a parameter. Socket-API
// parameters travel as JSON while the signature covers their raw text, so
// there only Binance's own alphabet is accepted (findUnsafeWsParameter).
namespace BinanceSigning {

// Keys ascending by code unit; a pair whose value is blank after trimming is
// left out; values (not trimmed) percent-encoded; pairs joined with "&".
QString sortedQuery(const QMap<QString, QString> &params);

// HMAC-SHA256 of the text keyed by the secret, 64 lowercase hex characters.
QString sign(const QString &payload, const SecretText &secret);

// The text a socket parameter is signed with: booleans "true"/"false",
// integers in decimal, floating-point numbers as the JSON message writes them.
QString wsValueText(const QVariant &value);

// The signed text of socket parameters: every key except "signature",
// ascending; missing values and blank texts left out; raw, not encoded.
QString wsSortedQuery(const QVariantMap &params);

// The first parameter whose value lies outside what Binance accepts for it
// (symbols, client ids, the fixed value lists, plain decimal numbers); none
// when every value is safe to sign raw.
std::optional<QString> findUnsafeWsParameter(const QVariantMap &params);

// The signature of socket parameters (any "signature" among them is left
// out), after checking them: throws AppError naming the offending parameter.
QString wsSignature(const QVariantMap &params, const SecretText &secret);
// The parameters with their "signature".
QVariantMap signWsParams(QVariantMap params, const SecretText &secret);

// The request options of a signed REST call: the API key header and the
// already signed query, sent byte for byte and never outside a configured proxy.
HttpRequestOptions signedRequestOptions(const SecretText &apiKey, const QString &signedQuery);

} // namespace BinanceSigning
