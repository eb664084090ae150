#pragma once

#include "core/orders/contract/order_request.h"
#include "core/orders/contract/order_result.h"

#include <QCoroTask>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <optional>

// What a move done as cancel-then-place checks before it cancels, and what it
// tells the trader when the new order is refused after the old one is gone.
class OrderService;

class TradeLineRestore {
public:
    TradeLineRestore() = delete;

    // A trigger moved from `original` to `moved` fires at once when the two
    // lie on opposite sides of the current price `reference` (or `moved` sits
    // on it). Nothing is known (no reference or no original): no refusal.
    static std::optional<OrderResult> triggersAtOnce(double original, double moved, double reference,
                                                     const QString &platform);
    // The same for a take-profit or stop-loss without an original price: a
    // long's (or a buy's) take-profit lies above the reference, its stop-loss below.
    static std::optional<OrderResult> tpSlTriggersAtOnce(bool takeProfit, bool shortSide, double moved,
                                                         double reference, const QString &platform);

    // The answer of a move whose placement `refused` came after a confirmed
    // cancel, once the original was sent again with the outcome `restored`:
    // a failure either way (the move did not happen), saying both facts. An
    // unknown outcome of the restore keeps its code, so the lists are read back.
    static OrderResult afterRefusedPlacement(const OrderResult &refused, const OrderResult &restored, double price,
                                             const QString &platform);

    // Whether a failed placement was refused for certain (not unknown, not
    // cut short by the application closing).
    static bool isDefinitiveRefusal(const OrderResult &placed);

    // After a confirmed cancel of `cancelledRow` whose replacement came back
    // `placed`: a refused-for-certain placement sends `original` once (its
    // adapter gives it a new client id) and reads the lists back; any other
    // failure is returned as it is, never sent again. Success passes through.
    // `submit` sends it (the order service's placement when empty).
    using Submit = std::function<QCoro::Task<OrderResult>(QString accountKey, OrderRequest request)>;
    static QCoro::Task<OrderResult> placeOriginalAgain(OrderService &service, QString accountKey, bool futures,
                                                       QVariantMap cancelledRow, OrderResult placed,
                                                       OrderRequest original, double shownPrice, Submit submit = {});
};
