#pragma once

#include <QCoroTask>
#include <QString>
#include <QVariantMap>

#include <optional>

// Rules for the take-profit and stop-loss orders that protect a futures
// position or belong to an order group ("lm_otsl_<ms>" with legs "…_tp" and
// "…_sl"): recognising them, keying a position's side, telling whether an
// order that failed to cancel is still open, cancelling a position's legs,
// amending a leg in place through the exchange's TpSlEditor. Failures raise a
// TradingUseCaseError with the user's message; rows given in are never changed.
class FuturesTradeProtectionSupport {
public:
    FuturesTradeProtectionSupport() = delete;

    // The position's direction written as an order side: "BUY" (long),
    // "SELL" (short), else the upper-cased side.
    static QString resolvePositionKeySide(const QString &positionSide, const QString &side);
    static bool isTakeProfitOrder(const QVariantMap &row);
    static bool isStopLossOrder(const QVariantMap &row);
    // Whether an open order of the account on the platform matching the row
    // (by an identifier, else by side and kind) is still listed.
    static bool isTargetOrderStillOpen(const QString &accountKey, const QString &platform,
                                       const QString &positionKeySide, const QString &symbol, const QVariantMap &row);

    struct PositionLegs {
        QString accountKey;
        bool cancelSl = false;
        bool cancelTp = false;
        QString positionSide;
        QString side;
        QString symbol;
    };
    struct LegIds {
        QString slAlgoId;
        QString slClientAlgoId;
        QString tpAlgoId;
        QString tpClientAlgoId;
    };
    // Cancels the position's grouped legs on the platform one by one (by
    // ids, else by scanning the open orders, reaching a listed leg's group
    // sibling). A leg that is gone counts as cancelled; one still open raises
    // when `strict`, else it is only logged.
    static QCoro::Task<> cancelGroupedPositionTpSlOrders(PositionLegs legs, LegIds ids, bool strict, QString platform);
    // Cancels the closing or conditional take-profit/stop-loss orders of the
    // position on any exchange; the first failure raises.
    static QCoro::Task<> cancelPositionTpSlOrdersGeneric(PositionLegs legs, QString platform);
    // Moves the position's take-profit (or stop-loss) order on the platform
    // to the price; false when there is no such order to amend. Duplicates
    // are cancelled.
    static QCoro::Task<bool> amendPositionTpSlOrderIfPossible(QString accountKey, QString platform, QString algoId,
                                                              QString clientAlgoId, bool isTp, QString positionSide,
                                                              QString side, double newPrice, QString symbol);

    // "algo:<id>", "client:<id>", "order:<id>", else a stable hash of the row's content.
    static QString resolveAlgoOrderIdentity(const QVariantMap &row);
    // The "lm_otsl_" group of the take-profit id, else of the stop-loss id, else a new group id.
    static QString resolveTpSlGroupId(const QString &slClientAlgoId, const QString &tpClientAlgoId);
};
