// The live rules of an OKX perpetual swap (OkxService::fetchFuturesSymbolMeta),
// read from OKX's public instrument list without credentials: OKX counts swap
// orders in contracts, so a stale contract value in the catalog would send a
// wrong size.
#include "exchanges/okx/okx_service.h"

#include "core/exchange_kit/row_readers.h"
#include "core/net/trade_platform.h"
#include "framework/app_error.h"
#include "framework/debug_printer.h"

#include <QJsonObject>

#include <cmath>

namespace {

// The contract fields an instrument lends the order's sizing. A size that
// does not read as a positive number is left out, so it never replaces a
// catalog value the adapter could use.
const char *const kSizeFields[] = {"ctVal", "lotSz", "minSz", "tickSz"};
const char *const kTextFields[] = {"ctValCcy", "settleCcy", "instIdCode"};

QVariantMap instrumentExtra(const QVariantMap &instrument)
{
    QVariantMap extra;
    for (const char *key : kSizeFields) {
        const QVariant value = instrument.value(QLatin1String(key));
        const std::optional<double> size = RowReaders::number(value);
        if (size && *size > 0.0 && std::isfinite(*size))
            extra.insert(QLatin1String(key), value);
    }
    for (const char *key : kTextFields) {
        const QVariant value = instrument.value(QLatin1String(key));
        if (!RowReaders::trimmed(value).isEmpty())
            extra.insert(QLatin1String(key), value);
    }
    return extra;
}

// BTCUSDT for "btc-usdt", "BTC-USDT-SWAP" or "BTCUSDT".
QString plainSymbol(const QString &symbol)
{
    QString text = symbol.trimmed().toUpper();
    text.remove(u'-');
    if (text.endsWith(u"SWAP"))
        text.chop(4);
    return text;
}

} // namespace

QString OkxService::swapInstrumentId(const QString &symbol)
{
    const QString plain = plainSymbol(symbol);
    for (const QString &quote : {QStringLiteral("USDT"), QStringLiteral("USDC"), QStringLiteral("USD")}) {
        if (!plain.endsWith(quote))
            continue;
        const QString base = plain.chopped(quote.size());
        return base.isEmpty() ? QString() : base + u'-' + quote + QStringLiteral("-SWAP");
    }
    return {};
}

QCoro::Task<std::optional<QVariantMap>> OkxService::fetchFuturesSymbolMeta(QString symbol)
{
    const QString instId = swapInstrumentId(symbol);
    if (instId.isEmpty())
        co_return std::nullopt;
    const QStringList parts = instId.split(u'-');
    const QString base = parts.value(0);
    const QString quote = parts.value(1);
    QVariantMap instrument;
    try {
        HttpRequestOptions options;
        options.query = {{QStringLiteral("instType"), QStringLiteral("SWAP")}, {QStringLiteral("instId"), instId}};
        const QString url = TradePlatform::getPlatformValue(QStringLiteral("spot_http"), platformName())
                            + QStringLiteral("/api/v5/public/instruments");
        const HttpServiceResponse<QJsonValue> response = co_await HttpService::to().get(url, std::move(options));
        if (response.statusCode != 200 || !response.data || !response.data->isObject())
            co_return std::nullopt;
        const QVariantMap body = response.data->toObject().toVariantMap();
        if (RowReaders::text(body.value(QStringLiteral("code"))) != u"0")
            co_return std::nullopt;
        const QVariantList data = body.value(QStringLiteral("data")).toList();
        if (data.isEmpty() || data.first().typeId() != QMetaType::QVariantMap)
            co_return std::nullopt;
        instrument = data.first().toMap();
    } catch (...) {
        // Tagged as the strategy gateway's: its orders are the ones that ask.
        debugPrint(QStringLiteral("[BlueprintGateway] fetch OKX futures symbol meta failed: ")
                   + UnhandledErrors::describe(std::current_exception()));
        co_return std::nullopt;
    }
    co_return QVariantMap{{QStringLiteral("platform"), platformName()},
                          {QStringLiteral("type"), QStringLiteral("Futures")},
                          {QStringLiteral("mode"), quote == u"USD" ? QStringLiteral("COIN") : quote},
                          {QStringLiteral("symbol"), plainSymbol(symbol)},
                          {QStringLiteral("prefix"), base},
                          {QStringLiteral("base_asset"), base},
                          {QStringLiteral("suffix"), quote},
                          {QStringLiteral("quote_asset"), quote},
                          {QStringLiteral("extra"), instrumentExtra(instrument)}};
}
