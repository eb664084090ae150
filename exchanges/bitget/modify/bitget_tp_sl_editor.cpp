#include "exchanges/bitget/modify/bitget_tp_sl_editor.h"

#include "core/trading/futures_open_order_edit.h"
#include "core/trading/futures_position_tp_sl_change.h"
#include "core/trading/trading_use_case_support.h"
#include "exchanges/bitget/modify/bitget_trade_line_modify.h"

namespace {

bool isOpenOrClose(const QString &tradeSide)
{
    return tradeSide == QLatin1String("OPEN") || tradeSide == QLatin1String("CLOSE");
}

bool isHoldSide(const QString &value)
{
    return value == QLatin1String("LONG") || value == QLatin1String("SHORT");
}

} // namespace

QCoro::Task<OrderResult> BitgetTpSlEditor::updateSpotOpenOrderTpSl(OpenOrderTpSlEdit edit)
{
    co_return co_await BitgetTradeLineModify::updateSpotOpenOrderTpSl(std::move(edit.accountKey), std::move(edit.row),
                                                                      std::move(edit.symbol), edit.stopLoss,
                                                                      edit.takeProfit);
}

void BitgetTpSlEditor::readFuturesOpenOrderSides(FuturesOpenOrderEdit &edit) const
{
    if (edit.tradeSide == QLatin1String("OPEN"))
        edit.reduceOnly = false;
    else if (edit.tradeSide == QLatin1String("CLOSE"))
        edit.reduceOnly = true;

    QString normalized = edit.positionSide.toUpper();
    if (normalized == QLatin1String("BUY"))
        normalized = QStringLiteral("LONG");
    else if (normalized == QLatin1String("SELL"))
        normalized = QStringLiteral("SHORT");
    if (!isHoldSide(normalized)) {
        const QString holdSide = TradingUseCaseSupport::upper(edit.source, QStringLiteral("holdSide"));
        if (isHoldSide(holdSide))
            normalized = holdSide;
        else if (edit.side == QLatin1String("BUY"))
            normalized = QStringLiteral("LONG");
        else if (edit.side == QLatin1String("SELL"))
            normalized = QStringLiteral("SHORT");
        else
            normalized = edit.positionSide;
    }
    edit.positionSide = normalized;
}

QCoro::Task<OrderResult> BitgetTpSlEditor::updateFuturesOpenOrderTpSl(OpenOrderTpSlEdit edit)
{
    co_return co_await BitgetTradeLineModify::updateOpenOrderTpSl(std::move(edit.accountKey), std::move(edit.row),
                                                                  std::move(edit.symbol), edit.stopLoss,
                                                                  edit.takeProfit);
}

void BitgetTpSlEditor::addRebuiltFuturesOrderExtra(const FuturesOpenOrderEdit &edit, QVariantMap &extra) const
{
    if (isOpenOrClose(edit.tradeSide))
        extra.insert(QStringLiteral("tradeSide"), edit.tradeSide.toLower());
}

QCoro::Task<> BitgetTpSlEditor::applyPositionTpSl(FuturesPositionTpSlChange &change)
{
    co_await change.replaceOrders();
    change.holdPendingLevels();
}
