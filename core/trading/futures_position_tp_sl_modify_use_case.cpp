#include "core/trading/futures_position_tp_sl_modify_use_case.h"

#include "core/exchange_kit/row_readers.h"
#include "core/i18n/translation.h"
#include "core/trading/futures_position_tp_sl_change.h"
#include "core/trading/tp_sl_editor.h"

#include <cmath>

namespace {

using Support = TradingUseCaseSupport;

constexpr double kEpsilon = 1e-8;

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
    FuturesPositionTpSlChange change;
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
    change.groupId = Support::newTpSlGroupId();
    change.closeSide = change.side.toUpper() == QLatin1String("BUY") ? OrderSide::sell : OrderSide::buy;
    const double currentPrice = Support::number(row, QStringLiteral("currentPrice"));
    change.referencePrice = currentPrice > 0 ? currentPrice : Support::number(row, QStringLiteral("openAvgPrice"));

    std::exception_ptr failure;
    try {
        co_await change.editor->applyPositionTpSl(change);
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
