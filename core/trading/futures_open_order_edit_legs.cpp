// The Binance take-profit/stop-loss legs of a futures open-order edit:
// finding the existing legs, cancelling one alone, building, checking and
// sending a replacement, and deferring the legs of an untriggered entry.
#include "core/exchange_kit/row_readers.h"
#include "core/orders/service/order_policy.h"
#include "core/orders/service/order_service.h"
#include "core/trading/futures_open_order_edit.h"
#include "core/trading/futures_open_order_modify_support.h"
#include "core/trading/futures_trade_protection_support.h"
#include "core/trading/trading_snapshot_gateway.h"
#include "core/trading/trading_use_case_support.h"
#include "framework/debug_printer.h"

namespace {

using Support = TradingUseCaseSupport;
using ModifySupport = FuturesOpenOrderModifySupport;
using Protection = FuturesTradeProtectionSupport;

QString suffixOf(bool isTp)
{
    return isTp ? QStringLiteral("_tp") : QStringLiteral("_sl");
}

QString legClientId(const QVariantMap &leg)
{
    return RowReaders::firstNonEmptyText(leg, {QStringLiteral("clientAlgoId"), QStringLiteral("clientOrderId")});
}

bool isOfKind(const QVariantMap &row, bool isTp)
{
    return isTp ? Protection::isTakeProfitOrder(row) : Protection::isStopLossOrder(row);
}

bool isClosingLegOfKind(const QVariantMap &row, bool isTp)
{
    return Support::isClosingOrder(row) && isOfKind(row, isTp);
}

} // namespace

std::optional<QVariantMap> FuturesOpenOrderEdit::findLeg(const QList<QVariantMap> &candidates, bool isTp) const
{
    const QString suffix = suffixOf(isTp);
    for (const QVariantMap &leg : candidates) {
        if (legClientId(leg).toLower().endsWith(suffix))
            return leg;
    }
    for (const QVariantMap &leg : candidates) {
        if (isClosingLegOfKind(leg, isTp))
            return leg;
    }
    return std::nullopt;
}

std::optional<QVariantMap> FuturesOpenOrderEdit::resolveLegOrderForRebuild(bool isTp) const
{
    if (std::optional<QVariantMap> leg = findLeg(Support::mapList(source.value(QStringLiteral("groupedOrders"))), isTp))
        return leg;
    if (isClosingLegOfKind(source, isTp))
        return source;
    return std::nullopt;
}

std::optional<QVariantMap> FuturesOpenOrderEdit::resolveLegOrderForEdit(bool isTp) const
{
    if (std::optional<QVariantMap> leg = findLeg(Support::mapList(intent.row.value(QStringLiteral("groupedOrders"))),
                                                 isTp))
        return leg;
    const QString suffix = suffixOf(isTp);
    const QString wantedSymbol = symbol.trimmed().toUpper();
    const QString group = groupId.toLower();
    const TradingSnapshot snapshot = OrderServiceTradingSnapshotGateway::instance().buildSnapshot(accountKey);
    for (const UnifiedOrder &order : snapshot.futuresOpenOrders) {
        const QVariantMap &row = order.raw();
        const QString clientId = legClientId(row).toLower();
        if (!Support::belongsToAccount(row, accountKey)
            || Support::upper(row, QStringLiteral("platform")) != QLatin1String("BINANCE")
            || Support::upper(row, QStringLiteral("symbol")) != wantedSymbol || !clientId.endsWith(suffix))
            continue;
        // A leg of another system group is not this order's leg.
        if (!group.isEmpty() && clientId.startsWith(QLatin1String("lm_otsl_")) && !clientId.startsWith(group))
            continue;
        if (isOfKind(row, isTp))
            return row;
    }
    if (isClosingLegOfKind(intent.row, isTp))
        return intent.row;
    return std::nullopt;
}

QString FuturesOpenOrderEdit::resolveLegClientAlgoId(bool isTp, const std::optional<QVariantMap> &leg) const
{
    const QString suffix = suffixOf(isTp);
    const QString id = leg ? legClientId(*leg) : QString();
    const QString lower = id.toLower();
    if (lower.startsWith(QLatin1String("lm_otsl_")) && lower.endsWith(suffix))
        return id;
    return groupId + suffix;
}

