#pragma once

#include <QCoroTask>
#include <QString>
#include <QVariantMap>

#include <optional>

// Rules for the take-profit and stop-loss orders that protect a futures
// position or belong to a Binance order group ("lm_otsl_<ms>" with legs
// "…_tp" and "…_sl"): recognising them, keying a position's side, telling
// whether an order that failed to cancel is still open, cancelling a
// position's legs, amending an OKX leg in place. Failures raise a
// TradingUseCaseError with the user's message; rows given in are never changed.
class FuturesTradeProtectionSupport {
public:
    FuturesTradeProtectionSupport() = delete;

    // The position's direction written as an order side: "BUY" (long),
    // "SELL" (short), else the upper-cased side.
    static QString resolvePositionKeySide(const QString &positionSide, const QString &side);
    static bool isBinanceTpAlgoOrder(const QVariantMap &row);
    static bool isBinanceSlAlgoOrder(const QVariantMap &row);
    // Whether a Binance open order of the account matching the row (by an
    // identifier, else by side and kind) is still listed.
    static bool isBinanceTargetOrderStillOpen(const QString &accountKey, const QString &positionKeySide,
                                              const QString &symbol, const QVariantMap &row);

    struct PositionLegs {
        QString accountKey;
        bool cancelSl = false;
        bool cancelTp = false;
        QString positionSide;
        QString side;
        QString symbol;
    };
    struct BinanceLegIds {
        QString slAlgoId;
        QString slClientAlgoId;
        QString tpAlgoId;
        QString tpClientAlgoId;
    };
    // Cancels the position's Binance legs one by one (by ids, else by
    // scanning the open orders). A leg that is gone counts as cancelled;
    // one still open raises when `strict`, else it is only logged.
    static QCoro::Task<> cancelBinancePositionTpSlOrders(PositionLegs legs, BinanceLegIds ids, bool strict);
    // Cancels the closing or conditional take-profit/stop-loss orders of the
    // position on any exchange; the first failure raises.
    static QCoro::Task<> cancelPositionTpSlOrdersGeneric(PositionLegs legs, QString platform);
    // Moves an OKX position's take-profit (or stop-loss) order to the price;
    // false when there is no such order to amend. Duplicates are cancelled.
    static QCoro::Task<bool> amendOkxPositionTpSlOrderIfPossible(QString accountKey, QString algoId,
                                                                 QString clientAlgoId, bool isTp, QString positionSide,
                                                                 QString side, double newPrice, QString symbol);

    // "algo:<id>", "client:<id>", "order:<id>", else a stable hash of the row's content.
    static QString resolveAlgoOrderIdentity(const QVariantMap &row);
    // The "lm_otsl_" group of the take-profit id, else of the stop-loss id, else a new group id.
    static QString resolveBinanceTpSlGroupId(const QString &slClientAlgoId, const QString &tpClientAlgoId);
};
