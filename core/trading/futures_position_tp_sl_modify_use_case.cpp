#include "core/trading/futures_position_tp_sl_modify_use_case.h"

#include "core/exchange_kit/row_readers.h"
#include "core/i18n/translation.h"
#include "core/orders/service/order_service.h"
#include "core/trading/futures_trade_protection_support.h"
#include "core/trading/tp_sl_editor.h"
#include "framework/debug_printer.h"

#include <cmath>

namespace {

using Support = TradingUseCaseSupport;
using Protection = FuturesTradeProtectionSupport;

constexpr double kEpsilon = 1e-8;

// The working values of one change.
struct PositionTpSlChange {
    QVariantMap row;
    QString accountKey, symbol, side, positionSide, platformText, platform;
    QString tpAlgoId, tpClientAlgoId, slAlgoId, slClientAlgoId;
    std::shared_ptr<TpSlEditor> editor;
    double quantity = 0;
    double targetTp = 0, targetSl = 0;
    bool tpChanged = false, slChanged = false;
    bool submitTp = false, submitSl = false, cancelTp = false, cancelSl = false;
    std::optional<double> pendingTp, pendingSl;
    QString groupId;
    OrderSide closeSide = OrderSide::sell;
    double referencePrice = 0;

    Protection::PositionLegs legs(bool withTp, bool withSl) const
    {
        return {accountKey, withSl, withTp, positionSide, side, symbol};
    }

    OrderRequest protectiveOrder(bool isTp) const
    {
        OrderRequest::Fields fields = OrderRequest::marketTrigger(platformText, symbol, OrderMarketType::futures,
                                                                  closeSide, quantity, isTp ? targetTp : targetSl,
                                                                  referencePrice);
        fields.reduceOnly = true;
        fields.extra.insert(QStringLiteral("algoOrderType"),
                            isTp ? QStringLiteral("TAKE_PROFIT_MARKET") : QStringLiteral("STOP_MARKET"));
        fields.extra.insert(QStringLiteral("clientAlgoId"),
                            groupId + (isTp ? QLatin1String("_tp") : QLatin1String("_sl")));
        editor->addPositionProtectiveOrderExtra(fields.extra);
        if (!positionSide.trimmed().isEmpty())
            fields.extra.insert(QStringLiteral("positionSide"), positionSide);
        return OrderRequest(std::move(fields));
    }

    QCoro::Task<> submitOrder(bool isTp) const
    {
        const OrderResult result = co_await OrderService::to().submitOrderByAccountKey(accountKey,
                                                                                       protectiveOrder(isTp));
        Support::raiseUnlessSuccess(result, isTp ? QStringLiteral("take_profit_order_failed")
                                                 : QStringLiteral("stop_loss_order_failed"));
    }

    // The levels go to the position itself; its old protective orders are
    // cleaned up first where that still succeeds.
    QCoro::Task<> setOnPosition() const
    {
        if (cancelTp || cancelSl) {
            try {
                co_await Protection::cancelPositionTpSlOrdersGeneric(legs(cancelTp, cancelSl), platform);
            } catch (...) {
                debugPrint(QStringLiteral("[%1] 清理历史 TP/SL 条件单失败: ").arg(platformText)
                           + UnhandledErrors::describe(std::current_exception()));
            }
        }
        const QVariant category = RowReaders::firstPresent(row,
                                                           {QStringLiteral("productType"), QStringLiteral("mode")});
        const OrderResult result = co_await OrderService::to().updateFuturesPositionTpSlByAccountKey(
            accountKey, row, positionSide, pendingSl, symbol, pendingTp,
            RowReaders::isMissing(category) ? std::nullopt : std::optional(RowReaders::text(category)));
        Support::raiseUnlessSuccess(result, QStringLiteral("modify_take_profit_stop_loss_failed"));
    }

    // An existing order is amended where it can be; else cancelled and placed.
    QCoro::Task<> amendOrReplaceLeg(bool isTp) const
    {
        const bool clear = isTp ? !submitTp && cancelTp : !submitSl && cancelSl;
        if (!clear) {
            const bool amended =
                co_await Protection::amendPositionTpSlOrderIfPossible(accountKey, platform, isTp ? tpAlgoId : slAlgoId,
                                                                      isTp ? tpClientAlgoId : slClientAlgoId, isTp,
                                                                      positionSide, side, isTp ? targetTp : targetSl,
                                                                      symbol);
            if (amended)
                co_return;
        }
        co_await Protection::cancelPositionTpSlOrdersGeneric(legs(isTp, !isTp), platform);
        if (!clear && (isTp ? submitTp : submitSl))
            co_await submitOrder(isTp);
    }

    QCoro::Task<> runPlatformPath() const
    {
        if (editor->setsTpSlOnPosition()) {
            co_await setOnPosition();
            co_return;
        }
        if (editor->amendsPositionProtectiveOrders()) {
            if (tpChanged)
                co_await amendOrReplaceLeg(true);
            if (slChanged)
                co_await amendOrReplaceLeg(false);
            co_return;
        }
        if (cancelTp || cancelSl) {
            if (editor->groupsPositionTpSl())
                co_await Protection::cancelGroupedPositionTpSlOrders(legs(cancelTp, cancelSl),
                                                                     {slAlgoId, slClientAlgoId, tpAlgoId,
                                                                      tpClientAlgoId},
                                                                     true, platformText);
            else
                co_await Protection::cancelPositionTpSlOrdersGeneric(legs(cancelTp, cancelSl), platform);
        }
        if (submitTp)
            co_await submitOrder(true);
        if (submitSl)
            co_await submitOrder(false);
    }
};

bool changed(bool clear, const std::optional<double> &requested, double current)
{
    return clear || (requested && std::abs(*requested - current) > kEpsilon);
}

} // namespace

