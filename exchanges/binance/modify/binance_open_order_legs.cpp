#include "exchanges/binance/modify/binance_open_order_legs.h"

#include "core/exchange_kit/row_readers.h"
#include "core/orders/service/order_policy.h"
#include "core/orders/service/order_service.h"
#include "core/trading/futures_open_order_modify_support.h"
#include "core/trading/futures_trade_protection_support.h"
#include "core/trading/trading_snapshot_gateway.h"
#include "core/trading/trading_use_case_support.h"
#include "exchanges/binance/modify/binance_open_order_leg_rules.h"
#include "framework/debug_printer.h"

#include <array>

namespace {

using Support = TradingUseCaseSupport;
using ModifySupport = FuturesOpenOrderModifySupport;
using Rules = BinanceOpenOrderLegRules;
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

BinanceOpenOrderLegs::BinanceOpenOrderLegs(const FuturesOpenOrderEdit &edit) : m_edit(edit) {}

bool BinanceOpenOrderLegs::defersTpSl() const
{
    return !m_edit.reduceOnly && (m_edit.hasTp || m_edit.hasSl);
}

QCoro::Task<> BinanceOpenOrderLegs::replace() const
{
    const QString keySide = Protection::resolvePositionKeySide(m_edit.positionSide, m_edit.side);
    if (defersTpSl()) {
        if (m_edit.tpChanged)
            co_await cancelLegOrderIfNeeded(true, true, keySide);
        if (m_edit.slChanged)
            co_await cancelLegOrderIfNeeded(false, true, keySide);
        registerDeferredTpSl(std::nullopt, m_edit.source);
        co_return;
    }
    // Named: a braced list's array would not outlive the co_await below (clang).
    const std::array takeProfitThenStopLoss{true, false};
    for (const bool isTp : takeProfitThenStopLoss) {
        if (!(isTp ? m_edit.tpChanged : m_edit.slChanged))
            continue;
        const std::optional<QVariantMap> leg = resolveLegOrderForEdit(isTp);
        const QString clientAlgoId = resolveLegClientAlgoId(isTp, leg);
        co_await cancelLegOrderIfNeeded(isTp, true, keySide);
        co_await submitLegOrderIfNeeded(isTp, isTp ? m_edit.hasTp : m_edit.hasSl,
                                        isTp ? m_edit.targetTp : m_edit.targetSl, leg, clientAlgoId);
    }
}

QCoro::Task<> BinanceOpenOrderLegs::placeAfterRebuild(std::optional<QVariantMap> reply) const
{
    if (defersTpSl()) {
        QVariantMap fallback = m_edit.source;
        fallback.insert(QStringLiteral("clientOrderId"), m_edit.groupId + QLatin1String("_main"));
        fallback.insert(QStringLiteral("clientAlgoId"), m_edit.groupId + QLatin1String("_main"));
        registerDeferredTpSl(reply, fallback);
        co_return;
    }
    if (!(m_edit.hasTp || m_edit.hasSl))
        co_return;
    // Both legs are checked before either is sent.
    QList<OrderRequest> legs;
    if (m_edit.hasTp)
        legs.append(buildProtectiveOrder(true, m_edit.targetTp));
    if (m_edit.hasSl)
        legs.append(buildProtectiveOrder(false, m_edit.targetSl));
    for (const OrderRequest &leg : legs) {
        const OrderResult placed = co_await OrderService::to().submitOrderByAccountKey(m_edit.accountKey, leg);
        Support::raiseUnlessSuccess(placed, QStringLiteral("rebuild_tpsl_order_failed"));
    }
}

std::optional<QVariantMap> BinanceOpenOrderLegs::findLeg(const QList<QVariantMap> &candidates, bool isTp) const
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

std::optional<QVariantMap> BinanceOpenOrderLegs::resolveLegOrderForRebuild(bool isTp) const
{
    if (std::optional<QVariantMap> leg = findLeg(Support::mapList(m_edit.source.value(QStringLiteral("groupedOrders"))),
                                                 isTp))
        return leg;
    if (isClosingLegOfKind(m_edit.source, isTp))
        return m_edit.source;
    return std::nullopt;
}

std::optional<QVariantMap> BinanceOpenOrderLegs::resolveLegOrderForEdit(bool isTp) const
{
    if (std::optional<QVariantMap> leg =
            findLeg(Support::mapList(m_edit.intent.row.value(QStringLiteral("groupedOrders"))), isTp))
        return leg;
    const QString suffix = suffixOf(isTp);
    const QString wantedSymbol = m_edit.symbol.trimmed().toUpper();
    const QString group = m_edit.groupId.toLower();
    const TradingSnapshot snapshot = OrderServiceTradingSnapshotGateway::instance().buildSnapshot(m_edit.accountKey);
    for (const UnifiedOrder &order : snapshot.futuresOpenOrders) {
        const QVariantMap &row = order.raw();
        const QString clientId = legClientId(row).toLower();
        if (!Support::belongsToAccount(row, m_edit.accountKey)
            || Support::upper(row, QStringLiteral("platform")) != QLatin1String("BINANCE")
            || Support::upper(row, QStringLiteral("symbol")) != wantedSymbol || !clientId.endsWith(suffix))
            continue;
        // A leg of another system group is not this order's leg.
        if (!group.isEmpty() && clientId.startsWith(QLatin1String("lm_otsl_")) && !clientId.startsWith(group))
            continue;
        if (isOfKind(row, isTp))
            return row;
    }
    if (isClosingLegOfKind(m_edit.intent.row, isTp))
        return m_edit.intent.row;
    return std::nullopt;
}

QString BinanceOpenOrderLegs::resolveLegClientAlgoId(bool isTp, const std::optional<QVariantMap> &leg) const
{
    const QString suffix = suffixOf(isTp);
    const QString id = leg ? legClientId(*leg) : QString();
    const QString lower = id.toLower();
    if (lower.startsWith(QLatin1String("lm_otsl_")) && lower.endsWith(suffix))
        return id;
    return m_edit.groupId + suffix;
}

OrderRequest BinanceOpenOrderLegs::legRequest(bool isTp, double trigger, const std::optional<QVariantMap> &leg,
                                              const QString &clientAlgoId, const QString &logTag) const
{
    const QVariantMap base = leg.value_or(m_edit.source);
    const OrderSide closeSide = Rules::resolveTpSlCloseSide(base);
    const QString legPositionSide = base.contains(QStringLiteral("positionSide"))
                                        ? Support::trimmed(base, QStringLiteral("positionSide"))
                                        : m_edit.positionSide.trimmed();
    const QString legAlgoType = Rules::resolveProtectiveAlgoType(leg, m_edit.source, isTp);
    const OrderTypeKind legKind = ModifySupport::resolveOrderTypeKind(true, legAlgoType, base);
    const bool limitLeg = legKind == OrderTypeKind::limitStopLoss;
    const double legPrice = Support::number(base, QStringLiteral("price"));
    const QString legTimeInForce = base.contains(QStringLiteral("timeInForce"))
                                       ? Support::trimmed(base, QStringLiteral("timeInForce"))
                                       : m_edit.timeInForce.trimmed();
    const QString workingType = Rules::resolveWorkingType(leg, m_edit.source);
    const std::optional<bool> priceProtect = Rules::resolvePriceProtect(leg, m_edit.source);
    const double legReference = ModifySupport::resolveReferencePrice(base, m_edit.targetPrice > 0
                                                                               ? m_edit.targetPrice
                                                                               : m_edit.currentPrice);
    if (const std::optional<QString> refusal = Rules::validateProtectiveTrigger(legAlgoType, isTp, closeSide,
                                                                                legReference, trigger))
        throw TradingUseCaseError(*refusal);

    debugPrint(QStringLiteral("%1 symbol=%2 isTp=%3 triggerPrice=%4 referencePrice=%5 closeSide=%6 algoOrderType=%7 "
                              "orderType=%8 workingType=%9 clientAlgoId=%10 positionSide=%11 priceProtect=%12")
                   .arg(logTag, m_edit.symbol, boolText(isTp))
                   .arg(trigger)
                   .arg(legReference)
                   .arg(enumName(closeSide), legAlgoType, enumName(legKind), workingType, clientAlgoId, legPositionSide,
                        priceProtect ? boolText(*priceProtect) : QStringLiteral("null")));

    OrderRequest::Fields fields;
    fields.platform = m_edit.platformText;
    fields.symbol = m_edit.symbol;
    fields.marketType = OrderMarketType::futures;
    fields.side = closeSide;
    fields.type = legKind;
    fields.quantity = m_edit.quantity;
    fields.quantityUnit = OrderQuantityUnit::base;
    if (legReference > 0)
        fields.referencePrice = legReference;
    if (limitLeg) {
        fields.price = legPrice;
        fields.timeInForce = legTimeInForce.isEmpty() ? QStringLiteral("GTC") : legTimeInForce;
    }
    fields.triggerPrice = trigger;
    fields.reduceOnly = true;
    if (!m_edit.mode.isEmpty())
        fields.mode = m_edit.mode;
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

OrderRequest BinanceOpenOrderLegs::buildProtectiveOrder(bool isTp, double trigger) const
{
    const std::optional<QVariantMap> leg = resolveLegOrderForRebuild(isTp);
    return legRequest(isTp, trigger, leg, resolveLegClientAlgoId(isTp, leg),
                      QStringLiteral("[Binance][inline-modify][group-rebuild][submit]"));
}

QCoro::Task<> BinanceOpenOrderLegs::submitLegOrderIfNeeded(bool isTp, bool shouldCreate, double trigger,
                                                           std::optional<QVariantMap> leg, QString clientAlgoId) const
{
    if (!shouldCreate)
        co_return;
    const OrderRequest request = legRequest(isTp, trigger, leg, clientAlgoId,
                                            QStringLiteral("[Binance][inline-modify][tpsl][submit]"));
    const OrderResult result = co_await OrderService::to().submitOrderByAccountKey(m_edit.accountKey, request);
    Support::raiseUnlessSuccess(result, QStringLiteral("rebuild_tpsl_order_failed"));
}

QCoro::Task<> BinanceOpenOrderLegs::cancelLegOrderIfNeeded(bool isTp, bool shouldCancel, QString keySide) const
{
    if (!shouldCancel)
        co_return;
    const std::optional<QVariantMap> leg = resolveLegOrderForEdit(isTp);
    if (!leg)
        co_return;
    QVariantMap cancelRow = *leg;
    cancelRow.insert(QStringLiteral("platform"), QStringLiteral("Binance"));
    cancelRow.insert(QStringLiteral("symbol"), m_edit.symbol);
    cancelRow.insert(QStringLiteral("isAlgo"), true);
    cancelRow.insert(QStringLiteral("disableGroupedCancel"), true); // only this leg, not its group
    const OrderResult result = co_await OrderService::to().cancelFuturesOrderByAccountKey(m_edit.accountKey, cancelRow);
    if (!result.success
        && Protection::isTargetOrderStillOpen(m_edit.accountKey, QStringLiteral("BINANCE"), keySide, m_edit.symbol,
                                              cancelRow))
        throw TradingUseCaseError(Support::messageOf(result, QStringLiteral("cancel_original_tpsl_order_failed")));
}

void BinanceOpenOrderLegs::registerDeferredTpSl(const std::optional<QVariantMap> &raw,
                                                const std::optional<QVariantMap> &fallbackOrder) const
{
    if (!defersTpSl() || !(m_edit.hasTp || m_edit.hasSl))
        return;
    const QVariantMap fallback = fallbackOrder.value_or(QVariantMap{});
    const auto fallbackText = [&fallback](const QStringList &keys, const QString &otherwise = {}) {
        const QString text = RowReaders::trimmed(RowReaders::firstPresent(fallback, keys));
        return text.isEmpty() ? otherwise : text;
    };
    const QString mainClient = m_edit.groupId + QLatin1String("_main");

    DeferredTpSlRegistration registration;
    registration.accountKey = m_edit.accountKey;
    registration.entrySide = m_edit.side == QLatin1String("BUY") ? OrderSide::buy : OrderSide::sell;
    registration.groupId = m_edit.groupId;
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
    registration.mode = m_edit.mode;
    registration.symbol = m_edit.symbol;
    if (m_edit.hasSl)
        registration.stopLossPrice = m_edit.targetSl;
    if (m_edit.hasTp)
        registration.takeProfitPrice = m_edit.targetTp;
    registration.triggerPriceType = m_edit.source.contains(QStringLiteral("triggerPriceType"))
                                        ? Support::trimmed(m_edit.source, QStringLiteral("triggerPriceType"))
                                        : QStringLiteral("latest");
    OrderPolicies::of(m_edit.platform)->deferTpSl(OrderService::to(), registration);
    debugPrint(
        QStringLiteral("[Binance][inline-modify][defer-tpsl] symbol=%1 groupId=%2 mainOrderId=%3 mainClientOrderId=%4 "
                       "mainAlgoId=%5 mainClientAlgoId=%6 tp=%7 sl=%8")
            .arg(m_edit.symbol, m_edit.groupId, registration.mainOrderId, registration.mainClientOrderId,
                 registration.mainAlgoId, registration.mainClientAlgoId)
            .arg(m_edit.hasTp ? m_edit.targetTp : 0)
            .arg(m_edit.hasSl ? m_edit.targetSl : 0));
}

QString BinanceOpenOrderLegs::extractResultField(const std::optional<QVariantMap> &raw, const QStringList &keys,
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
