#include "core/trading/futures_open_order_modify_use_case.h"

#include "core/exchange_kit/row_readers.h"
#include "core/i18n/translation.h"
#include "core/orders/service/order_service.h"
#include "core/trading/futures_open_order_edit.h"
#include "core/trading/futures_open_order_modify_support.h"
#include "core/trading/trading_use_case_support.h"
#include "framework/async.h"
#include "framework/clock.h"
#include "framework/debug_printer.h"
#include "framework/service_sleeps.h"

#include <cmath>

using namespace std::chrono_literals;

namespace {

using Support = TradingUseCaseSupport;
using ModifySupport = FuturesOpenOrderModifySupport;

constexpr double kEpsilon = 1e-8;

bool differs(double a, double b)
{
    return std::abs(a - b) > kEpsilon;
}

std::optional<QString> textOrNone(const QString &text)
{
    return text.isEmpty() ? std::nullopt : std::optional(text);
}

// The pending row of a rebuild that follows the new order: its ids and the
// edit's values.
QVariantMap nextPendingRow(const FuturesOpenOrderEdit &edit, QVariantMap ids)
{
    QVariantMap next = std::move(ids);
    next.insert(QStringLiteral("price"), edit.targetPrice);
    next.insert(QStringLiteral("baseQty"), edit.quantity);
    next.insert(QStringLiteral("qty"), edit.quantity);
    if (edit.targetPrice > 0 && edit.quantity > 0)
        next.insert(QStringLiteral("quoteQty"), edit.targetPrice * edit.quantity);
    next.insert(QStringLiteral("takeProfitPrice"), edit.targetTp);
    next.insert(QStringLiteral("stopLossPrice"), edit.targetSl);
    next.insert(QStringLiteral("status"), QStringLiteral("SUBMITTED"));
    next.insert(QStringLiteral("statusLabel"), i18n(QStringLiteral("waiting_execution_label")));
    const qint64 now = Clock::current().nowMs();
    next.insert(QStringLiteral("time"), now);
    next.insert(QStringLiteral("updateTime"), now);
    return next;
}

QCoro::Task<> clearPendingLater(std::shared_ptr<HomeDataListPendingRows> list, QVariantMap row)
{
    if (co_await ServiceSleeps::sleep(1200ms) && !list->isClosed())
        list->clearPendingFuturesOpenOrderModify(row);
}

// Cancels the order and submits the rebuilt one, its legs after it where the
// exchange keeps them apart.
QCoro::Task<> cancelAndRebuild(const FuturesOpenOrderEdit &edit, std::shared_ptr<HomeDataListPendingRows> list)
{
    OrderService &orders = OrderService::to();
    TpSlEditor &editor = *edit.editor;
    QVariantMap cancelRow = edit.source;
    if (edit.triggerOrder && editor.verifiesTriggerOrderCancel())
        cancelRow.insert(QStringLiteral("strictCancelVerify"), true);
    const OrderResult cancelled = co_await orders.cancelFuturesOrderByAccountKey(edit.accountKey, cancelRow);
    if (!cancelled.success) {
        const bool gone = editor.rebuildsWhenCancelledOrderIsGone()
                          && !ModifySupport::isStillListed(edit.accountKey, edit.platform, edit.symbol, cancelRow);
        if (!gone)
            throw TradingUseCaseError(Support::messageOf(cancelled, QStringLiteral("cancel_original_order_failed")));
        debugPrint(
            QStringLiteral("[inline-modify][cancel][stale-allow-recreate] platform=%1 accountKey=%2 symbol=%3 "
                           "orderId=%4 clientOrderId=%5 message=%6")
                .arg(edit.platform, edit.accountKey, edit.symbol, Support::text(cancelRow, QStringLiteral("orderId")),
                     Support::text(cancelRow, QStringLiteral("clientOrderId")), cancelled.message.value_or(QString())));
    }

    const OrderResult submitted = co_await orders.submitOrderByAccountKey(edit.accountKey, edit.rebuiltMainOrder());
    Support::raiseUnlessSuccess(submitted, QStringLiteral("rebuild_main_order_failed"));
    if (std::optional<QVariantMap> ids = editor.rebuiltOrderIds(submitted.raw))
        list->updatePendingFuturesOpenOrderModifyIdentity(edit.intent.row, nextPendingRow(edit, std::move(*ids)));
    if (editor.keepsOpenOrderTpSlAsGroupLegs())
        co_await editor.placeFuturesOpenOrderLegs(edit, submitted.raw);
    Support::playOpenPosition();
    if (editor.refreshesOpenOrdersAfterRebuild())
        orders.refresher().scheduleFuturesOpenOrdersRefresh(edit.accountKey);
    else if (edit.triggerOrder && !edit.tpChanged && !edit.slChanged)
        runDetached(clearPendingLater(list, edit.intent.row));
}

} // namespace

