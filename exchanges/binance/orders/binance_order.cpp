// Order rows shared by both Binance markets: status and type labels, the
// chart symbols the per-symbol queries ask about.
#include "exchanges/binance/binance_service.h"

#include "core/exchange_kit/row_readers.h"
#include "core/i18n/translation.h"
#include "core/storage/config_service.h"

#include <QSet>

namespace {

QString labelFrom(const QString &value, std::initializer_list<std::pair<const char *, const char *>> table)
{
    for (const auto &[key, translationKey] : table)
        if (value == QLatin1String(key))
            return i18n(QLatin1String(translationKey));
    return {};
}

// A USDⓈ-M USDT perpetual: upper-case letters and digits ending in USDT.
bool isUsdtPerpetual(const QString &symbol)
{
    if (symbol.isEmpty() || !symbol.endsWith(QLatin1String("USDT")))
        return false;
    return std::all_of(symbol.cbegin(), symbol.cend(), [](QChar c) {
        return (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) || (c >= QLatin1Char('0') && c <= QLatin1Char('9'));
    });
}

bool hasUsdtMode(const QVariant &mode)
{
    const QString text = RowReaders::text(mode).toUpper();
    return text.isEmpty() || text == QLatin1String("USDT");
}

} // namespace

QString BinanceService::orderStatusLabel(const QString &status)
{
    const QString label = labelFrom(status.toUpper(), {{"NEW", "new_label"},
                                                       {"PARTIALLY_FILLED", "partially_filled_label"},
                                                       {"FILLED", "fully_filled_label"},
                                                       {"CANCELED", "canceled_label"},
                                                       {"EXPIRED", "expired_label"},
                                                       {"REJECTED", "rejected_label"},
                                                       {"PENDING_CANCEL", "canceling_label"}});
    return label.isEmpty() ? status : label;
}

QString BinanceService::futuresOrderTypeLabel(const QString &type)
{
    const QString label = labelFrom(type, {{"LIMIT", "limit_entrust_label"},
                                           {"MARKET", "market_entrust_label"},
                                           {"STOP", "stop_loss_limit_label"},
                                           {"STOP_MARKET", "stop_loss_market_label"},
                                           {"TAKE_PROFIT", "take_profit_limit_label"},
                                           {"TAKE_PROFIT_MARKET", "take_profit_market_label"}});
    return label.isEmpty() ? type : label;
}

QStringList BinanceService::historySymbols(bool futures)
{
    constexpr int kMaxSymbols = 20;
    QStringList symbols;
    const ConfigService *config = ServiceLocator::instance().find<ConfigService>();
    if (!config)
        return symbols;
    if (!futures) {
        for (const QString &entry : config->chartSymbols()) {
            if (symbols.size() == kMaxSymbols)
                break;
            if (!entry.trimmed().isEmpty())
                symbols.append(entry.trimmed().toUpper());
        }
        return symbols;
    }
    QSet<QString> allowed;
    for (const QVariantMap &row : config->futuresSymbolCatalog()) {
        const QString symbol = RowReaders::text(row.value(QStringLiteral("symbol"))).toUpper();
        if (isUsdtPerpetual(symbol) && hasUsdtMode(row.value(QStringLiteral("mode"))))
            allowed.insert(symbol);
    }
    for (const QMap<QString, QString> &row : config->futuresChartSymbols()) {
        if (symbols.size() == kMaxSymbols)
            break;
        const QString symbol = row.value(QStringLiteral("symbol")).toUpper();
        if (!isUsdtPerpetual(symbol) || !hasUsdtMode(row.value(QStringLiteral("mode"))))
            continue;
        if ((!allowed.isEmpty() && !allowed.contains(symbol)) || symbols.contains(symbol))
            continue;
        symbols.append(symbol);
    }
    return symbols;
}
