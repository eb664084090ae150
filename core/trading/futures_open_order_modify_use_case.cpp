#include "core/trading/futures_open_order_modify_use_case.h"

#include "core/exchange_kit/row_readers.h"
#include "core/i18n/translation.h"
#include "core/orders/service/order_service.h"
#include "core/trading/futures_open_order_edit.h"
#include "core/trading/futures_open_order_modify_support.h"
#include "core/trading/futures_trade_protection_support.h"
#include "core/trading/order_tp_sl_operations.h"
#include "core/trading/trading_use_case_support.h"
#include "framework/async.h"
#include "framework/clock.h"
#include "framework/debug_printer.h"

#include <array>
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

std::optional<double> whenChanged(bool changed, double value)
{
    return changed ? std::optional(value) : std::nullopt;
}

std::optional<QString> textOrNone(const QString &text)
{
    return text.isEmpty() ? std::nullopt : std::optional(text);
}

// The pending row of an HTX rebuild follows the new order.
QVariantMap htxNextRow(const FuturesOpenOrderEdit &edit, const std::optional<QVariantMap> &raw)
{
    const QVariantMap reply = raw.value_or(QVariantMap{});
    const QVariant dataValue = reply.value(QStringLiteral("data"));
    const QVariantMap data = dataValue.typeId() == QMetaType::QVariantMap ? dataValue.toMap() : QVariantMap{};
    QVariantMap next;
    const QString orderId = RowReaders::trimmed(
        RowReaders::firstPresent(data, {QStringLiteral("order_id"), QStringLiteral("order_id_str")}));
    if (!orderId.isEmpty())
        next.insert(QStringLiteral("orderId"), orderId);
    QString clientOrderId = Support::trimmed(data, QStringLiteral("client_order_id"));
    if (RowReaders::isMissing(data.value(QStringLiteral("client_order_id"))))
        clientOrderId = Support::trimmed(reply, QStringLiteral("clientOrderId"));
    if (!clientOrderId.isEmpty())
        next.insert(QStringLiteral("clientOrderId"), clientOrderId);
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
    co_await Clock::current().sleep(1200ms);
    if (!list->isClosed())
        list->clearPendingFuturesOpenOrderModify(row);
}

// Path 3: the trigger order stays; only its take-profit/stop-loss legs change.
QCoro::Task<> replaceBinanceLegs(const FuturesOpenOrderEdit &edit)
{
    const QString keySide = FuturesTradeProtectionSupport::resolvePositionKeySide(edit.positionSide, edit.side);
    if (edit.deferTpSl) {
        if (edit.tpChanged)
            co_await edit.cancelLegOrderIfNeeded(true, true, keySide);
        if (edit.slChanged)
            co_await edit.cancelLegOrderIfNeeded(false, true, keySide);
        edit.registerDeferredTpSl(std::nullopt, edit.source);
        co_return;
    }
    // Named: a braced list's array would not outlive the co_await below (clang).
    const std::array takeProfitThenStopLoss{true, false};
    for (const bool isTp : takeProfitThenStopLoss) {
        if (!(isTp ? edit.tpChanged : edit.slChanged))
            continue;
        const std::optional<QVariantMap> leg = edit.resolveLegOrderForEdit(isTp);
        const QString clientAlgoId = edit.resolveLegClientAlgoId(isTp, leg);
        co_await edit.cancelLegOrderIfNeeded(isTp, true, keySide);
        co_await edit.submitLegOrderIfNeeded(isTp, isTp ? edit.hasTp : edit.hasSl, isTp ? edit.targetTp : edit.targetSl,
                                             leg, clientAlgoId);
    }
}