OrderRequest FuturesOpenOrderEdit::legRequest(bool isTp, double trigger, const std::optional<QVariantMap> &leg,
                                              const QString &clientAlgoId, const QString &logTag) const
{
    const QVariantMap base = leg.value_or(source);
    const OrderSide closeSide = ModifySupport::resolveBinanceTpSlCloseSide(base);
    const QString legPositionSide = base.contains(QStringLiteral("positionSide"))
                                        ? Support::trimmed(base, QStringLiteral("positionSide"))
                                        : positionSide.trimmed();
    const QString legAlgoType = ModifySupport::resolveBinanceProtectiveAlgoType(leg, source, isTp);
    const OrderTypeKind legKind = ModifySupport::resolveOrderTypeKind(true, legAlgoType, base);
    const bool limitLeg = legKind == OrderTypeKind::limitStopLoss;
    const double legPrice = Support::number(base, QStringLiteral("price"));
    const QString legTimeInForce = base.contains(QStringLiteral("timeInForce"))
                                       ? Support::trimmed(base, QStringLiteral("timeInForce"))
                                       : timeInForce.trimmed();
    const QString workingType = ModifySupport::resolveBinanceWorkingType(leg, source);
    const std::optional<bool> priceProtect = ModifySupport::resolveBinancePriceProtect(leg, source);
    const double legReference = ModifySupport::resolveReferencePrice(base,
                                                                     targetPrice > 0 ? targetPrice : currentPrice);
    if (const std::optional<QString> refusal = ModifySupport::validateBinanceProtectiveTrigger(legAlgoType, isTp,
                                                                                               closeSide, legReference,
                                                                                               trigger))
        throw TradingUseCaseError(*refusal);

    debugPrint(QStringLiteral("%1 symbol=%2 isTp=%3 triggerPrice=%4 referencePrice=%5 closeSide=%6 algoOrderType=%7 "
                              "orderType=%8 workingType=%9 clientAlgoId=%10 positionSide=%11 priceProtect=%12")
                   .arg(logTag, symbol, boolText(isTp))
                   .arg(trigger)
                   .arg(legReference)
                   .arg(enumName(closeSide), legAlgoType, enumName(legKind), workingType, clientAlgoId, legPositionSide,
                        priceProtect ? boolText(*priceProtect) : QStringLiteral("null")));

    OrderRequest::Fields fields;
    fields.platform = platformText;
    fields.symbol = symbol;
    fields.marketType = OrderMarketType::futures;
    fields.side = closeSide;
    fields.type = legKind;
    fields.quantity = quantity;
    fields.quantityUnit = OrderQuantityUnit::base;
    if (legReference > 0)
        fields.referencePrice = legReference;
    if (limitLeg) {
        fields.price = legPrice;
        fields.timeInForce = legTimeInForce.isEmpty() ? QStringLiteral("GTC") : legTimeInForce;
    }
    fields.triggerPrice = trigger;
    fields.reduceOnly = true;
    if (!mode.isEmpty())
        fields.mode = mode;
    fields.extra.insert(QStringLiteral("algoOrderType"), legAlgoType);
    fields.extra.insert(QStringLiteral("clientAlgoId"), clientAlgoId);
    if (!legPositionSide.isEmpty())
        fields.extra.insert(QStringLiteral("positionSide"), legPositionSide);
    if (!workingType.isEmpty())
        fields.extra.insert(QStringLiteral("workingType"), workingType);
    if (priceProtect)
        fields.extra.insert(QStringLiteral("priceProtect"), *priceProtect);
    return OrderRequest(std::move(fields));
}

OrderRequest FuturesOpenOrderEdit::buildProtectiveOrder(bool isTp, double trigger) const
{
    const std::optional<QVariantMap> leg = resolveLegOrderForRebuild(isTp);
    return legRequest(isTp, trigger, leg, resolveLegClientAlgoId(isTp, leg),
                      QStringLiteral("[Binance][inline-modify][group-rebuild][submit]"));
}

QCoro::Task<> FuturesOpenOrderEdit::submitLegOrderIfNeeded(bool isTp, bool shouldCreate, double trigger,
                                                           std::optional<QVariantMap> leg, QString clientAlgoId) const
{
    if (!shouldCreate)
        co_return;
    const OrderRequest request = legRequest(isTp, trigger, leg, clientAlgoId,
                                            QStringLiteral("[Binance][inline-modify][tpsl][submit]"));
    const OrderResult result = co_await OrderService::to().submitOrderByAccountKey(accountKey, request);
    Support::raiseUnlessSuccess(result, QStringLiteral("rebuild_tpsl_order_failed"));
}

