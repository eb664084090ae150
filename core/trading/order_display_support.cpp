#include "core/trading/order_display_support.h"

#include "core/exchange_kit/row_readers.h"
#include "core/i18n/translation.h"
#include "core/trading/trade_line_rule_support.h"
#include "core/trading/trading_row_policy.h"

#include <cmath>

namespace {

const QColor kWaitingBlue = QColor::fromRgba(0xFF32A5E4);
const QColor kDoneGreen = QColor::fromRgba(0xFF5ECC89);
const QColor kFailedRed = QColor::fromRgba(0xFFED201D);
const QColor kNeutralGrey = QColor::fromRgba(0xFF808080);

QString tr(const char *key)
{
    return i18n(QString::fromLatin1(key));
}

QStringList keyList(std::initializer_list<const char *> keys)
{
    QStringList list;
    for (const char *key : keys)
        list << QString::fromLatin1(key);
    return list;
}

// The trimmed text of the first present key, even when it is empty.
QString textOf(const QVariantMap &row, std::initializer_list<const char *> keys)
{
    return RowReaders::trimmed(RowReaders::firstPresent(row, keyList(keys)));
}

double numberOf(const QVariantMap &row, std::initializer_list<const char *> keys)
{
    return FuturesOrderDisplaySupport::numberOf(RowReaders::firstPresent(row, keyList(keys)));
}

bool isNonEmptyList(const QVariant &value)
{
    return value.typeId() == QMetaType::QVariantList && !value.toList().isEmpty();
}

bool containsAny(const QString &text, std::initializer_list<const char *> parts)
{
    for (const char *part : parts) {
        if (text.contains(QLatin1String(part)))
            return true;
    }
    return false;
}

// Empty translations never match: every text contains the empty text.
bool containsTranslation(const QString &text, const char *key)
{
    const QString translated = tr(key).toUpper();
    return !translated.isEmpty() && text.contains(translated);
}

bool hasTpOrSl(const QVariantMap &row)
{
    return numberOf(row, {"takeProfitPrice"}) > 0 || numberOf(row, {"stopLossPrice"}) > 0;
}

bool showsCanceledAsRevoked(const QVariantMap &row)
{
    return TradingRowPolicies::ofRow(row)->showsCanceledAsRevoked();
}

} // namespace

// ---- Spot open orders ----

QString SpotOpenOrderDisplaySupport::resolveStatusText(const QVariantMap &row)
{
    const QString label = textOf(row, {"statusLabel", "status"});
    const QString status = RowReaders::upper(row.value(QStringLiteral("status")));
    const QString waiting = tr("waiting_match_label");
    if (label == tr("new_status_label") || label == tr("unfilled_label") || label == tr("pending_fill_label"))
        return waiting;
    for (const char *open :
         {"NEW", "PENDING_NEW", "LIVE", "SUBMITTED", "PRE_SUBMITTED", "CREATED", "EFFECTIVE", "ORDERING"}) {
        if (status == QLatin1String(open))
            return waiting;
    }
    if (label.isEmpty())
        return QStringLiteral("--");
    if (TradingRowPolicies::ofRow(row)->showsTriggeredSpotOrderAsWaiting()
        && (label == tr("triggered_label") || status == QLatin1String("TRIGGERED")
            || status == QLatin1String("UNTRIGGERED")))
        return waiting;
    if (showsCanceledAsRevoked(row) && label == tr("canceled_label"))
        return tr("revoked_label");
    return label;
}

QColor SpotOpenOrderDisplaySupport::resolveStatusColor(const QVariantMap &row)
{
    const QString status = RowReaders::text(row.value(QStringLiteral("status"))).toUpper();
    const QString text = resolveStatusText(row).toUpper();
    const QString combined = status + QLatin1Char(' ') + text;
    if (containsTranslation(text, "waiting_match_label"))
        return kWaitingBlue;
    if (status == QLatin1String("NEW") || status == QLatin1String("PENDING_NEW"))
        return kWaitingBlue;
    if (containsAny(combined, {"FILLED", "COMPLETE", "TRIGGER"}) || containsTranslation(combined, "filled_keyword")
        || containsTranslation(combined, "triggered_label"))
        return kDoneGreen;
    if (combined.contains(QLatin1String("PARTIAL")) || containsTranslation(text, "partial_keyword"))
        return kWaitingBlue;
    if (containsAny(combined, {"CANCEL", "REJECT", "FAIL", "EXPIRE"}))
        return kFailedRed;
    if (combined.contains(QLatin1String("ERROR")) || containsTranslation(text, "revoked_label")
        || containsTranslation(text, "canceled_label") || containsTranslation(text, "rejected_keyword")
        || containsTranslation(text, "failed_keyword"))
        return kFailedRed;
    return kNeutralGrey;
}

