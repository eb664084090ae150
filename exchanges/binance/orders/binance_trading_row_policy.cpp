#include "exchanges/binance/orders/binance_trading_row_policy.h"

#include "core/exchange_kit/row_readers.h"
#include "core/trading/data_list/spot_order_rows.h"
#include "core/trading/futures_quantity_validation.h"
#include "core/trading/futures_trade_protection_support.h"
#include "core/trading/order_display_support.h"
#include "core/trading/trade_line_rule_support.h"
#include "core/trading/trading_use_case_support.h"
#include "framework/app_error.h"
#include "framework/debug_printer.h"
#include <QRegularExpression>

FuturesQuantityValidationResult BinanceTradingRowPolicy::checkFuturesQuantity(const FuturesQuantityFacts &facts) const
{
    using namespace FuturesQuantityRules;
    const QVariantMap &extra = facts.extra;
    const QVariantMap &lot = facts.lotSize;
    const QVariantMap &market = facts.marketLotSize;
    const std::optional<double> step = facts.isMarket ? firstNumber({{&market, "stepSize"},
                                                                     {&market, "qtyStep"},
                                                                     {&lot, "stepSize"},
                                                                     {&lot, "qtyStep"},
                                                                     {&extra, "marketStepSize"},
                                                                     {&extra, "lotStepSize"}})
                                                      : firstNumber({{&lot, "stepSize"},
                                                                     {&lot, "qtyStep"},
                                                                     {&market, "stepSize"},
                                                                     {&market, "qtyStep"},
                                                                     {&extra, "lotStepSize"},
                                                                     {&extra, "marketStepSize"}});
    const std::optional<double> minimum = facts.isMarket ? firstNumber({{&market, "minQty"}, {&lot, "minQty"}})
                                                         : firstNumber({{&lot, "minQty"}, {&market, "minQty"}});
    return byStep(minimum, step, facts.baseQuantity);
}

bool BinanceTradingRowPolicy::canModifySpotTpSl(const QVariantMap &row) const
{
    using Display = SpotOpenOrderDisplaySupport;
    return Display::hasTpOrSl(row)
           && (!Display::firstText(row, {"orderListId"}).isEmpty()
               || !Display::firstText(row, {"listClientOrderId"}).isEmpty() || Display::hasGroupedOrders(row));
}

QCoro::Task<> BinanceTradingRowPolicy::afterFullClose(QVariantMap row)
{
    using Support = TradingUseCaseSupport;
    try {
        co_await FuturesTradeProtectionSupport::cancelGroupedPositionTpSlOrders(
            {Support::text(row, QStringLiteral("accountKey")), true, true,
             Support::text(row, QStringLiteral("positionSide")), Support::text(row, QStringLiteral("side")),
             Support::text(row, QStringLiteral("symbol"))},
            {Support::trimmed(row, QStringLiteral("slAlgoId")), Support::trimmed(row, QStringLiteral("slClientAlgoId")),
             Support::trimmed(row, QStringLiteral("tpAlgoId")),
             Support::trimmed(row, QStringLiteral("tpClientAlgoId"))},
            false, QStringLiteral("Binance"));
    } catch (...) {
        debugPrint(QStringLiteral("[Binance] 平仓后联动撤销 TP/SL 失败: ")
                   + UnhandledErrors::describe(std::current_exception()));
    }
}

namespace {

using Rules = TradeLineRuleSupport;

bool isSpotTriggerType(const QString &type)
{
    return type == QLatin1String("STOP_MARKET") || type == QLatin1String("TAKE_PROFIT_MARKET")
           || type == QLatin1String("STOP_LOSS") || type == QLatin1String("TAKE_PROFIT")
           || type == QLatin1String("STOP_LOSS_LIMIT") || type == QLatin1String("TAKE_PROFIT_LIMIT");
}

bool isSpotOrderListMember(const QVariantMap &row)
{
    static const QRegularExpression listId(QStringLiteral("^[0-9]{1,20}$"));
    const QString id = RowReaders::trimmed(row.value(QStringLiteral("orderListId")));
    return RowReaders::flag(row, QStringLiteral("binanceSpotOrderList"))
           || (listId.match(id).hasMatch() && id != QLatin1String("0"))
           || !RowReaders::trimmed(row.value(QStringLiteral("listClientOrderId"))).isEmpty()
           || Rules::hasNonEmptyList(row, QStringLiteral("groupedOrders"));
}

const QString kSpotListGroupPrefix = QStringLiteral("binance:spot:list:");

bool usesSlotKey(const QVariantMap &row)
{
    if (RowReaders::flag(row, QStringLiteral("binanceSpotOrderList"))
        || !RowReaders::trimmed(row.value(QStringLiteral("productType"))).isEmpty()
        || !RowReaders::trimmed(row.value(QStringLiteral("mode"))).isEmpty())
        return false;
    const QString type = RowReaders::upper(
        RowReaders::firstPresent(row, {QStringLiteral("type"), QStringLiteral("orderType")}));
    static const QStringList triggerTypes = {QStringLiteral("STOP_MARKET"),     QStringLiteral("TAKE_PROFIT_MARKET"),
                                             QStringLiteral("STOP_LOSS"),       QStringLiteral("TAKE_PROFIT"),
                                             QStringLiteral("STOP_LOSS_LIMIT"), QStringLiteral("TAKE_PROFIT_LIMIT")};
    if (triggerTypes.contains(type))
        return true;
    return Rules::isPlanOrAlgo(row)
           && Rules::firstPositive(row, {QStringLiteral("triggerPrice"), QStringLiteral("stopPrice"),
                                         QStringLiteral("explicitTriggerPrice")})
                  > 0;
}

} // namespace

