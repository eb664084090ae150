#include "core/trading/trade_line_interaction.h"

#include "core/exchange_kit/decimal_step.h"
#include "core/exchange_kit/row_readers.h"
#include "core/i18n/translation.h"
#include "core/orders/modify/trade_line_modifier.h"
#include "core/orders/service/symbol_order_rules.h"
#include "core/shell/home_presentation_bridge_service.h"
#include "core/storage/config_service.h"
#include "core/trading/tp_sl_editor.h"
#include "framework/debug_printer.h"
#include "framework/service_locator.h"

#include <exception>
#include <memory>

namespace {

using Rules = TradeLineRuleSupport;

// The use case in use: one installed by a test, or one made from the
// registered gateway (`madeFrom`), made again whenever another gateway is
// registered, since the use case holds its gateway by reference.
struct MutationUseCaseSlot {
    std::shared_ptr<TradeLineMutationUseCase> useCase;
    const TradeLineMutationGateway *madeFrom = nullptr;
};

MutationUseCaseSlot &useCaseSlot()
{
    static MutationUseCaseSlot slot;
    return slot;
}

// None without an installed use case or a registered gateway.
TradeLineMutationUseCase *mutationUseCase()
{
    MutationUseCaseSlot &slot = useCaseSlot();
    const bool installed = slot.useCase && !slot.madeFrom;
    if (!installed) {
        TradeLineMutationGateway *gateway = ServiceLocator::instance().find<TradeLineMutationGateway>();
        if (gateway != slot.madeFrom)
            slot = {gateway ? std::make_shared<TradeLineMutationUseCase>(*gateway) : nullptr, gateway};
    }
    return slot.useCase.get();
}

bool editsSpotTpSl(const QString &platform)
{
    return TpSlEditors::of(platform)->editsSpotOpenOrderTpSl();
}

bool cuesAcceptedChange(const QString &platform)
{
    return TradeLineModifiers::of(platform)->cuesAcceptedLineChange();
}

std::optional<double> positiveOrNone(double value)
{
    return value > 0 ? std::optional(value) : std::nullopt;
}

// Non-negative prices pass as they are (0 clears a leg); others are absent.
std::optional<double> nonNegativeOrNone(double value)
{
    return value >= 0 ? std::optional(value) : std::nullopt;
}

QString resultMessage(const OrderResult &result, const char *fallbackKey)
{
    const QString message = result.message.value_or(QString()).trimmed();
    return message.isEmpty() ? i18n(QString::fromLatin1(fallbackKey)) : message;
}

bool sameOrder(const TradeLineEntity &a, const TradeLineEntity &b)
{
    const auto same = [](const QString &x, const QString &y) { return !x.isEmpty() && x == y; };
    return same(a.groupKey(), b.groupKey()) || same(a.orderId(), b.orderId())
           || same(a.clientOrderId(), b.clientOrderId()) || same(a.algoId(), b.algoId())
           || same(a.clientAlgoId(), b.clientAlgoId());
}

// Keeps an amended order's TP/SL lines where they are while it is resubmitted.
void rememberSiblingSpotTpSlOverridesDuringResubmit(TradeLineHost &host, const QList<LumtraTradeLinePtr> &lines,
                                                    const TradeLineEntity &order, const TradeLineQuery &query)
{
    if (!editsSpotTpSl(order.platform()))
        return;
    if (Rules::resolveTakeProfitPrice(order.raw()) <= 0 && Rules::resolveStopLossPrice(order.raw()) <= 0)
        return;
    for (const LumtraTradeLinePtr &line : lines) {
        if (line->type() != LumtraTradeLineType::takeProfit && line->type() != LumtraTradeLineType::stopLoss)
            continue;
        const std::optional<TradeLineEntity> found = TradeLineFacade::resolveOpenOrder(*line, query);
        if (found && sameOrder(order, *found))
            host.rememberOverride(line, line);
    }
}

bool shouldTrackPendingSpotOpenOrderTpSl(bool futures, bool openOrderTarget, const QString &platform)
{
    return !futures && openOrderTarget && editsSpotTpSl(platform);
}

// A gesture that cannot reach an order is withdrawn like a failed change.
QCoro::Task<> withdraw(TradeLineHost &host, const LumtraTradeLine &previousLine, QString message)
{
    host.clearOverride(previousLine);
    host.playCue(TradeLineCue::error);
    co_await host.showError(std::move(message));
    host.syncTradeLines();
}

// An order call's result, and the message to show when it failed (its own
// message, else the fallback) or threw (the exception's text).
struct Outcome {
    std::optional<OrderResult> result;
    std::optional<QString> failure;
};

QCoro::Task<Outcome> outcomeOf(QCoro::Task<OrderResult> call, const char *fallbackKey)
{
    try {
        OrderResult result = co_await std::move(call);
        std::optional<QString> failure;
        if (!result.success)
            failure = resultMessage(result, fallbackKey);
        co_return Outcome{std::move(result), std::move(failure)};
    } catch (const std::exception &error) {
        co_return Outcome{std::nullopt, QString::fromUtf8(error.what())};
    }
}

// The symbol's price tick from its catalog row: the price filter, else the
// row's price decimals; none while the symbol list does not know the symbol.
std::optional<double> priceTick(const QString &platform, bool futures, const TradeLineQuery &query)
{
    const ConfigService *config = ServiceLocator::instance().find<ConfigService>();
    const std::optional<QVariantMap> row = config ? config->findSymbolCatalogItem(futures, platform, query.symbol,
                                                                                  query.mode)
                                                  : std::nullopt;
    if (!row)
        return std::nullopt;
    if (const std::optional<double> tick = SymbolOrderRules::fromCatalogRow(*row, false).tickSize)
        return tick;
    bool ok = false;
    const int places = row->value(QStringLiteral("price_place")).toString().trimmed().toInt(&ok);
    if (ok && places >= 0 && places <= 12)
        return QStringLiteral("1e-%1").arg(places).toDouble();
    return std::nullopt;
}

// A pointer lands between ticks; the exchange takes prices on them only, so a
// dropped line goes to the nearest tick of its symbol (exact decimals, so a
// large price with a small tick does not drift) and shows that price. Without
// a known tick nothing is sent and the line goes back: none is returned.
QCoro::Task<std::optional<LumtraTradeLinePtr>> landOnTick(TradeLineHost &host, TradeLineInteractionContext context,
                                                          LumtraTradeLinePtr previousLine, LumtraTradeLinePtr next,
                                                          QString platform, QString tag)
{
    const std::optional<double> tick = priceTick(platform, context.isFutures(), context.query());
    const double onTick = tick ? DecimalStep::nearest(next->price(), *tick) : 0.0;
    if (!(onTick > 0)) {
        debugPrint(QStringLiteral("%1[tick-unknown] symbol=%2").arg(tag, context.symbol));
        co_await withdraw(host, *previousLine,
                          i18n(QStringLiteral("trade_line_price_tick_unknown"),
                               {{QStringLiteral("symbol"), context.symbol.toUpper()}}));
        co_return std::nullopt;
    }
    if (onTick == next->price())
        co_return next;
    LumtraTradeLinePtr landed = next->copyWith(onTick);
    host.rememberOverride(previousLine, landed);
    host.syncTradeLines(); // the line and its label at the price sent
    co_return landed;
}

void logResult(const QString &tag, const Outcome &outcome)
{
    if (const std::optional<OrderResult> &result = outcome.result)
        debugPrint(QStringLiteral("%1[result] success=%2 message=%3 requestId=%4")
                       .arg(tag, boolText(result->success), result->message.value_or(QString()),
                            result->requestId.value_or(QString())));
}

} // namespace

