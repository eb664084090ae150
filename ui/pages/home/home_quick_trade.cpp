#include "ui/pages/home/home_quick_trade.h"

#include "chart/src/core/kline_entity.h"
#include "core/exchange_kit/decimal_step.h"
#include "core/format/general_utils.h"
#include "core/i18n/translation.h"
#include "core/net/trade_platform.h"
#include "core/orders/service/symbol_order_rules.h"
#include "core/shell/chart_window_model.h"
#include "core/storage/config_service.h"

#include <cmath>

namespace HomeQuickTrade {

namespace {

QString text(const QVariantMap &row, const char *key)
{
    return row.value(QLatin1String(key)).toString().trimmed();
}

std::optional<double> number(const QVariant &value)
{
    bool ok = false;
    const double parsed = value.toString().trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(parsed))
        return std::nullopt;
    return parsed;
}

std::optional<int> wholeLeverage(const QVariant &value)
{
    const std::optional<double> parsed = number(value);
    if (!parsed || *parsed <= 0)
        return std::nullopt;
    return static_cast<int>(std::min(std::floor(*parsed), 1e6));
}

} // namespace

QString accountKey(const QVariantMap &account)
{
    if (account.contains(QStringLiteral("id")) && !account.value(QStringLiteral("id")).isNull())
        return QStringLiteral("id:") + account.value(QStringLiteral("id")).toString();
    return text(account, "platform") + QStringLiteral("::") + text(account, "name");
}

bool isFuturesTile(const ChartWindowModel &tile)
{
    return tile.type.trimmed().toUpper() == QLatin1String("FUTURES");
}

double amountOf(const ChartWindowModel &tile)
{
    if (tile.quickTradeAmount() > 0)
        return tile.quickTradeAmount();
    return isFuturesTile(tile) ? 300.0 : 0.15;
}

std::optional<QVariantMap> catalogRow(const ConfigService &config, const QString &platform,
                                      const ChartWindowModel &tile)
{
    const bool futures = isFuturesTile(tile);
    QStringList modes;
    auto addMode = [&modes](const QString &mode) {
        if (!modes.contains(mode))
            modes.append(mode);
    };
    const QString mode = tile.mode.value_or(QString()).trimmed().toUpper();
    const QString suffix = tile.suffix.trimmed().toUpper();
    if (!mode.isEmpty())
        addMode(mode);
    if (!suffix.isEmpty())
        addMode(suffix);
    if (suffix.endsWith(QLatin1String("USDT")))
        addMode(QStringLiteral("USDT"));
    if (suffix.endsWith(QLatin1String("USDC")))
        addMode(QStringLiteral("USDC"));
    if (suffix.endsWith(QLatin1String("USD")))
        addMode(QStringLiteral("COIN"));
    addMode(QString());

    QString pair = GeneralUtils::normalizeSymbolPair((tile.prefix + tile.suffix).trimmed());
    if (pair.isEmpty())
        pair = GeneralUtils::normalizeSymbolPair(tile.symbol);
    const QString symbol = GeneralUtils::normalizeSymbolPair(tile.symbol);
    for (const QString &name : {pair, symbol}) {
        if (name.isEmpty())
            continue;
        for (const QString &candidate : std::as_const(modes)) {
            const auto row = config.findSymbolCatalogItem(futures, platform, name,
                                                          candidate.isEmpty() ? std::nullopt
                                                                              : std::optional<QString>(candidate));
            if (row)
                return row;
        }
    }
    return std::nullopt;
}

std::optional<int> maxLeverage(const std::optional<QVariantMap> &row, const QString &platform)
{
    if (row) {
        const QVariant value = row->contains(QStringLiteral("max_lever")) ? row->value(QStringLiteral("max_lever"))
                                                                          : row->value(QStringLiteral("maxLever"));
        if (const auto lever = wholeLeverage(value))
            return lever;
    }
    const QString wanted = platform.trimmed().toUpper();
    for (const QVariantMap &entry : TradePlatform::platformList()) {
        if (text(entry, "name").toUpper() == wanted)
            return wholeLeverage(entry.value(QStringLiteral("futures_max_lever")));
    }
    return std::nullopt;
}

