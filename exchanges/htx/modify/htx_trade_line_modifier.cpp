#include "exchanges/htx/modify/htx_trade_line_modifier.h"

#include "core/exchange_kit/row_readers.h"
#include "core/i18n/translation.h"
#include "core/orders/modify/trade_line_limit_modify.h"
#include "core/orders/modify/trade_line_resubmit.h"
#include "core/orders/service/order_row_prices.h"
#include "exchanges/htx/modify/htx_trade_line_modify.h"
#include "framework/clock.h"

namespace {

QString key(const char *name)
{
    return QString::fromLatin1(name);
}

QString lowerFirstPresent(const QVariantMap &row, const QStringList &keys)
{
    return RowReaders::trimmed(RowReaders::firstPresent(row, keys)).toLower();
}

void insertOperator(QVariantMap &extra, const QVariantMap &row)
{
    const QString op = HtxTradeLineModifier::spotTriggerOperator(row);
    if (!op.isEmpty())
        extra.insert(key("htxOperator"), op);
}

// HTX spot answers the new order id as "data": the bare id, or a map.
QString spotOrderId(const QVariantMap &reply)
{
    const QVariant data = reply.value(key("data"));
    if (data.typeId() != QMetaType::QVariantMap)
        return RowReaders::trimmed(data);
    const QVariantMap map = data.toMap();
    return TradeLineResubmit::firstId({map.value(key("order-id")), map.value(key("order_id")), map.value(key("id"))});
}

QVariantMap mapOf(const QVariant &value)
{
    return value.typeId() == QMetaType::QVariantMap ? value.toMap() : QVariantMap();
}

TradeLineResubmitRow futuresRow(const TradeLineLimitModifyContext &context, const QVariantMap &reply, qint64 nowMs)
{
    const QVariantMap &old = context.row;
    const bool market = context.typeKind == OrderTypeKind::marketStopLoss;
    QVariantMap row = TradeLineResubmit::replacementRowBase(context, nowMs);
    const QVariantMap data = mapOf(reply.value(key("data")));
    TradeLineResubmit::insertId(row, "orderId",
                                TradeLineResubmit::firstId({data.value(key("order_id")),
                                                            data.value(key("order_id_str")),
                                                            reply.value(key("orderId"))}));
    TradeLineResubmit::insertId(row, "clientOrderId",
                                TradeLineResubmit::firstId({data.value(key("client_order_id")),
                                                            reply.value(key("clientOrderId")),
                                                            old.value(key("clientOrderId"))}));
    TradeLineLimitModify::writeOrderPrice(row, market ? 0.0 : context.newPrice);
    TradeLineLimitModify::writeTriggerPrice(row, market ? context.newPrice : context.submitTriggerPrice, false);
    const bool hasTpSl = OrderRowPrices::inlineTakeProfitPrice(old) > 0 || OrderRowPrices::inlineStopLossPrice(old) > 0;
    row.insert(key("htxHasTpSl"), hasTpSl);
    row.insert(key("is_tpsl"), hasTpSl ? 1 : 0);
    row.insert(key("status"), QStringLiteral("SUBMITTED"));
    row.insert(key("statusLabel"), i18n(key("waiting_execution_label")));
    return {OrderListKind::futuresOpenOrders, row};
}

TradeLineResubmitRow spotTriggerRow(const TradeLineLimitModifyContext &context, const QVariantMap &extra,
                                    const QString &clientOrderId, const QVariantMap &reply, qint64 nowMs)
{
    const QVariantMap &old = context.row;
    QVariantMap row = TradeLineResubmit::spotTriggerReplacementRow(context, nowMs, false);
    TradeLineResubmit::insertId(row, "orderId", spotOrderId(reply));
    TradeLineResubmit::insertId(row, "clientOrderId",
                                TradeLineResubmit::firstId({clientOrderId, old.value(key("clientOrderId"))}));
    row.insert(key("status"), QStringLiteral("UNTRIGGERED"));
    const QString planType = RowReaders::text(old.value(key("planType")));
    row.insert(key("planType"), planType.isEmpty() ? QStringLiteral("TRIGGER") : planType);
    TradeLineResubmit::insertId(row, "operator", RowReaders::trimmed(extra.value(key("htxOperator"))));
    const double amended = context.submitTriggerPrice > 0 ? context.submitTriggerPrice : context.newPrice;
    return {OrderListKind::spotOpenOrders, row, amended};
}

} // namespace

