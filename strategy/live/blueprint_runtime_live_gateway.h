#pragma once

#include "strategy/model/blueprint_runtime_gateway_context.h"

#include <QCborMap>
#include <QCborValue>
#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>

// What one live order operation did. Never thrown: refusals, exchange
// rejections and exceptions all come back as a result that is not ok.
struct BlueprintRuntimeLiveOrderResult {
    bool ok = false;
    // "LIVE_ACCEPTED", "LIVE_REJECTED", "LIVE_SKIPPED", "LIVE_CANCELLED" or "LIVE_TPSL_UPDATED".
    QString status;
    QString reason;
    // The order service's request id; empty when there was no reply.
    QString requestId;
    // The order service's raw reply map, or null.
    QCborValue raw = QCborValue(QCborValue::Null);

    static BlueprintRuntimeLiveOrderResult rejected(const QString &reason)
    {
        return {false, QStringLiteral("LIVE_REJECTED"), reason, {}, QCborValue(QCborValue::Null)};
    }
};

// One market, limit or reduce-only order a live intent sends.
struct BlueprintRuntimeLiveOrderSubmission {
    // A copy of the intent's extra map; passed on with the order.
    QCborMap extra;
    QString intentId;
    // "place_market", "place_limit" or another order type as it came.
    QString action;
    // "base" or "quote".
    QString quantityUnit;
    // The reference price (the limit price of a limit order).
    double price = 0.0;
    double quantity = 0.0;
    bool reduceOnly = false;
    QString side;
    QString symbol;
};

// The order ids a cancel intent names; each may be empty.
struct BlueprintRuntimeLiveCancelTarget {
    QString orderId;
    QString clientOrderId;
    QString algoId;
    QString clientAlgoId;
};

// The exchange side of live ticks: every operation works on the tick's
// context, awaits the order service and reports a result.
class BlueprintRuntimeLiveGateway {
public:
    virtual ~BlueprintRuntimeLiveGateway() = default;

    virtual QCoro::Task<BlueprintRuntimeLiveOrderResult> submitLiveOrder(BlueprintRuntimeGatewayContext context,
                                                                         BlueprintRuntimeLiveOrderSubmission order) = 0;
    // Closes the whole futures position of the symbol.
    virtual QCoro::Task<BlueprintRuntimeLiveOrderResult> closeLivePosition(BlueprintRuntimeGatewayContext context,
                                                                           QString intentId, QString symbol,
                                                                           double price) = 0;
    virtual QCoro::Task<BlueprintRuntimeLiveOrderResult> cancelLiveOrder(BlueprintRuntimeGatewayContext context,
                                                                         BlueprintRuntimeLiveCancelTarget target,
                                                                         QString intentId, QString symbol) = 0;
    virtual QCoro::Task<BlueprintRuntimeLiveOrderResult> cancelAllLiveOrders(BlueprintRuntimeGatewayContext context,
                                                                             QString intentId, QString symbol) = 0;
    // Either price may be absent (left as it is on the exchange).
    virtual QCoro::Task<BlueprintRuntimeLiveOrderResult> updateLivePositionTpSl(
        BlueprintRuntimeGatewayContext context, QString positionSide, std::optional<double> stopLossPrice,
        QString symbol, std::optional<double> takeProfitPrice) = 0;
};

// Client order ids that mark an order as a trade mount's own.
namespace BlueprintRuntimeLiveOrderIds {

// The mount id's letters and digits, lower-cased, at most its last 8.
QString mountFragment(const QString &mountId);
// "omb_" + fragment + "_" + intent hash (base 36, at least 4) + "_" + µs
// (base 36); none when the mount id has no letters or digits.
std::optional<QString> buildClientOrderId(const QString &intentId, const QString &mountId, qint64 nowUs);
// "omb_<fragment>_" and "lm_<fragment>_"; none for a mount without a fragment.
QStringList mountPrefixes(const QString &mountId);
// True when the client id carries one of the mount's prefixes (also as an
// exchange echoes it without the underscores, for a full 8-character
// fragment). Ids the terminal makes for manual edits ("lm_otsl_", "lm_mod_",
// "lm_tpsl_drag_", …) and an exchange's adapters for the spot order groups
// they name themselves (TradingRowPolicy::ownSpotGroupClientIdPrefix) are
// never a mount's, whatever its id.
bool isMountClientOrderId(const QString &mountId, const QString &clientOrderId);
// An open order row belongs to the mount when it names the mount
// ("mountId", "blueprintMountId", also in its "extra" map), or, naming none,
// when its client id carries the mount's prefix. A blank mount owns nothing.
bool orderBelongsToMount(const QString &mountId, const QVariantMap &row);

} // namespace BlueprintRuntimeLiveOrderIds