double SpotOpenOrderDisplaySupport::resolveExplicitTriggerPrice(const QVariantMap &row)
{
    return numberOf(row, {"explicitTriggerPrice", "triggerPrice", "stopPrice", "triggerPx"});
}

bool SpotOpenOrderDisplaySupport::isQuoteSizedOrder(const QVariantMap &row)
{
    if (textOf(row, {"quantityUnit"}).toLower() == QLatin1String("quote")
        || textOf(row, {"tgtCcy"}).toLower() == QLatin1String("quote_ccy"))
        return true;
    const QString side = textOf(row, {"side"}).toUpper();
    const QString tradeQuote = textOf(row, {"tradeQuoteCcy"}).toUpper();
    const QString quoteAsset = textOf(row, {"quoteAsset"}).toUpper();
    return (side == QLatin1String("BUY") || TradeLineRuleSupport::isLongSideTag(side)) && !tradeQuote.isEmpty()
           && tradeQuote == quoteAsset && !(numberOf(row, {"orderPrice", "price", "ordPx", "orderPx"}) > 0);
}

double SpotOpenOrderDisplaySupport::resolveDisplayOrderQuantity(const QVariantMap &row)
{
    if (isQuoteSizedOrder(row)) {
        if (const double base = numberOf(row, {"baseQty", "resolvedBaseQty", "convertedBaseQty"}); base > 0)
            return base;
    }
    return numberOf(row, {"qty", "origQty", "size", "orderQty", "orderSize"});
}

QString SpotOpenOrderDisplaySupport::resolveDisplayOrderQuantityAsset(const QVariantMap &row)
{
    const QString base = textOf(row, {"baseAsset"});
    if (!isQuoteSizedOrder(row) || !base.isEmpty())
        return base;
    const QString quote = textOf(row, {"quoteAsset"});
    return quote.isEmpty() ? textOf(row, {"tradeQuoteCcy"}) : quote;
}

bool SpotOpenOrderDisplaySupport::canModifyTpSl(const QVariantMap &row)
{
    return TradingRowPolicies::ofRow(row)->canModifySpotTpSl(row);
}

QString SpotOpenOrderDisplaySupport::resolveTpSlUnsupportedMessage(const QVariantMap &row)
{
    const QString name = TradingRowPolicies::ofRow(row)->nameInMessages();
    if (!name.isEmpty())
        return i18n(QStringLiteral("spot_open_order_tpsl_modify_unsupported"), {{QStringLiteral("platform"), name}});
    return tr("current_platform_spot_open_order_tpsl_modify_unsupported");
}

bool SpotOpenOrderDisplaySupport::hasTpOrSl(const QVariantMap &row)
{
    return ::hasTpOrSl(row);
}

bool SpotOpenOrderDisplaySupport::hasGroupedOrders(const QVariantMap &row)
{
    return isNonEmptyList(row.value(QStringLiteral("groupedOrders")));
}

QString SpotOpenOrderDisplaySupport::firstText(const QVariantMap &row, std::initializer_list<const char *> keys)
{
    return textOf(row, keys);
}

// ---- Futures orders and histories ----

double FuturesOrderDisplaySupport::numberOf(const QVariant &value)
{
    if (RowReaders::isMissing(value))
        return 0;
    if (value.typeId() == QMetaType::QString)
        return RowReaders::toDouble(value.toString().trimmed());
    return RowReaders::toDouble(value);
}

QString FuturesOrderDisplaySupport::platformOf(const QVariantMap &row)
{
    return RowReaders::upper(row.value(QStringLiteral("platform")));
}

double FuturesOrderDisplaySupport::resolvePositionHistoryPnlRatio(const QVariantMap &row)
{
    const double unrealized = ::numberOf(row, {"unrealizedPnl"});
    const double pnl = unrealized != 0 ? unrealized : ::numberOf(row, {"realizedPnl"});
    const double margin = ::numberOf(row, {"margin"});
    if (TradingRowPolicies::ofRow(row)->ratesPositionPnlOnMargin() && margin > 0 && pnl != 0)
        return pnl / margin * 100;
    for (const char *key : {"pnlRatio", "profitRate", "pnlRate", "returnRate", "roe", "roeRate", "yieldRate"}) {
        const QVariant value = row.value(QString::fromLatin1(key));
        const QString text = RowReaders::trimmed(value);
        if (RowReaders::isMissing(value) || text.isEmpty() || text == QLatin1String("--"))
            continue;
        const double ratio = numberOf(value);
        if (QLatin1String(key) == QLatin1String("pnlRatio") || ratio == 0)
            return ratio;
        return std::abs(ratio) <= 1 ? ratio * 100 : ratio;
    }
    const double openNotional = ::numberOf(row, {"openNotional"});
    return openNotional > 0 && pnl != 0 ? pnl / openNotional * 100 : 0;
}