bool HtxTradeLineModifier::movesTpSl(TradeLineTarget target, const QVariantMap &) const
{
    return target != TradeLineTarget::spotOpenOrder;
}

OrderResult HtxTradeLineModifier::tpSlRefusal(TradeLineTarget target, const QVariantMap &row,
                                              const QString &platform) const
{
    if (target == TradeLineTarget::spotOpenOrder && isSpotTriggerMainOrder(row))
        return OrderResult::fail(i18n(QStringLiteral("current_platform_spot_open_order_tpsl_modify_unsupported")),
                                 platform, QStringLiteral("htx-spot-trigger-main-tpsl-not-supported"));
    return TradeLineModifier::tpSlRefusal(target, row, platform);
}

QCoro::Task<OrderResult> HtxTradeLineModifier::modifyTpSl(TradeLineTarget target, TradeLineTpSlChange change)
{
    co_return co_await HtxTradeLineModify::modifyTpSl(target, std::move(change));
}

TradeLineTriggerMain HtxTradeLineModifier::triggerMainOf(bool futures, const QVariantMap &row) const
{
    TradeLineTriggerMain main;
    if (futures) {
        main.isMain = RowReaders::flag(row, key("isAlgo")) || RowReaders::flag(row, key("isPlan"));
        return main;
    }
    main.isMain = isSpotTriggerMainOrder(row);
    main.readsExplicitTrigger = main.isMain;
    main.keepsLimitPrice = main.isMain;
    return main;
}

void HtxTradeLineModifier::addSpotReplacementExtra(const QVariantMap &row, QVariantMap &extra) const
{
    if (isSpotTriggerMainOrder(row))
        insertOperator(extra, row);
}

void HtxTradeLineModifier::addResubmitExtra(const TradeLineLimitModifyContext &context, QVariantMap &extra) const
{
    if (!TradeLineLimitModify::isStopKind(context.typeKind))
        return;
    if (context.isFutures) {
        extra.insert(key("htxOrderKind"), QStringLiteral("TRIGGER"));
        extra.insert(key("htxQuantityInContract"), true);
        const QString triggerType = lowerFirstPresent(context.row, {key("triggerType"), key("trigger_type")});
        if (triggerType == QLatin1String("ge") || triggerType == QLatin1String("le"))
            extra.insert(key("trigger_type"), triggerType);
        const QString algoType = RowReaders::trimmed(context.row.value(key("algoOrderType")));
        if (!algoType.isEmpty())
            extra.insert(key("algoOrderType"), algoType);
    } else if (context.isTriggerMain) {
        insertOperator(extra, context.row);
    }
}

QString HtxTradeLineModifier::resubmitClientOrderId(const TradeLineLimitModifyContext &context) const
{
    if (context.isFutures || !context.isTriggerMain)
        return {};
    return spotTriggerClientOrderId(Clock::current().nowMicros());
}

std::optional<TradeLineResubmitRow> HtxTradeLineModifier::resubmitSuccessRow(const TradeLineLimitModifyContext &context,
                                                                             const QVariantMap &extra,
                                                                             const QString &clientOrderId,
                                                                             const OrderResult &placed,
                                                                             qint64 nowMs) const
{
    const QVariantMap reply = placed.raw.value_or(QVariantMap());
    if (context.isFutures)
        return futuresRow(context, reply, nowMs);
    if (context.isTriggerMain)
        return spotTriggerRow(context, extra, clientOrderId, reply, nowMs);
    return std::nullopt;
}

bool HtxTradeLineModifier::isSpotTriggerMainOrder(const QVariantMap &row)
{
    return TradeLineModifyRules::spotTriggerRowPlatform(row) == QLatin1String("HTX")
           && TradeLineModifyRules::isSpotRow(row);
}

QString HtxTradeLineModifier::spotTriggerOperator(const QVariantMap &row)
{
    const QString op = lowerFirstPresent(row, {key("operator"), key("htxOperator"), key("triggerOperator")});
    if (op == QLatin1String("gte") || op == QLatin1String("lte"))
        return op;
    const QString type = lowerFirstPresent(row, {key("triggerType"), key("trigger_type")});
    if (type == QLatin1String("ge"))
        return QStringLiteral("gte");
    if (type == QLatin1String("le"))
        return QStringLiteral("lte");
    return {};
}

QString HtxTradeLineModifier::spotTriggerClientOrderId(qint64 nowMicros)
{
    return QString::number(nowMicros / 1000) + QStringLiteral("%1").arg(nowMicros % 100000, 5, 10, QLatin1Char('0'));
}
