#include "core/trading/spot_open_order_tp_sl_modify_use_case.h"

#include "core/exchange_kit/row_readers.h"
#include "core/i18n/translation.h"
#include "core/orders/modify/trade_line_restore.h"
#include "core/orders/service/order_service.h"
#include "core/shell/home_presentation_bridge_service.h"
#include "core/trading/order_display_support.h"
#include "core/trading/tp_sl_editor.h"
#include "core/trading/trade_line_model.h"
#include "framework/service_locator.h"

#include <cmath>

namespace {

using Support = TradingUseCaseSupport;

constexpr double kEpsilon = 1e-8;

// The working values of one change.
struct SpotTpSlChange {
    QVariantMap row;
    QString platformText; // trimmed, as written
    QString platform;     // upper-cased
    QString accountKey;
    QString symbol;
    QString side;
    double targetTp = 0, targetSl = 0;
    bool tpChanged = false, slChanged = false;
    bool clearTp = false, clearSl = false;

    std::optional<double> changedTp() const { return tpChanged ? std::optional(targetTp) : std::nullopt; }
    std::optional<double> changedSl() const { return slChanged ? std::optional(targetSl) : std::nullopt; }
};

bool changed(bool clear, const std::optional<double> &requested, double current, double target)
{
    if (clear)
        return current > 0;
    return requested && std::abs(target - current) > kEpsilon;
}

OpenOrderTpSlEdit editOf(const SpotTpSlChange &change)
{
    return {change.accountKey, change.row,       change.symbol,   change.targetTp,
            change.targetSl,   change.tpChanged, change.slChanged};
}

// One modification request of the exchange; the chart's lines follow.
QCoro::Task<bool> modifyInPlace(SpotTpSlChange change, std::shared_ptr<TpSlEditor> editor,
                                std::shared_ptr<HomeDataListPendingRows> list, TradingErrorAlert showError)
{
    OrderProgressMask::showRegistered();
    list->setPendingSpotOpenOrderTpSl(change.row, change.changedTp(), change.changedSl());
    std::exception_ptr failure;
    try {
        const OrderResult result = co_await editor->updateSpotOpenOrderTpSl(editOf(change));
        Support::raiseUnlessSuccess(result, QStringLiteral("modify_spot_open_order_tpsl_failed"));
        if (auto *bridge = ServiceLocator::instance().find<HomePresentationBridgeService>())
            bridge->syncPendingSpotOpenOrderTradeLineOverrides(std::make_shared<const TradeLineEntity>(
                                                                   TradeLineEntity::fromRaw(change.row)),
                                                               change.changedSl(), change.changedTp());
        Support::playOpenPosition();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        Support::playError();
        list->clearPendingSpotOpenOrderTpSl(change.row, change.tpChanged, change.slChanged);
    }
    OrderProgressMask::hideRegistered();
    if (failure)
        co_await showError(Support::failureText(failure));
    co_return !failure;
}

// Plain limit orders are updated in place, any other order is cancelled and
// submitted again with the new levels.
QCoro::Task<bool> modifyOrReplace(SpotTpSlChange change, std::shared_ptr<TpSlEditor> editor, OrderAccount account,
                                  std::shared_ptr<HomeDataListPendingRows> list, TradingErrorAlert showError)
{
    const QVariantMap &row = change.row;
    const OrderTypeKind kind = HomeDataListRules::resolveSpotOpenOrderTypeKindForModify(row);
    const double trigger = SpotOpenOrderDisplaySupport::resolveExplicitTriggerPrice(row);
    const double price = Support::number(row, QStringLiteral("price"));
    const bool direct = kind == OrderTypeKind::limit && !(trigger > 0)
                        && !RowReaders::flag(row, QStringLiteral("isPlan"))
                        && !RowReaders::flag(row, QStringLiteral("isAlgo")) && !change.clearTp && !change.clearSl;

    OrderProgressMask::showRegistered();
    std::exception_ptr failure;
    try {
        if (direct) {
            list->setPendingSpotOpenOrderTpSl(row, change.changedTp(), change.changedSl());
            const OrderResult result = co_await editor->updateSpotOpenOrderTpSl(editOf(change));
            Support::raiseUnlessSuccess(result, QStringLiteral("modify_spot_open_order_tpsl_failed"));
        } else {
            OrderRequest::Fields fields;
            fields.platform = change.platformText;
            fields.symbol = change.symbol;
            fields.marketType = OrderMarketType::spot;
            fields.side = change.side == QLatin1String("BUY") ? OrderSide::buy : OrderSide::sell;
            fields.type = kind;
            fields.quantity = HomeDataListRules::resolveSpotOpenOrderRemainingQty(row);
            fields.quantityUnit = OrderQuantityUnit::base;
            if (price > 0)
                fields.price = price;
            if (trigger > 0)
                fields.triggerPrice = trigger;
            if (const QString timeInForce = Support::trimmed(row, QStringLiteral("timeInForce"));
                !timeInForce.isEmpty())
                fields.timeInForce = timeInForce;
            // The order as it stands, for putting it back after a refusal.
            OrderRequest::Fields original = fields;
            if (const double held = Support::number(row, QStringLiteral("takeProfitPrice")); held > 0)
                original.extra.insert(QStringLiteral("tp_trigger_price"), held);
            if (const double held = Support::number(row, QStringLiteral("stopLossPrice")); held > 0)
                original.extra.insert(QStringLiteral("sl_trigger_price"), held);
            if (change.targetTp > 0)
                fields.extra.insert(QStringLiteral("tp_trigger_price"), change.targetTp);
            if (change.targetSl > 0)
                fields.extra.insert(QStringLiteral("sl_trigger_price"), change.targetSl);
            OrderService &orders = OrderService::to();
            const OrderResult cancelled = co_await orders.cancelSpotOrderByAccountKey(change.accountKey, row);
            Support::raiseUnlessSuccess(cancelled, QStringLiteral("cancel_original_spot_order_failed"));
            OrderResult submitted = co_await orders.submitOrder(account, OrderRequest(std::move(fields)));
            if (TradeLineRestore::isDefinitiveRefusal(submitted))
                submitted =
                    co_await TradeLineRestore::placeOriginalAgain(orders, change.accountKey, false, row, submitted,
                                                                  OrderRequest(original), trigger > 0 ? trigger : price,
                                                                  [&orders, account](QString, OrderRequest request) {
                                                                      return orders.submitOrder(account,
                                                                                                std::move(request));
                                                                  });
            Support::raiseUnlessSuccess(submitted, QStringLiteral("rebuild_spot_order_failed"));
        }
        Support::playOpenPosition();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && direct)
        list->clearPendingSpotOpenOrderTpSl(row, change.tpChanged, change.slChanged);
    OrderProgressMask::hideRegistered();
    if (failure)
        co_await showError(Support::failureText(failure));
    co_return !failure;
}

} // namespace

