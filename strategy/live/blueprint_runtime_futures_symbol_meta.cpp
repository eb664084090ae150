#include "strategy/live/blueprint_runtime_futures_symbol_meta.h"

#include "core/exchange_kit/row_readers.h"
#include "core/net/trade_platform.h"
#include "core/orders/contract/trade_platform_service.h"
#include "core/storage/config_service.h"
#include "framework/service_locator.h"
#include "strategy/runtime/blueprint_runtime_values.h"

namespace BlueprintRuntimeFuturesSymbolMeta {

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
    if (auto *venue = ServiceLocator::instance().find<TradePlatformService>(
            TradePlatform::normalizePlatformName(platform))) {
        const std::optional<QVariantMap> listed = co_await venue->fetchFuturesSymbolMeta(symbol);
        if (listed && !listed->isEmpty())
            co_return catalogRow ? mergeInstrumentMeta(*catalogRow, *listed) : *listed;
    }
    co_return catalogRow;
}

} // namespace BlueprintRuntimeFuturesSymbolMeta