QCoro::Task<OrderResult> TradeLineMutationUseCase::cancelOpenOrder(QString accountKey, bool futures,
                                                                   TradeLineEntity order)
{
    co_return co_await m_gateway.cancelOpenOrder(std::move(accountKey), futures, std::move(order));
}

QCoro::Task<OrderResult> TradeLineMutationUseCase::clearSpotOpenOrderTpSlLeg(QString accountKey, bool clearTakeProfit,
                                                                             TradeLineEntity order, QString symbol)
{
    co_return co_await m_gateway.clearSpotOpenOrderTpSlLeg(std::move(accountKey), clearTakeProfit, std::move(order),
                                                           std::move(symbol));
}

QCoro::Task<OrderResult> TradeLineMutationUseCase::modifyTpSlPrice(bool futures, bool takeProfit,
                                                                   TradeLineResolvedTarget target, double newPrice)
{
    if (target.accountKey().isEmpty())
        co_return OrderResult::fail(i18n(QStringLiteral("account_not_found")), target.platform(),
                                    QStringLiteral("trade-line-target-account-key-missing"));
    co_return co_await m_gateway.modifyTpSlPrice(futures, takeProfit, std::move(target), newPrice);
}

QCoro::Task<OrderResult> TradeLineMutationUseCase::modifyLimitOrderPrice(QString accountKey, bool futures,
                                                                         TradeLineEntity order, double newPrice)
{
    co_return co_await m_gateway.modifyLimitOrderPrice(std::move(accountKey), futures, std::move(order), newPrice);
}

