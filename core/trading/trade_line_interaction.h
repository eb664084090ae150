#pragma once

#include "chart/src/core/lumtra_trade_line.h"
#include "core/orders/contract/order_result.h"
#include "core/trading/trade_line_model.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <optional>

// The order changes a chart's trade-line gestures ask for. Registered in the
// service locator by the order modification layer.
class TradeLineMutationGateway {
public:
    virtual ~TradeLineMutationGateway() = default;
    virtual QCoro::Task<OrderResult> cancelOpenOrder(QString accountKey, bool futures, TradeLineEntity order) = 0;
    // Clears the take-profit (else the stop-loss) leg of a spot open order;
    // the other leg stays as it is.
    virtual QCoro::Task<OrderResult> clearSpotOpenOrderTpSlLeg(QString accountKey, bool clearTakeProfit,
                                                               TradeLineEntity order, QString symbol) = 0;
    virtual QCoro::Task<OrderResult> modifyTpSlPrice(bool futures, bool takeProfit, TradeLineResolvedTarget target,
                                                     double newPrice) = 0;
    virtual QCoro::Task<OrderResult> modifyLimitOrderPrice(QString accountKey, bool futures, TradeLineEntity order,
                                                           double newPrice) = 0;
};

// A thin layer over the registered mutation gateway.
class TradeLineMutationUseCase {
public:
    explicit TradeLineMutationUseCase(TradeLineMutationGateway &gateway) : m_gateway(gateway) {}

    QCoro::Task<OrderResult> cancelOpenOrder(QString accountKey, bool futures, TradeLineEntity order);
    QCoro::Task<OrderResult> clearSpotOpenOrderTpSlLeg(QString accountKey, bool clearTakeProfit, TradeLineEntity order,
                                                       QString symbol);
    // Fails at once ("trade-line-target-account-key-missing") for a target without account.
    QCoro::Task<OrderResult> modifyTpSlPrice(bool futures, bool takeProfit, TradeLineResolvedTarget target,
                                             double newPrice);
    QCoro::Task<OrderResult> modifyLimitOrderPrice(QString accountKey, bool futures, TradeLineEntity order,
                                                   double newPrice);

private:
    TradeLineMutationGateway &m_gateway;
};

enum class TradeLineCue { openPosition, closePosition, error };

// What a chart (home tile "home", chart window "window") offers the
// coordinator: its override store, its pending TP/SL display, its loading
// mask, alerts and sound cues, and its line list.
class TradeLineHost {
public:
    virtual ~TradeLineHost() = default;

    virtual void rememberOverride(const LumtraTradeLinePtr &previousLine, const LumtraTradeLinePtr &nextLine) = 0;
    virtual void clearOverride(const LumtraTradeLine &line) = 0;
    virtual void setPendingSpotOpenOrderTpSl(const TradeLineEntity &row, std::optional<double> tp,
                                             std::optional<double> sl) = 0;
    virtual void clearPendingSpotOpenOrderTpSl(const TradeLineEntity &row, bool clearTp, bool clearSl) = 0;
    // Runs the store's sync on the chart's current lines and rebuilds them.
    virtual void syncPendingSpotOpenOrderTradeLineOverrides(const TradeLineEntity &row, double takeProfitPrice,
                                                            double stopLossPrice) = 0;
    virtual void syncTradeLines() = 0;
    virtual void showLoading(const QString &text) = 0;
    virtual void hideLoading() = 0;
    // An error alert titled "Operation failed"; completes when it closes.
    virtual QCoro::Task<> showError(QString message) = 0;
    virtual void clearDraggingOriginal(int index) = 0;
    virtual void removeLocalLine(int index) = 0;
    virtual void playCue(TradeLineCue cue) = 0;
};

// Forwards pending spot TP/SL prices to the home data list (nothing without a home page).
class TradeLinePendingDisplayBridge {
public:
    TradeLinePendingDisplayBridge() = delete;
    static void setSpotOpenOrderTpSl(const TradeLineEntity &row, std::optional<double> sl, std::optional<double> tp);
    static void clearSpotOpenOrderTpSl(const TradeLineEntity &row, bool clearTp = true, bool clearSl = true);
};

// The chart of one gesture.
struct TradeLineInteractionContext {
    QString symbol;
    QString marketType;
    QString mode;
    QString logTag; // "home" or "window"

    bool isFutures() const { return marketType.trimmed().toUpper() == QLatin1String("FUTURES"); }
    TradeLineQuery query() const { return {symbol, marketType, mode}; }
};

// Turns a dropped or removed chart line into an order change and reports the
// outcome through the host. Lines that resolve to nothing change nothing on
// an exchange.
class TradeLineInteractionCoordinator {
public:
    TradeLineInteractionCoordinator() = delete;

    // `previousLine` is the host's display form of the old line (the one looked up).
    static QCoro::Task<> commitTradeLine(TradeLineHost &host, TradeLineInteractionContext context,
                                         QList<LumtraTradeLinePtr> currentLines, LumtraTradeLineChangeDetails details,
                                         LumtraTradeLinePtr previousLine);
    static QCoro::Task<> removeTradeLine(TradeLineHost &host, TradeLineInteractionContext context,
                                         QList<LumtraTradeLinePtr> currentLines, LumtraTradeLineRemoveDetails details);
    // "__localNewPrice" of the reply when it is a positive number, else the submitted price.
    static double resolveCommittedTradeLinePrice(const OrderResult &result, double submittedPrice);

    // Replaces the use case (tests); by default it is made from the registered gateway.
    static void setMutationUseCase(std::shared_ptr<TradeLineMutationUseCase> useCase);
};