QCoro::Task<bool> SpotOpenOrderTpSlModifyUseCase::execute(SpotOpenOrderTpSlModifyIntent intent,
                                                          std::shared_ptr<HomeDataListPendingRows> list,
                                                          TradingErrorAlert showError) const
{
    SpotTpSlChange change;
    const QVariantMap &row = intent.row;
    change.row = row;
    change.platformText = Support::trimmed(row, QStringLiteral("platform"));
    change.platform = change.platformText.toUpper();
    std::shared_ptr<TpSlEditor> editor = TpSlEditors::of(change.platform);
    if (!editor->editsSpotOpenOrderTpSl() || !SpotOpenOrderDisplaySupport::canModifyTpSl(row)) {
        co_await showError(SpotOpenOrderDisplaySupport::resolveTpSlUnsupportedMessage(row));
        co_return false;
    }

    const double currentTp = Support::number(row, QStringLiteral("takeProfitPrice"));
    const double currentSl = Support::number(row, QStringLiteral("stopLossPrice"));
    change.clearTp = intent.clearTp;
    change.clearSl = intent.clearSl;
    change.targetTp = intent.clearTp ? 0 : intent.tp.value_or(currentTp);
    change.targetSl = intent.clearSl ? 0 : intent.sl.value_or(currentSl);
    change.tpChanged = changed(intent.clearTp, intent.tp, currentTp, change.targetTp);
    change.slChanged = changed(intent.clearSl, intent.sl, currentSl, change.targetSl);
    if (!change.tpChanged && !change.slChanged)
        co_return true;

    change.accountKey = Support::trimmed(row, QStringLiteral("accountKey"));
    change.symbol = RowReaders::trimmed(
                        RowReaders::firstPresent(row, {QStringLiteral("rawSymbol"), QStringLiteral("symbol")}))
                        .toUpper();
    change.side = Support::upper(row, QStringLiteral("side"));
    if (change.accountKey.isEmpty() || change.symbol.isEmpty()
        || (change.side != QLatin1String("BUY") && change.side != QLatin1String("SELL"))) {
        co_await showError(i18n(QStringLiteral("missing_account_symbol_or_side_cannot_modify_tpsl")));
        co_return false;
    }
    const std::optional<OrderAccount> account = HomeDataListRules::resolveSpotOrderAccountByKey(change.accountKey);
    if (!account) {
        co_await showError(i18n(QStringLiteral("account_not_found_cannot_modify_tpsl")));
        co_return false;
    }
    if (!(HomeDataListRules::resolveSpotOpenOrderRemainingQty(row) > 0)) {
        co_await showError(i18n(QStringLiteral("invalid_remaining_qty_cannot_modify_tpsl")));
        co_return false;
    }
    if (editor->replacesSpotOrderUnlessPlainLimit())
        co_return co_await modifyOrReplace(std::move(change), std::move(editor), *account, std::move(list),
                                           std::move(showError));
    co_return co_await modifyInPlace(std::move(change), std::move(editor), std::move(list), std::move(showError));
}