void TradeLinePendingDisplayBridge::setSpotOpenOrderTpSl(const TradeLineEntity &row, std::optional<double> sl,
                                                         std::optional<double> tp)
{
    if (HomePresentationBridgeService *bridge = ServiceLocator::instance().find<HomePresentationBridgeService>())
        bridge->setPendingSpotOpenOrderTpSl(row.toMutableMap(), sl, tp);
}

void TradeLinePendingDisplayBridge::clearSpotOpenOrderTpSl(const TradeLineEntity &row, bool clearTp, bool clearSl)
{
    if (HomePresentationBridgeService *bridge = ServiceLocator::instance().find<HomePresentationBridgeService>())
        bridge->clearPendingSpotOpenOrderTpSl(clearSl, clearTp, row.toMutableMap());
}

void TradeLineInteractionCoordinator::setMutationUseCase(std::shared_ptr<TradeLineMutationUseCase> useCase)
{
    useCaseSlot() = {std::move(useCase), nullptr};
}

double TradeLineInteractionCoordinator::resolveCommittedTradeLinePrice(const OrderResult &result, double submittedPrice)
{
    if (!result.raw)
        return submittedPrice;
    const QVariant value = result.raw->value(QStringLiteral("__localNewPrice"));
    if (const std::optional<double> number = RowReaders::number(value); number && *number > 0)
        return *number;
    return submittedPrice;
}