QCoro::Task<> FuturesOpenOrderEdit::cancelLegOrderIfNeeded(bool isTp, bool shouldCancel, QString keySide) const
{
    if (!shouldCancel)
        co_return;
    const std::optional<QVariantMap> leg = resolveLegOrderForEdit(isTp);
    if (!leg)
        co_return;
    QVariantMap cancelRow = *leg;
    cancelRow.insert(QStringLiteral("platform"), QStringLiteral("Binance"));
    cancelRow.insert(QStringLiteral("symbol"), symbol);
    cancelRow.insert(QStringLiteral("isAlgo"), true);
    cancelRow.insert(QStringLiteral("disableGroupedCancel"), true); // only this leg, not its group
    const OrderResult result = co_await OrderService::to().cancelFuturesOrderByAccountKey(accountKey, cancelRow);
    if (!result.success
        && Protection::isTargetOrderStillOpen(accountKey, QStringLiteral("BINANCE"), keySide, symbol, cancelRow))
        throw TradingUseCaseError(Support::messageOf(result, QStringLiteral("cancel_original_tpsl_order_failed")));
}

void FuturesOpenOrderEdit::registerDeferredTpSl(const std::optional<QVariantMap> &raw,
                                                const std::optional<QVariantMap> &fallbackOrder) const
{
    if (!deferTpSl || !(hasTp || hasSl))
        return;
    const QVariantMap fallback = fallbackOrder.value_or(QVariantMap{});
    const auto fallbackText = [&fallback](const QStringList &keys, const QString &otherwise = {}) {
        const QString text = RowReaders::trimmed(RowReaders::firstPresent(fallback, keys));
        return text.isEmpty() ? otherwise : text;
    };
    const QString mainClient = groupId + QLatin1String("_main");

    DeferredTpSlRegistration registration;
    registration.accountKey = accountKey;
    registration.entrySide = side == QLatin1String("BUY") ? OrderSide::buy : OrderSide::sell;
    registration.groupId = groupId;
    registration.mainOrderId = extractResultField(raw, {QStringLiteral("orderId"), QStringLiteral("ordId")},
                                                  fallbackText({QStringLiteral("orderId"), QStringLiteral("ordId")}));
    registration.mainClientOrderId =
        extractResultField(raw,
                           {QStringLiteral("clientOrderId"), QStringLiteral("clientOrdId"),
                            QStringLiteral("newClientOrderId")},
                           fallbackText({QStringLiteral("clientOrderId"), QStringLiteral("clOrdId")}, mainClient));
    registration.mainAlgoId = extractResultField(raw, {QStringLiteral("algoId"), QStringLiteral("aid")},
                                                 fallbackText({QStringLiteral("algoId")}));
    registration.mainClientAlgoId =
        extractResultField(raw, {QStringLiteral("clientAlgoId"), QStringLiteral("algoClOrdId"), QStringLiteral("caid")},
                           fallbackText({QStringLiteral("clientAlgoId"), QStringLiteral("clientOrderId")}, mainClient));
    registration.mode = mode;
    registration.symbol = symbol;
    if (hasSl)
        registration.stopLossPrice = targetSl;
    if (hasTp)
        registration.takeProfitPrice = targetTp;
    registration.triggerPriceType = source.contains(QStringLiteral("triggerPriceType"))
                                        ? Support::trimmed(source, QStringLiteral("triggerPriceType"))
                                        : QStringLiteral("latest");
    OrderPolicies::of(platform)->deferTpSl(OrderService::to(), registration);
    debugPrint(
        QStringLiteral("[Binance][inline-modify][defer-tpsl] symbol=%1 groupId=%2 mainOrderId=%3 mainClientOrderId=%4 "
                       "mainAlgoId=%5 mainClientAlgoId=%6 tp=%7 sl=%8")
            .arg(symbol, groupId, registration.mainOrderId, registration.mainClientOrderId, registration.mainAlgoId,
                 registration.mainClientAlgoId)
            .arg(hasTp ? targetTp : 0)
            .arg(hasSl ? targetSl : 0));
}

QString FuturesOpenOrderEdit::extractResultField(const std::optional<QVariantMap> &raw, const QStringList &keys,
                                                 const QString &fallback)
{
    if (raw) {
        for (const QString &key : keys) {
            if (const QString text = Support::trimmed(*raw, key); !text.isEmpty())
                return text;
        }
    }
    return fallback;
}