// Path 4: cancel the order and submit the rebuilt one (with its legs).
QCoro::Task<> cancelAndRebuild(const FuturesOpenOrderEdit &edit, std::shared_ptr<HomeDataListPendingRows> list)
{
    OrderService &orders = OrderService::to();
    QVariantMap cancelRow = edit.source;
    if (edit.triggerOrder && edit.bybit)
        cancelRow.insert(QStringLiteral("strictCancelVerify"), true);
    const OrderResult cancelled = co_await orders.cancelFuturesOrderByAccountKey(edit.accountKey, cancelRow);
    if (!cancelled.success) {
        const bool gone = edit.bybit
                          && !ModifySupport::isBybitTargetOrderStillOpen(edit.accountKey, edit.symbol, cancelRow);
        if (!gone)
            throw TradingUseCaseError(Support::messageOf(cancelled, QStringLiteral("cancel_original_order_failed")));
        debugPrint(
            QStringLiteral("[Bybit][inline-modify][cancel][stale-allow-recreate] accountKey=%1 symbol=%2 orderId=%3 "
                           "clientOrderId=%4 message=%5")
                .arg(edit.accountKey, edit.symbol, Support::text(cancelRow, QStringLiteral("orderId")),
                     Support::text(cancelRow, QStringLiteral("clientOrderId")), cancelled.message.value_or(QString())));
    }

    const OrderResult submitted = co_await orders.submitOrderByAccountKey(edit.accountKey, edit.rebuiltMainOrder());
    Support::raiseUnlessSuccess(submitted, QStringLiteral("rebuild_main_order_failed"));
    if (edit.htx)
        list->updatePendingFuturesOpenOrderModifyIdentity(edit.intent.row, htxNextRow(edit, submitted.raw));
    if (edit.deferTpSl) {
        QVariantMap fallback = edit.source;
        fallback.insert(QStringLiteral("clientOrderId"), edit.groupId + QLatin1String("_main"));
        fallback.insert(QStringLiteral("clientAlgoId"), edit.groupId + QLatin1String("_main"));
        edit.registerDeferredTpSl(submitted.raw, fallback);
    }
    if (edit.binance && (edit.hasTp || edit.hasSl) && !edit.deferTpSl) {
        // Both legs are checked before either is sent.
        QList<OrderRequest> legs;
        if (edit.hasTp)
            legs.append(edit.buildProtectiveOrder(true, edit.targetTp));
        if (edit.hasSl)
            legs.append(edit.buildProtectiveOrder(false, edit.targetSl));
        for (const OrderRequest &leg : legs) {
            const OrderResult placed = co_await orders.submitOrderByAccountKey(edit.accountKey, leg);
            Support::raiseUnlessSuccess(placed, QStringLiteral("rebuild_tpsl_order_failed"));
        }
    }
    Support::playOpenPosition();
    if (edit.bybit || edit.bitget)
        orders.wsScheduleFuturesOpenOrdersRefresh(edit.accountKey);
    if (edit.triggerOrder && !edit.bybit && !edit.bitget && !edit.tpChanged && !edit.slChanged)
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
    edit.binance = edit.platform == QLatin1String("BINANCE");
    edit.bitget = edit.platform == QLatin1String("BITGET");
    edit.bybit = edit.platform == QLatin1String("BYBIT");
    edit.htx = edit.platform == QLatin1String("HTX");
    edit.okx = edit.platform == QLatin1String("OKX");
    return edit;
}