// ---- Reading the edit ----

FuturesOpenOrderEdit FuturesOpenOrderEdit::read(const FuturesOpenOrderModifyIntent &intent,
                                                const HomeDataListPendingRows &list)
{
    FuturesOpenOrderEdit edit;
    edit.intent = intent;
    const QVariantMap source = ModifySupport::resolveSourceRow(intent.row);
    edit.source = source;
    const int openOrderType = list.resolveFuturesOpenOrderType(source);
    edit.accountKey = Support::text(source, QStringLiteral("accountKey"));
    edit.symbol = Support::text(source, QStringLiteral("symbol"));
    edit.platformText = Support::trimmed(source, QStringLiteral("platform"));
    edit.platform = edit.platformText.toUpper();
    edit.orderType = Support::text(source, QStringLiteral("type")).toUpper();
    edit.side = Support::text(source, QStringLiteral("side")).toUpper();
    edit.positionSide = Support::trimmed(source, QStringLiteral("positionSide"));
    edit.timeInForce = source.contains(QStringLiteral("timeInForce"))
                           ? Support::trimmed(source, QStringLiteral("timeInForce"))
                           : QStringLiteral("GTC");
    edit.reduceOnly = RowReaders::flag(source, QStringLiteral("reduceOnly"));
    edit.mode = RowReaders::trimmed(
        RowReaders::firstPresent(source, {QStringLiteral("productType"), QStringLiteral("mode")}));
    edit.currentPrice = Support::number(source, QStringLiteral("price"));
    edit.currentTp = Support::number(source, QStringLiteral("takeProfitPrice"));
    edit.currentSl = Support::number(source, QStringLiteral("stopLossPrice"));
    edit.triggerPrice = ModifySupport::resolveTriggerPrice(source);
    const double baseQty = Support::number(source, QStringLiteral("baseQty"));
    edit.quantity = baseQty > 0 ? baseQty : Support::number(source, QStringLiteral("qty"));
    edit.planType = Support::upper(source, QStringLiteral("planType"));
    edit.tradeSide = Support::upper(source, QStringLiteral("tradeSide"));

    edit.triggerOrder = openOrderType != 0 || RowReaders::flag(source, QStringLiteral("isAlgo"))
                        || RowReaders::flag(source, QStringLiteral("isPlan"))
                        || edit.orderType.contains(QLatin1String("STOP"))
                        || edit.orderType.contains(QLatin1String("TAKE_PROFIT"));
    edit.targetPrice = intent.price.value_or(edit.currentPrice);
    edit.targetTp = intent.clearTp ? 0 : intent.tp.value_or(edit.currentTp);
    edit.targetSl = intent.clearSl ? 0 : intent.sl.value_or(edit.currentSl);
    edit.priceChanged = intent.price && differs(edit.targetPrice, edit.currentPrice);
    edit.tpChanged = intent.clearTp || (intent.tp && differs(edit.targetTp, edit.currentTp));
    edit.slChanged = intent.clearSl || (intent.sl && differs(edit.targetSl, edit.currentSl));
    edit.editor = TpSlEditors::of(edit.platform);
    return edit;
}

void FuturesOpenOrderEdit::resolveOrderShape()
{
    editor->readFuturesOpenOrderSides(*this);
    hasTp = targetTp > 0;
    hasSl = targetSl > 0;
    kind = ModifySupport::resolveOrderTypeKind(triggerOrder, orderType, source);
    stopKind = kind == OrderTypeKind::marketStopLoss || kind == OrderTypeKind::limitStopLoss;
    limitKind = kind == OrderTypeKind::limit || kind == OrderTypeKind::limitStopLoss;
    referencePrice = ModifySupport::resolveReferencePrice(source, targetPrice > 0 ? targetPrice : currentPrice);
}

QString FuturesOpenOrderEdit::validationError() const
{
    if (!(quantity > 0) || (limitKind && !(targetPrice > 0)))
        return i18n(QStringLiteral("invalid_price_or_quantity"));
    if (stopKind && !(triggerPrice > 0))
        return i18n(QStringLiteral("missing_trigger_price_cannot_modify_conditional_order"));
    return {};
}

void FuturesOpenOrderEdit::resolveGroup()
{
    const QString groupKey = Support::trimmed(source, QStringLiteral("groupKey"));
    groupId = groupKey.startsWith(QLatin1String("lm_otsl_")) ? groupKey : Support::newTpSlGroupId();
    algoType = ModifySupport::resolveAlgoType(hasSl, hasTp, stopKind ? editor->triggerGroupAlgoType(source) : QString(),
                                              source);
}