QCoro::Task<> TradeLineInteractionCoordinator::commitTradeLine(TradeLineHost &host, TradeLineInteractionContext context,
                                                               QList<LumtraTradeLinePtr> currentLines,
                                                               LumtraTradeLineChangeDetails details,
                                                               LumtraTradeLinePtr previousLine)
{
    LumtraTradeLinePtr next = details.nextLine;
    if (!next || !previousLine || next->type() == LumtraTradeLineType::entry)
        co_return;
    const QString tag = QStringLiteral("[TradeLine][commit][%1]").arg(context.logTag);
    const TradeLineQuery query = context.query();
    TradeLineMutationUseCase *useCase = mutationUseCase();

    if (next->type() == LumtraTradeLineType::limitOrder) {
        debugPrint(QStringLiteral("%1[resolve-start] lineIndex=%2 lookupPrice=%3 submitPrice=%4 lookupLabel=%5")
                       .arg(tag)
                       .arg(details.index)
                       .arg(previousLine->price())
                       .arg(next->price())
                       .arg(previousLine->label()));
        const std::optional<TradeLineEntity> order = TradeLineFacade::resolveOpenOrder(*previousLine, query);
        if (!order || order->accountKey().isEmpty() || !useCase) {
            debugPrint(QStringLiteral("%1[resolve-miss] lineIndex=%2 lookupPrice=%3")
                           .arg(tag)
                           .arg(details.index)
                           .arg(previousLine->price()));
            co_await withdraw(host, *previousLine, i18n(QStringLiteral("modify_order_failed")));
            co_return;
        }
        debugPrint(QStringLiteral("%1[resolve-hit] lineIndex=%2 orderId=%3 clOrdId=%4 orderPrice=%5")
                       .arg(tag)
                       .arg(details.index)
                       .arg(order->orderId(), order->clientOrderId(), order->orderPriceText()));
        const std::optional<LumtraTradeLinePtr> onTick = co_await landOnTick(host, context, previousLine, next,
                                                                             order->platform(), tag);
        if (!onTick)
            co_return;
        if (*onTick == next)
            host.rememberOverride(previousLine, next);
        next = *onTick;
        rememberSiblingSpotTpSlOverridesDuringResubmit(host, currentLines, *order, query);
        host.showLoading(i18n(QStringLiteral("modifying_order")));
        debugPrint(
            QStringLiteral("%1[send] accountKey=%2 newPrice=%3").arg(tag, order->accountKey()).arg(next->price()));
        const Outcome outcome = co_await outcomeOf(useCase->modifyLimitOrderPrice(order->accountKey(),
                                                                                  context.isFutures(), *order,
                                                                                  next->price()),
                                                   "modify_order_failed");
        logResult(tag, outcome);
        // The card comes down before any alert: the card takes the window's
        // input, and the alert waits for the trader's click.
        host.hideLoading();
        if (!outcome.failure) {
            host.rememberOverride(previousLine,
                                  next->copyWith(resolveCommittedTradeLinePrice(*outcome.result, next->price())));
            if (cuesAcceptedChange(order->platform()))
                host.playCue(TradeLineCue::openPosition);
        }
        if (outcome.failure)
            co_await withdraw(host, *previousLine, *outcome.failure);
        co_return;
    }

    const bool isTakeProfit = next->type() == LumtraTradeLineType::takeProfit;
    const std::optional<TradeLineResolvedTarget> target = TradeLineFacade::resolveTpSlTarget(*previousLine, query);
    debugPrint(QStringLiteral("%1[resolve-start] lineIndex=%2 lookupPrice=%3 submitPrice=%4 lookupLabel=%5 target=%6")
                   .arg(tag)
                   .arg(details.index)
                   .arg(previousLine->price())
                   .arg(next->price())
                   .arg(previousLine->label(), target ? target->debugType() : QStringLiteral("unknown")));
    if (!target || target->accountKey().isEmpty() || !useCase) {
        debugPrint(QStringLiteral("%1[resolve-miss] lineIndex=%2 lookupPrice=%3 target=unknown")
                       .arg(tag)
                       .arg(details.index)
                       .arg(previousLine->price()));
        co_await withdraw(host, *previousLine, i18n(QStringLiteral("modify_take_profit_stop_loss_failed")));
        co_return;
    }
    debugPrint(QStringLiteral("%1[resolve-hit] lineIndex=%2 target=%3 orderId=%4 clOrdId=%5 tp=%6 sl=%7")
                   .arg(tag)
                   .arg(details.index)
                   .arg(target->debugType(), target->orderId(), target->clientOrderId(), target->takeProfitPriceText(),
                        target->stopLossPriceText()));
    const std::optional<LumtraTradeLinePtr> onTick = co_await landOnTick(host, context, previousLine, next,
                                                                         target->platform(), tag);
    if (!onTick)
        co_return;
    next = *onTick;
    const TradeLineEntity &row = target->entity();
    const bool track = shouldTrackPendingSpotOpenOrderTpSl(context.isFutures(),
                                                           target->kind() == TradeLineResolvedTargetKind::openOrder,
                                                           target->platform());
    const double currentTp = Rules::resolveTakeProfitPrice(row.raw());
    const double currentSl = Rules::resolveStopLossPrice(row.raw());
    const double nextTp = isTakeProfit ? next->price() : currentTp;
    const double nextSl = isTakeProfit ? currentSl : next->price();
    if (track) {
        host.setPendingSpotOpenOrderTpSl(row, positiveOrNone(nextTp), positiveOrNone(nextSl));
        host.syncPendingSpotOpenOrderTradeLineOverrides(row, nextTp, nextSl);
    }
    host.showLoading(i18n(QStringLiteral("modifying_take_profit_stop_loss")));
    debugPrint(QStringLiteral("%1[send] accountKey=%2 newPrice=%3 target=%4 isTakeProfit=%5")
                   .arg(tag, target->accountKey())
                   .arg(next->price())
                   .arg(target->debugType(), boolText(isTakeProfit)));
    const Outcome outcome = co_await outcomeOf(useCase->modifyTpSlPrice(context.isFutures(), isTakeProfit, *target,
                                                                        next->price()),
                                               "modify_take_profit_stop_loss_failed");
    logResult(tag, outcome);
    host.hideLoading(); // before any alert, as above
    if (!outcome.failure && cuesAcceptedChange(target->platform()))
        host.playCue(TradeLineCue::openPosition);
    if (outcome.failure) {
        host.clearOverride(*previousLine);
        if (track) {
            host.clearPendingSpotOpenOrderTpSl(row, isTakeProfit, !isTakeProfit);
            host.syncPendingSpotOpenOrderTradeLineOverrides(row, currentTp, currentSl);
        }
        host.playCue(TradeLineCue::error);
        co_await host.showError(*outcome.failure);
        host.syncTradeLines();
    }
}

