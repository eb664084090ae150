#pragma once

#include "core/orders/contract/order_account.h"

#include <QCoroTask>
#include <QString>
#include <QVariantMap>

#include <memory>
#include <optional>

class OkxFuturesAdapter;
class OkxSpotAdapter;
class TradePlatformService;

// In-place changes of live OKX orders, called by the order-modification paths
// (trade-line drags, inline take-profit/stop-loss edits, the fast price change
// of a dragged limit order). Every operation completes with a result map:
// "success", "message", "raw" (the exchange's reply) and the keys each one
// names. A change whose request left without an answer (dropped socket,
// time-out, lost HTTP answer, 5xx) is never sent again: it fails with
// "code" "order-outcome-unknown".
//
// Account maps carry "accountKey", "apiKey", "apiSecret" and "apiPassphrase"
// (the API key stands in for a missing account key).

// The adapters registered with the order service, else fresh ones (whose
// swap socket operations report not ready: they logged in no socket).
std::shared_ptr<OkxFuturesAdapter> resolveSharedOkxFuturesAdapter();
std::shared_ptr<OkxSpotAdapter> resolveSharedOkxSpotAdapter();

// New take-profit/stop-loss trigger prices of a stand-alone swap TP/SL algo
// order: "amend-algos" on the account's trade socket; REST
// "/api/v5/trade/amend-algos" when the socket refused it or the frame never left.
QCoro::Task<QVariantMap> amendOkxFuturesAlgoOrderByContext(QVariantMap account, std::optional<QString> algoId,
                                                           std::optional<QString> clientAlgoId,
                                                           TradePlatformService &service,
                                                           std::optional<double> newStopLoss, QString symbol,
                                                           std::optional<double> newTakeProfit);
QCoro::Task<QVariantMap> amendOkxFuturesAlgoOrder(OrderAccount account, std::optional<QString> algoId,
                                                  std::optional<QString> clientAlgoId,
                                                  std::optional<double> newStopLoss, QString symbol,
                                                  std::optional<double> newTakeProfit);
// The REST "amend-algos" alone; an empty map when there is nothing to send.
QCoro::Task<QVariantMap> amendOkxFuturesAlgoOrderByRest(OrderAccount account, std::optional<QString> algoId,
                                                        std::optional<QString> clientAlgoId,
                                                        std::optional<double> newStopLoss, QString symbol,
                                                        std::optional<double> newTakeProfit);

// A new price of a swap limit order: "amend-order" with "newPx" (floored to
// the instrument's tick when known) over the trade socket only.
QCoro::Task<QVariantMap> amendOkxFuturesLimitOrder(QString accountKey, QString clientOrderId, QString orderId,
                                                   QString symbol, double newPrice);

// New prices of the take-profit/stop-loss legs attached to a swap order:
// REST "/api/v5/trade/amend-order" with "attachAlgoOrds", sent once more when
// OKX answers 51527 (an attached order does not exist).
QCoro::Task<QVariantMap> amendOkxFuturesAttachedTpSlOrderByContext(QVariantMap account,
                                                                   std::optional<QString> clientOrderId,
                                                                   QVariantMap row, std::optional<QString> orderId,
                                                                   TradePlatformService &service,
                                                                   std::optional<double> newStopLoss, QString symbol,
                                                                   std::optional<double> newTakeProfit);
QCoro::Task<QVariantMap> amendOkxFuturesAttachedTpSlOrder(OrderAccount account, std::optional<QString> clientOrderId,
                                                          QVariantMap row, std::optional<QString> orderId,
                                                          std::optional<double> newStopLoss, QString symbol,
                                                          std::optional<double> newTakeProfit);
// The "attachAlgoOrds" list of such an amendment, from the row's legs.
QVariantList buildOkxAmendAttachAlgoOrds(const QVariantMap &row, std::optional<double> newStopLoss,
                                         std::optional<double> newTakeProfit);

// A new price of a spot limit order: "amend-order" on the spot trade socket,
// which is made ready (connected, logged in, subscribed) first. No REST.
QCoro::Task<QVariantMap> amendOkxSpotLimitOrder(OrderAccount account, QString clientOrderId, QString orderId,
                                                double newPrice, QString symbol);

// New prices of the legs attached to a spot order (also a swap order's, by
// its instrument id), with a new order price when `newPrice` is positive:
// REST "/api/v5/trade/amend-order", no retry. Success carries
// "__localNewPrice" for the caller's optimistic row.
QCoro::Task<QVariantMap> amendOkxSpotAttachedTpSlOrder(OrderAccount account, std::optional<QString> clientOrderId,
                                                       QVariantMap row, std::optional<QString> orderId,
                                                       std::optional<double> newStopLoss, QString symbol,
                                                       std::optional<double> newTakeProfit,
                                                       std::optional<double> newPrice = std::nullopt);
// New trigger prices of a spot TP/SL algo order: REST
// "/api/v5/trade/amend-algos"; a side not given goes again at the row's
// current price. Success carries "__localTakeProfitPrice"/"__localStopLossPrice".
QCoro::Task<QVariantMap> amendOkxSpotAlgoTpSlOrder(OrderAccount account, std::optional<QString> algoId,
                                                   std::optional<QString> clientAlgoId, QVariantMap row,
                                                   std::optional<double> newStopLoss, QString symbol,
                                                   std::optional<double> newTakeProfit);

// Reads an account map into an account of OKX.
OrderAccount okxAccountFromMap(const QVariantMap &account);