QVariantMap FuturesOrderDisplaySupport::normalizeHistoryOrderDisplayRow(const QVariantMap &row)
{
    const bool quoteSized = TradingRowPolicies::ofRow(row)->sizesHistoryOrdersInQuote();
    const auto sourceOr = [&row](const char *key, const QVariant &fallback) {
        const QString name = QString::fromLatin1(key);
        return row.contains(name) ? row.value(name) : fallback;
    };
    const auto number = [&row](const char *key) { return ::numberOf(row, {key}); };
    QVariantMap normalized;
    for (const char *key : {"platform", "account", "symbol", "marginCoin", "productType", "side", "type", "typeLabel",
                            "timeInForce", "status", "statusLabel", "time", "triggerType", "quoteAsset", "baseAsset",
                            "clientOrderId", "clientAlgoId", "algoId", "orderId"})
        normalized.insert(QString::fromLatin1(key), sourceOr(key, QString()));
    if (row.contains(QStringLiteral("avgPrice")))
        normalized.insert(QStringLiteral("avgPrice"), row.value(QStringLiteral("avgPrice")));
    for (const char *key : {"price", "qty", "executedQty", "stopPrice", "takeProfitPrice", "stopLossPrice"})
        normalized.insert(QString::fromLatin1(key), number(key));
    const double quoteQty = number("quoteQty");
    normalized.insert(QStringLiteral("quoteQty"), quoteQty > 0 ? quoteQty : (quoteSized ? number("qty") : 0.0));
    const double quoteExecuted = number("quoteExecutedQty");
    normalized.insert(QStringLiteral("quoteExecutedQty"),
                      quoteExecuted > 0 ? quoteExecuted : (quoteSized ? number("executedQty") : 0.0));
    const double baseQty = number("baseQty");
    normalized.insert(QStringLiteral("baseQty"), baseQty > 0 ? baseQty : (quoteSized ? 0.0 : number("qty")));
    normalized.insert(QStringLiteral("reduceOnly"), sourceOr("reduceOnly", false));
    return normalized;
}

QString FuturesOrderDisplaySupport::resolveHistoryStatusText(const QVariantMap &row, const QString &status)
{
    if (showsCanceledAsRevoked(row) && status == tr("canceled_label"))
        return tr("revoked_label");
    return status;
}

bool FuturesOrderDisplaySupport::isTpSlCombinedConditionalOrder(const QVariantMap &row)
{
    const QString label = textOf(row, {"typeLabel"});
    const QString combinedLabel = tr("take_profit_stop_loss");
    return (!combinedLabel.isEmpty() && label.contains(combinedLabel))
           || label.toUpper().contains(QLatin1String("TPSL"))
           || textOf(row, {"planType"}).toUpper() == QLatin1String("PROFIT_LOSS")
           || (::numberOf(row, {"takeProfitPrice"}) > 0 && ::numberOf(row, {"stopLossPrice"}) > 0);
}

bool FuturesOrderDisplaySupport::isMarketTpSlConditionalOrder(const QVariantMap &row)
{
    const QString type = textOf(row, {"type"}).toUpper();
    const QString plan = textOf(row, {"planType"}).toUpper();
    const QString label = textOf(row, {"typeLabel"});
    const auto labelHas = [&label](const char *key) {
        const QString translated = tr(key);
        return !translated.isEmpty() && label.contains(translated);
    };
    bool tpSlKind = false;
    if (TradingRowPolicies::ofRow(row)->readsTpSlKindFromOrderType()) {
        tpSlKind = type.contains(QLatin1String("TAKE_PROFIT")) || type.startsWith(QLatin1String("STOP"))
                   || containsAny(plan, {"TAKE_PROFIT", "STOP_LOSS", "PROFIT", "LOSS"}) || labelHas("take_profit_label")
                   || labelHas("stop_loss_label") || hasTpOrSl(row);
    }
    if (!tpSlKind && !isTpSlCombinedConditionalOrder(row))
        return false;
    return !(type.contains(QLatin1String("LIMIT")) || label.toUpper().contains(QLatin1String("LIMIT"))
             || labelHas("limit_keyword"));
}

bool FuturesOrderDisplaySupport::shouldDisableConditionalInlineTpSlEdit(const QVariantMap &row)
{
    return !TradingRowPolicies::ofRow(row)->editsConditionalTpSlInline();
}