QCoro::Task<> TradeLineInteractionCoordinator::removeTradeLine(TradeLineHost &host, TradeLineInteractionContext context,
                                                               QList<LumtraTradeLinePtr> currentLines,
                                                               LumtraTradeLineRemoveDetails details)
{
    const int index = details.index;
    const LumtraTradeLinePtr line = details.line;
    if (index < 0 || index >= currentLines.size() || !line)
        co_return;
    const bool isTakeProfit = line->type() == LumtraTradeLineType::takeProfit;
    const bool isTpSl = isTakeProfit || line->type() == LumtraTradeLineType::stopLoss;
    const std::optional<TradeLineEntity> order = TradeLineFacade::resolveOpenOrder(*line, context.query());
    if (!order) {
        host.removeLocalLine(index);
        co_return;
    }
    TradeLineMutationUseCase *useCase = mutationUseCase();
    const QString accountKey = order->accountKey();
    if (accountKey.isEmpty() || !useCase)
        co_return;
    const QString platform = order->platform();
    const bool clearLeg = !context.isFutures() && isTpSl && TpSlEditors::of(platform)->clearsSpotTpSlLegOnOrder();

    if (clearLeg) {
        // Remove only that leg of the spot order.
        const double currentTp = Rules::resolveTakeProfitPrice(order->raw());
        const double currentSl = Rules::resolveStopLossPrice(order->raw());
        const double keptTp = isTakeProfit ? 0 : currentTp;
        const double keptSl = isTakeProfit ? currentSl : 0;
        host.setPendingSpotOpenOrderTpSl(*order, nonNegativeOrNone(keptTp), nonNegativeOrNone(keptSl));
        host.syncPendingSpotOpenOrderTradeLineOverrides(*order, keptTp, keptSl);
        host.showLoading(i18n(QStringLiteral("modifying_take_profit_stop_loss")));
        const Outcome outcome = co_await outcomeOf(useCase->clearSpotOpenOrderTpSlLeg(accountKey, isTakeProfit, *order,
                                                                                      context.symbol),
                                                   "modify_take_profit_stop_loss_failed");
        if (!outcome.failure) {
            host.rememberOverride(line, line->copyWith(0.0, false));
            host.syncTradeLines();
            host.playCue(TradeLineCue::openPosition);
        }
        host.hideLoading(); // before any alert
        if (outcome.failure) {
            host.clearPendingSpotOpenOrderTpSl(*order, isTakeProfit, !isTakeProfit);
            host.syncPendingSpotOpenOrderTradeLineOverrides(*order, currentTp, currentSl);
            host.playCue(TradeLineCue::error);
            co_await host.showError(*outcome.failure);
            host.syncTradeLines();
        }
        host.clearDraggingOriginal(index);
        co_return;
    }

    host.showLoading(i18n(QStringLiteral("cancelling_order")));
    const Outcome outcome = co_await outcomeOf(useCase->cancelOpenOrder(accountKey, context.isFutures(), *order),
                                               "cancel_order_failed");
    if (!outcome.failure) {
        host.clearOverride(*line);
        host.syncTradeLines();
        if ((context.isFutures() && TradeLineModifiers::of(platform)->cuesFuturesCancelAsClose())
            || line->type() == LumtraTradeLineType::limitOrder)
            host.playCue(TradeLineCue::closePosition);
    }
    host.hideLoading(); // before any alert
    if (outcome.failure) {
        host.playCue(TradeLineCue::error);
        co_await host.showError(*outcome.failure);
        host.syncTradeLines();
    }
    host.clearDraggingOriginal(index);
}
