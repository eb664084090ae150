#pragma once

#include "core/orders/contract/order_enums.h"
#include "core/orders/contract/order_request.h"
#include "core/trading/futures_trade_protection_support.h"

#include <QCoroTask>
#include <QString>
#include <QVariantMap>

#include <memory>
#include <optional>

class TpSlEditor;

// The working values of one take-profit/stop-loss change of a futures
// position, and the steps its exchange's editor puts together to carry it out
// (TpSlEditor::applyPositionTpSl). A failed step raises a TradingUseCaseError
// with the user's message.
struct FuturesPositionTpSlChange {
    QVariantMap row;
    QString accountKey, symbol, side, positionSide, platformText, platform;
    QString tpAlgoId, tpClientAlgoId, slAlgoId, slClientAlgoId;
    std::shared_ptr<TpSlEditor> editor;
    double quantity = 0;
    double targetTp = 0, targetSl = 0;
    bool tpChanged = false, slChanged = false;
    bool submitTp = false, submitSl = false, cancelTp = false, cancelSl = false;
    std::optional<double> pendingTp, pendingSl;
    QString groupId; // of the new protective orders ("<group>_tp", "_sl")
    OrderSide closeSide = OrderSide::sell;
    double referencePrice = 0;

    // ---- Steps ----
    // The old protective orders cancelled (where asked) and the new levels
    // placed as orders of their own.
    QCoro::Task<> replaceOrders() const;
    // As replaceOrders, the two orders forming one group: the new ones join
    // the group of the listed ones, and the old ones are cancelled by their
    // ids, one that is gone counting as cancelled.
    QCoro::Task<> replaceGroupedOrders();
    // Each changed level's order amended in place where it can be, else
    // cancelled and placed again.
    QCoro::Task<> amendOrReplaceOrders() const;
    // The levels set on the position itself in one request, after its old
    // protective orders are cancelled where that still succeeds.
    QCoro::Task<> setOnPosition() const;
    // Holds the levels sent against the stream's lagging snapshots.
    void holdPendingLevels() const;

    // A new protective order of the level.
    OrderRequest protectiveOrder(bool isTp) const;

private:
    FuturesTradeProtectionSupport::PositionLegs legs(bool withTp, bool withSl) const;
    QCoro::Task<> submitOrder(bool isTp) const;
    QCoro::Task<> amendOrReplaceOrder(bool isTp) const;
    QCoro::Task<> submitChangedOrders() const;
};