OrderRequest FuturesOpenOrderEdit::rebuiltMainOrder() const
{
    OrderRequest::Fields fields;
    fields.platform = platformText;
    fields.symbol = symbol;
    fields.marketType = OrderMarketType::futures;
    fields.side = side == QLatin1String("BUY") ? OrderSide::buy : OrderSide::sell;
    fields.type = kind;
    fields.quantity = quantity;
    fields.quantityUnit = OrderQuantityUnit::base;
    if (stopKind && referencePrice > 0)
        fields.referencePrice = referencePrice;
    if (limitKind)
        fields.price = targetPrice;
    if (stopKind)
        fields.triggerPrice = triggerPrice;
    if (limitKind)
        fields.timeInForce = timeInForce;
    fields.reduceOnly = reduceOnly;
    const bool legs = editor->keepsOpenOrderTpSlAsGroupLegs();
    if (legs && (hasTp || hasSl))
        fields.clientOrderId = groupId + QLatin1String("_main");
    fields.mode = textOrNone(mode);
    if (!positionSide.isEmpty())
        fields.extra.insert(QStringLiteral("positionSide"), positionSide);
    if (!legs && hasTp)
        fields.extra.insert(QStringLiteral("tp_trigger_price"), targetTp);
    if (!legs && hasSl)
        fields.extra.insert(QStringLiteral("sl_trigger_price"), targetSl);
    if (stopKind && !algoType.isEmpty())
        fields.extra.insert(QStringLiteral("algoOrderType"), algoType);
    editor->addRebuiltFuturesOrderExtra(*this, fields.extra);
    return OrderRequest(std::move(fields));
}

// ---- The use case ----

QCoro::Task<bool> FuturesOpenOrderModifyUseCase::execute(FuturesOpenOrderModifyIntent intent,
                                                         std::shared_ptr<HomeDataListPendingRows> list,
                                                         TitledErrorAlert showError) const
{
    FuturesOpenOrderEdit edit = FuturesOpenOrderEdit::read(intent, *list);
    if (edit.accountKey.isEmpty() || edit.symbol.isEmpty() || edit.platform.isEmpty()) {
        co_await showError(i18n(QStringLiteral("missing_account_symbol_platform_cannot_modify_order")), std::nullopt);
        co_return false;
    }
    if (!edit.triggerOrder && edit.orderType != QLatin1String("LIMIT")) {
        co_await showError(i18n(QStringLiteral("only_limit_orders_supported_modify")), std::nullopt);
        co_return false;
    }
    if (edit.changesNothing())
        co_return true;
    edit.resolveOrderShape();
    if (const QString error = edit.validationError(); !error.isEmpty()) {
        co_await showError(error, std::nullopt);
        co_return false;
    }
    edit.resolveGroup();

    OrderProgressMask::showRegistered();
    std::exception_ptr failure;
    try {
        TpSlEditor &editor = *edit.editor;
        const bool levelsOnly = !edit.priceChanged && (edit.tpChanged || edit.slChanged);
        const bool planCloseClear = (RowReaders::flag(edit.source, QStringLiteral("isPlan"))
                                     || RowReaders::flag(edit.source, QStringLiteral("isAlgo")))
                                    && (edit.reduceOnly
                                        || RowReaders::flag(edit.source, QStringLiteral("closePosition")))
                                    && (intent.clearTp || intent.clearSl);
        const bool inPlace = levelsOnly && editor.editsFuturesOpenOrderTpSlInPlace()
                             && !(planCloseClear && editor.replacesClosingPlanOrderLosingALevel());
        list->setPendingFuturesOpenOrderModify({edit.source, edit.targetPrice, edit.quantity, edit.targetTp,
                                                edit.targetSl, edit.tpChanged, edit.slChanged, inPlace});
        if (inPlace) {
            const OrderResult result = co_await editor.updateFuturesOpenOrderTpSl(
                {edit.accountKey, edit.source, edit.symbol, edit.targetTp, edit.targetSl, edit.tpChanged,
                 edit.slChanged});
            Support::raiseUnlessSuccess(result, QStringLiteral("modify_take_profit_stop_loss_failed"));
            if (editor.cuesFuturesOpenOrderTpSlUpdate())
                Support::playOpenPosition();
        } else if (levelsOnly && edit.stopKind && editor.keepsOpenOrderTpSlAsGroupLegs()) {
            co_await editor.replaceFuturesOpenOrderLegs(edit);
            Support::playOpenPosition();
        } else {
            co_await cancelAndRebuild(edit, list);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) {
        OrderProgressMask::hideRegistered();
        co_return true;
    }
    try {
        list->clearPendingFuturesOpenOrderModify(intent.row);
        Support::playError();
    } catch (...) {
        OrderProgressMask::hideRegistered();
        throw;
    }
    OrderProgressMask::hideRegistered();
    co_await showError(Support::failureText(failure), i18n(QStringLiteral("modify_failed")));
    co_return false;
}