double FuturesPositionTpSlModifyUseCase::currentTakeProfit(const QVariantMap &position)
{
    return RowReaders::firstPositive(position, {QStringLiteral("tp"), QStringLiteral("takeProfitPrice")});
}

double FuturesPositionTpSlModifyUseCase::currentStopLoss(const QVariantMap &position)
{
    return RowReaders::firstPositive(position, {QStringLiteral("sl"), QStringLiteral("stopLossPrice")});
}

QCoro::Task<bool> FuturesPositionTpSlModifyUseCase::execute(FuturesPositionTpSlModifyIntent intent,
                                                            std::shared_ptr<HomeDataListPendingRows> list,
                                                            TradingErrorAlert showError) const
{
    PositionTpSlChange change;
    const QVariantMap &row = intent.row;
    change.row = row;
    change.accountKey = Support::text(row, QStringLiteral("accountKey"));
    change.symbol = Support::text(row, QStringLiteral("symbol"));
    change.side = Support::text(row, QStringLiteral("side"));
    change.positionSide = Support::text(row, QStringLiteral("positionSide"));
    change.tpAlgoId = Support::trimmed(row, QStringLiteral("tpAlgoId"));
    change.tpClientAlgoId = Support::trimmed(row, QStringLiteral("tpClientAlgoId"));
    change.slAlgoId = Support::trimmed(row, QStringLiteral("slAlgoId"));
    change.slClientAlgoId = Support::trimmed(row, QStringLiteral("slClientAlgoId"));
    change.platformText = Support::text(row, QStringLiteral("platform"));
    change.platform = change.platformText.trimmed().toUpper();
    change.editor = TpSlEditors::of(change.platform);
    change.quantity = change.editor->sizesPositionOrdersInContracts() && row.contains(QStringLiteral("contracts"))
                          ? Support::number(row, QStringLiteral("contracts"))
                          : Support::number(row, QStringLiteral("qty"));
    if (change.accountKey.isEmpty() || change.symbol.isEmpty() || !(change.quantity > 0)) {
        co_await showError(i18n(QStringLiteral("missing_account_symbol_quantity_cannot_set_tp_sl")));
        co_return false;
    }

    change.targetTp = intent.tp.value_or(0);
    change.targetSl = intent.sl.value_or(0);
    change.tpChanged = changed(intent.clearTp, intent.tp, currentTakeProfit(row));
    change.slChanged = changed(intent.clearSl, intent.sl, currentStopLoss(row));
    const bool supported = change.editor->editsPositionTpSl();
    if (supported && !change.tpChanged && !change.slChanged)
        co_return true;

    change.submitTp = supported ? change.tpChanged && !intent.clearTp : change.targetTp > 0;
    change.submitSl = supported ? change.slChanged && !intent.clearSl : change.targetSl > 0;
    change.cancelTp = supported ? change.tpChanged : intent.clearTp;
    change.cancelSl = supported ? change.slChanged : intent.clearSl;
    if (!change.submitTp && !change.submitSl && !change.cancelTp && !change.cancelSl) {
        co_await showError(i18n(QStringLiteral("please_enter_tp_or_sl")));
        co_return false;
    }
    if (change.tpChanged)
        change.pendingTp = intent.clearTp ? 0 : change.targetTp;
    if (change.slChanged)
        change.pendingSl = intent.clearSl ? 0 : change.targetSl;
    if (change.tpChanged || change.slChanged)
        list->setPendingFuturesTpSl(row, change.pendingTp, change.pendingSl);

    OrderProgressMask::showRegistered();
    change.groupId = change.editor->groupsPositionTpSl()
                         ? Protection::resolveTpSlGroupId(change.slClientAlgoId, change.tpClientAlgoId)
                         : Support::newTpSlGroupId();
    change.closeSide = change.side.toUpper() == QLatin1String("BUY") ? OrderSide::sell : OrderSide::buy;
    const double currentPrice = Support::number(row, QStringLiteral("currentPrice"));
    change.referencePrice = currentPrice > 0 ? currentPrice : Support::number(row, QStringLiteral("openAvgPrice"));

    std::exception_ptr failure;
    try {
        co_await change.runPlatformPath();
        if (change.editor->holdsPendingPositionTpSl())
            OrderService::to().registerPendingFuturesPositionTpSlProtection(change.accountKey, row, change.pendingSl,
                                                                            change.pendingTp);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) {
        Support::playOpenPosition();
        OrderProgressMask::hideRegistered();
        co_return true;
    }
    try {
        list->clearPendingFuturesTpSl(row, change.tpChanged, change.slChanged);
        Support::playError();
    } catch (...) {
        OrderProgressMask::hideRegistered();
        throw;
    }
    OrderProgressMask::hideRegistered();
    co_await showError(Support::failureText(failure));
    co_return false;
}
