#include "strategy/live/blueprint_runtime_futures_symbol_meta.h"

#include "core/exchange_kit/row_readers.h"
#include "core/net/http_service.h"
#include "core/net/trade_platform.h"
#include "core/storage/config_service.h"
#include "framework/app_error.h"
#include "framework/debug_printer.h"
#include "framework/service_locator.h"
#include "strategy/runtime/blueprint_runtime_values.h"

#include <QJsonObject>

#include <cmath>

namespace BlueprintRuntimeFuturesSymbolMeta {

namespace {

// The contract fields an OKX instrument lends the order's sizing. A size
// that does not read as a positive number is left out, so it never replaces
// a catalog value the adapter could use.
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

} // namespace

std::optional<QString> modeCandidate(const QString &text)
{
    const QString upper = text.trimmed().toUpper();
    if (upper.isEmpty())
        return std::nullopt;
    QString letters;
    for (const QChar c : upper) {
        if ((c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9'))
            letters.append(c);
    }
    if (letters.contains(u"USDT"))
        return QStringLiteral("USDT");
    if (letters.contains(u"USDC"))
        return QStringLiteral("USDC");
    if (letters.contains(u"COIN") || letters.endsWith(u"USD"))
        return QStringLiteral("COIN");
    return upper;
}

QList<std::optional<QString>> modeCandidates(const QString &contractMode, const QString &symbol)
{
    QList<std::optional<QString>> candidates;
    for (const std::optional<QString> &mode : {modeCandidate(contractMode), modeCandidate(symbol)}) {
        if (mode && !candidates.contains(mode))
            candidates.append(mode);
    }
    candidates.append(std::nullopt);
    return candidates;
}

bool isOkxPlatformName(const QString &platform)
{
    const QString upper = platform.trimmed().toUpper();
    return upper.contains(u"OKX") || upper.contains(u"OKEX");
}

QString okxSwapInstrumentId(const QString &symbol)
{
    const QString normalized = BlueprintRuntimeValues::normalizeSymbol(symbol);
    for (const QString &quote : {QStringLiteral("USDT"), QStringLiteral("USDC"), QStringLiteral("USD")}) {
        if (!normalized.endsWith(quote))
            continue;
        const QString base = normalized.chopped(quote.size());
        return base.isEmpty() ? QString() : base + u'-' + quote + QStringLiteral("-SWAP");
    }
    return {};
}

QCoro::Task<std::optional<QVariantMap>> fetchOkxInstrumentMeta(QString symbol)
{
    const QString instId = okxSwapInstrumentId(symbol);
    if (instId.isEmpty())
        co_return std::nullopt;
    const QStringList parts = instId.split(u'-');
    const QString base = parts.value(0);
    const QString quote = parts.value(1);
    QVariantMap instrument;
    try {
        HttpRequestOptions options;
        options.query = {{QStringLiteral("instType"), QStringLiteral("SWAP")}, {QStringLiteral("instId"), instId}};
        const QString url = TradePlatform::getPlatformValue(QStringLiteral("spot_http"), QStringLiteral("OKX"))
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
        debugPrint(QStringLiteral("[BlueprintGateway] fetch OKX futures symbol meta failed: ")
                   + UnhandledErrors::describe(std::current_exception()));
        co_return std::nullopt;
    }
    co_return QVariantMap{{QStringLiteral("platform"), QStringLiteral("OKX")},
                          {QStringLiteral("type"), QStringLiteral("Futures")},
                          {QStringLiteral("mode"), quote == u"USD" ? QStringLiteral("COIN") : quote},
                          {QStringLiteral("symbol"), BlueprintRuntimeValues::normalizeSymbol(symbol).toUpper()},
                          {QStringLiteral("prefix"), base},
                          {QStringLiteral("base_asset"), base},
                          {QStringLiteral("suffix"), quote},
                          {QStringLiteral("quote_asset"), quote},
                          {QStringLiteral("extra"), instrumentExtra(instrument)}};
}

QVariantMap mergeInstrumentMeta(const QVariantMap &catalogRow, const QVariantMap &instrumentMeta)
{
    QVariantMap merged = catalogRow;
    for (auto it = instrumentMeta.cbegin(); it != instrumentMeta.cend(); ++it) {
        if (it.key() != u"extra" && RowReaders::trimmed(merged.value(it.key())).isEmpty()
            && !RowReaders::isMissing(it.value()))
            merged.insert(it.key(), it.value());
    }
    QVariantMap extra = ConfigService::parseSymbolExtra(catalogRow.value(QStringLiteral("extra")));
    const QVariantMap instrumentExtra = ConfigService::parseSymbolExtra(instrumentMeta.value(QStringLiteral("extra")));
    for (auto it = instrumentExtra.cbegin(); it != instrumentExtra.cend(); ++it)
        extra.insert(it.key(), it.value());
    merged.insert(QStringLiteral("extra"), extra);
    return merged;
}

QCoro::Task<std::optional<QVariantMap>> resolveForLiveOrder(BlueprintRuntimeGatewayContext context, QString platform,
                                                            QString symbol)
{
    const ConfigService *config = ServiceLocator::instance().find<ConfigService>();
    if (!config)
        co_return std::nullopt;
    platform = (platform.trimmed().isEmpty() ? context.platform : platform).trimmed();
    symbol = BlueprintRuntimeValues::normalizeSymbol(symbol);
    if (platform.isEmpty() || symbol.isEmpty())
        co_return std::nullopt;
    std::optional<QVariantMap> catalogRow;
    for (const std::optional<QString> &mode : modeCandidates(context.contractMode, symbol)) {
        catalogRow = config->findSymbolCatalogItem(true, platform, symbol, mode);
        if (catalogRow)
            break;
    }
    if (isOkxPlatformName(platform)) {
        const std::optional<QVariantMap> instrument = co_await fetchOkxInstrumentMeta(symbol);
        if (instrument && !instrument->isEmpty())
            co_return catalogRow ? mergeInstrumentMeta(*catalogRow, *instrument) : *instrument;
    }
    co_return catalogRow;
}

} // namespace BlueprintRuntimeFuturesSymbolMeta