std::optional<QString> disableReason(const ConfigService &config, const QVariantMap &account,
                                     const ChartWindowModel &tile, int selectedLeverage)
{
    QString pair = GeneralUtils::normalizeSymbolPair((tile.prefix + tile.suffix).trimmed());
    if (pair.isEmpty())
        pair = GeneralUtils::normalizeSymbolPair(tile.symbol);
    const QString platform = text(account, "platform");
    if (pair.isEmpty() || accountKey(account).isEmpty() || platform.isEmpty())
        return std::nullopt;
    const bool futures = isFuturesTile(tile);
    const std::optional<QVariantMap> row = catalogRow(config, platform, tile);
    if (!row) {
        return Translation::text(futures ? QStringLiteral("unsupported_futures_pair")
                                         : QStringLiteral("unsupported_spot_pair"),
                                 {{QStringLiteral("pair"), pair.toUpper()}});
    }
    if (futures) {
        const std::optional<int> max = maxLeverage(row, platform);
        if (max && *max > 0 && *max < selectedLeverage) {
            return Translation::text(QStringLiteral("current_leverage_exceeds_max"),
                                     {{QStringLiteral("selected"), QString::number(selectedLeverage)},
                                      {QStringLiteral("max"), QString::number(*max)}});
        }
    }
    return std::nullopt;
}

double referencePrice(const ChartWindowModel &tile, OrderSide side)
{
    // Each side takes the price shown on the other side's button.
    const std::optional<double> traded = side == OrderSide::buy ? tile.lastTakerSellPrice() : tile.lastTakerBuyPrice();
    if (traded && *traded > 0)
        return *traded;
    if (tile.lastPrice() > 0)
        return tile.lastPrice();
    if (!tile.klines().isEmpty() && tile.klines().last().close > 0)
        return tile.klines().last().close;
    return 0;
}

QString roundingNote(const ConfigService &config, const QString &platform, const ChartWindowModel &tile, double amount,
                     double price)
{
    if (!isFuturesTile(tile) || !(amount > 0) || !(price > 0) || !std::isfinite(amount / price))
        return {};
    const std::optional<QVariantMap> row = catalogRow(config, platform, tile);
    const std::optional<double> step = row ? SymbolOrderRules::fromCatalogRow(*row, true).stepSize : std::nullopt;
    if (!step || !(*step > 0))
        return {};
    const double base = amount / price;
    const double sent = DecimalStep::floor(base, *step);
    // Far below a step: the floor only dropped the division's last digits.
    if (!(base - sent > *step * 1e-6))
        return {};
    const QString prefix = tile.prefix.trimmed().toUpper();
    const QString amountText = DecimalStep::plainText(sent) + QLatin1Char(' ') + prefix + QStringLiteral(" \u2248 ")
                               + QString::number(sent * price, 'f', 2) + QLatin1Char(' ')
                               + tile.suffix.trimmed().toUpper();
    return Translation::text(QStringLiteral("quantity_rounded_to_step"),
                             {{QStringLiteral("step"), DecimalStep::plainText(*step)},
                              {QStringLiteral("asset"), prefix},
                              {QStringLiteral("amount"), amountText}});
}

OrderRequest buildRequest(const ChartWindowModel &tile, OrderSide side, const QString &platform, double price,
                          int storedLeverage, const QString &dataSource)
{
    const bool futures = isFuturesTile(tile);
    OrderRequest::Fields f;
    f.platform = platform.trimmed();
    f.symbol = GeneralUtils::normalizeSymbolPair(tile.symbol);
    f.marketType = futures ? OrderMarketType::futures : OrderMarketType::spot;
    f.side = side;
    f.type = OrderTypeKind::market;
    f.quantity = amountOf(tile);
    f.quantityUnit = OrderQuantityUnit::quote;
    f.referencePrice = price;
    if (futures)
        f.mode = tile.mode;
    f.extra.insert(QStringLiteral("dataSource"), dataSource);
    f.extra.insert(QStringLiteral("quickTrade"), true);
    if (futures)
        f.extra.insert(QStringLiteral("lever"), std::clamp(storedLeverage, 1, kMaxLeverage));
    return OrderRequest(f);
}

} // namespace HomeQuickTrade