void FuturesOpenOrderEdit::resolveOrderShape()
{
    if (bitget) {
        if (tradeSide == QLatin1String("OPEN"))
            reduceOnly = false;
        else if (tradeSide == QLatin1String("CLOSE"))
            reduceOnly = true;
    }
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
    if (bitget) {
        QString normalized = positionSide.toUpper();
        if (normalized == QLatin1String("BUY"))
            normalized = QStringLiteral("LONG");
        else if (normalized == QLatin1String("SELL"))
            normalized = QStringLiteral("SHORT");
        const auto isHoldSide = [](const QString &value) {
            return value == QLatin1String("LONG") || value == QLatin1String("SHORT");
        };
        if (!isHoldSide(normalized)) {
            const QString holdSide = Support::upper(source, QStringLiteral("holdSide"));
            if (isHoldSide(holdSide))
                normalized = holdSide;
            else if (side == QLatin1String("BUY"))
                normalized = QStringLiteral("LONG");
            else if (side == QLatin1String("SELL"))
                normalized = QStringLiteral("SHORT");
            else
                normalized = positionSide;
        }
        positionSide = normalized;
    }
    const QString groupKey = Support::trimmed(source, QStringLiteral("groupKey"));
    groupId = groupKey.startsWith(QLatin1String("lm_otsl_")) ? groupKey : Support::newTpSlGroupId();
    deferTpSl = binance && !reduceOnly && (hasTp || hasSl);
    algoType = ModifySupport::resolveAlgoType(hasSl, hasTp, binance, stopKind, source);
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
    if (binance && (hasTp || hasSl))
        fields.clientOrderId = groupId + QLatin1String("_main");
    fields.mode = textOrNone(mode);
    if (!positionSide.isEmpty())
        fields.extra.insert(QStringLiteral("positionSide"), positionSide);
    if (!binance && hasTp)
        fields.extra.insert(QStringLiteral("tp_trigger_price"), targetTp);
    if (!binance && hasSl)
        fields.extra.insert(QStringLiteral("sl_trigger_price"), targetSl);
    if (stopKind && !algoType.isEmpty())
        fields.extra.insert(QStringLiteral("algoOrderType"), algoType);
    if (bitget && (tradeSide == QLatin1String("OPEN") || tradeSide == QLatin1String("CLOSE")))
        fields.extra.insert(QStringLiteral("tradeSide"), tradeSide.toLower());
    if (bybit && stopKind) {
        const int direction = static_cast<int>(Support::number(source, QStringLiteral("triggerDirection")));
        if (direction == 1 || direction == 2)
            fields.extra.insert(QStringLiteral("bybitTriggerDirection"), direction);
    }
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
        const bool okxAmend = edit.okx && !edit.priceChanged && (edit.tpChanged || edit.slChanged);
        const bool planCloseClear = (RowReaders::flag(edit.source, QStringLiteral("isPlan"))
                                     || RowReaders::flag(edit.source, QStringLiteral("isAlgo")))
                                    && (edit.reduceOnly
                                        || RowReaders::flag(edit.source, QStringLiteral("closePosition")))
                                    && (intent.clearTp || intent.clearSl);
        const bool bitgetUpdate = edit.bitget && !edit.priceChanged && (edit.tpChanged || edit.slChanged)
                                  && !planCloseClear;
        list->setPendingFuturesOpenOrderModify({edit.source, edit.targetPrice, edit.quantity, edit.targetTp,
                                                edit.targetSl, edit.tpChanged, edit.slChanged,
                                                okxAmend || bitgetUpdate});
        if (okxAmend) {
            const OrderResult result = co_await OrderTpSlOperations::registered().updateOkxOpenOrderTpSlByAccountKey(
                edit.accountKey, edit.source, whenChanged(edit.slChanged, edit.targetSl), edit.symbol,
                whenChanged(edit.tpChanged, edit.targetTp));
            Support::raiseUnlessSuccess(result, QStringLiteral("modify_take_profit_stop_loss_failed"));
        } else if (bitgetUpdate) {
            const OrderResult result = co_await OrderTpSlOperations::registered().updateBitgetOpenOrderTpSlByAccountKey(
                edit.accountKey, edit.source, edit.symbol, edit.targetSl, edit.targetTp);
            Support::raiseUnlessSuccess(result, QStringLiteral("modify_take_profit_stop_loss_failed"));
            Support::playOpenPosition();
        } else if (edit.binance && edit.stopKind && !edit.priceChanged && (edit.tpChanged || edit.slChanged)) {
            co_await replaceBinanceLegs(edit);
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