QString BinanceTradingRowPolicy::slotNumber(double value)
{
    return value > 0 ? QString::number(value, 'f', 12) : QStringLiteral("0");
}

QString BinanceTradingRowPolicy::spotTriggerSlotKey(const QVariantMap &row) const
{
    if (!usesSlotKey(row))
        return {};
    const QString symbol = RowReaders::normalizeSymbolPair(
                               RowReaders::firstPresent(row, {QStringLiteral("symbol"), QStringLiteral("rawSymbol")}))
                               .toUpper();
    if (symbol.isEmpty())
        return {};
    QString type = RowReaders::upper(
        RowReaders::firstPresent(row, {QStringLiteral("type"), QStringLiteral("orderType")}));
    if (type.isEmpty())
        type = QStringLiteral("TRIGGER");
    const double quantity = Rules::firstPositive(row, {QStringLiteral("baseQty"), QStringLiteral("qty"),
                                                       QStringLiteral("origQty"), QStringLiteral("quantity"),
                                                       QStringLiteral("inputQuantity")});
    const double price = Rules::firstPositive(row, {QStringLiteral("price"), QStringLiteral("orderPrice"),
                                                    QStringLiteral("orderPx"), QStringLiteral("ordPx"),
                                                    QStringLiteral("px")});
    return QStringLiteral("group:")
           + QStringList{QStringLiteral("binance-spot-trigger-slot"),
                         symbol,
                         RowReaders::upper(row.value(QStringLiteral("side"))),
                         type,
                         slotNumber(quantity),
                         slotNumber(price)}
                 .join(QLatin1Char(':'));
}

bool BinanceTradingRowPolicy::keysSpotLinesByGroup(const QVariantMap &row) const
{
    return usesSlotKey(row);
}

double BinanceTradingRowPolicy::primaryTriggerDisplayPrice(const QVariantMap &row) const
{
    if (!Rules::isSpotRow(row) || isSpotOrderListMember(row))
        return 0;
    if (!isSpotTriggerType(Rules::resolveSpotOrderTypeText(row)))
        return 0;
    return Rules::firstPositive(row, {QStringLiteral("triggerPrice"), QStringLiteral("stopPrice"),
                                      QStringLiteral("explicitTriggerPrice")});
}

double BinanceTradingRowPolicy::conditionalTriggerDisplayPrice(const QVariantMap &row) const
{
    const QString type = Rules::resolvePrimaryType(row);
    if (type == QLatin1String("STOP_MARKET") || type == QLatin1String("TAKE_PROFIT_MARKET")
        || type == QLatin1String("STOP_LOSS") || type == QLatin1String("TAKE_PROFIT"))
        return Rules::firstPositive(row, {QStringLiteral("triggerPrice"), QStringLiteral("stopPrice"),
                                          QStringLiteral("tpTriggerPrice"), QStringLiteral("slTriggerPrice")});
    return 0;
}

bool BinanceTradingRowPolicy::prefersOpenOrderForTpSlLine(const QVariantMap &row) const
{
    return Rules::isProtectiveOrder(row) || RowReaders::flag(row, QStringLiteral("pendingAttachTpSl"));
}

QString BinanceTradingRowPolicy::spotOrderListGroupKey(const QVariantMap &row, SpotGroupKeyUse use) const
{
    const QString clientList = RowReaders::trimmed(row.value(QStringLiteral("listClientOrderId")));
    const QString listId = SpotOrderRows::resolveOrderListId(row);
    if (use == SpotGroupKeyUse::merge) {
        const QString list = clientList.isEmpty() ? listId : clientList;
        return list.isEmpty() ? QString() : kSpotListGroupPrefix + list;
    }
    const QString id = SpotOrderRows::resolveSpotGroupClientOrderId(row).toLower();
    if (id.startsWith(ownSpotGroupClientIdPrefix())) {
        if (const QString key = SpotOrderRows::stripIdEnding(id, {"_main", "_tp", "_sl", "_list"}); !key.isEmpty())
            return key;
    }
    const QString list = listId.isEmpty() ? clientList : listId;
    return list.isEmpty() ? QString() : kSpotListGroupPrefix + list;
}

bool BinanceTradingRowPolicy::madeSpotGroupKey(const QString &lowerGroupKey) const
{
    return lowerGroupKey.startsWith(kSpotListGroupPrefix);
}

bool BinanceTradingRowPolicy::readsSpotGroupLegsByType(const QString &groupKey) const
{
    return groupKey.startsWith(kSpotListGroupPrefix);
}
