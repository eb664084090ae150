#include "strategy/live/blueprint_runtime_live_position.h"

#include "strategy/model/blueprint_json.h"
#include "strategy/runtime/blueprint_runtime_events.h"
#include "strategy/runtime/blueprint_runtime_persistent_store.h"
#include "strategy/runtime/blueprint_runtime_values.h"

#include <cmath>

using namespace BlueprintRuntimeValues;

namespace {

constexpr double dust = 0.0000001;

// The first of the keys whose value reads as a number greater than 0, else 0.
double firstPositive(const QCborMap &map, std::initializer_list<const char *> keys)
{
    for (const char *key : keys) {
        const double value = toDouble(map.value(QLatin1String(key)), 0.0);
        if (value > 0.0)
            return value;
    }
    return 0.0;
}

} // namespace

namespace BlueprintRuntimeLivePosition {

void appendLivePositionSnapshotEvent(const BlueprintRuntimeMarketSnapshot &snapshot, qint64 nowMs, const QString &mode,
                                     BlueprintRuntimeState &state)
{
    if (mode != u"live")
        return;
    const QCborValue positionValue = snapshot.account.value(QStringLiteral("position"));
    if (!positionValue.isMap() || positionValue.toMap().isEmpty())
        return;
    const QCborMap position = positionValue.toMap();
    const QString contextSymbol = normalizeSymbol(state.value(QStringLiteral("context.symbol")));
    QString positionSymbol = normalizeSymbol(position.value(QStringLiteral("symbol")));
    if (positionSymbol.isEmpty())
        positionSymbol = normalizeSymbol(position.value(QStringLiteral("rawSymbol")));
    if (!contextSymbol.isEmpty() && !positionSymbol.isEmpty() && contextSymbol != positionSymbol)
        return;
    const QString symbol = positionSymbol.isEmpty() ? contextSymbol : positionSymbol;
    if (symbol.isEmpty())
        return;
    const double qty = signedLivePositionQty(position);
    const double entryPrice = firstPositive(position, {"entryPrice", "openAvgPrice", "avgPrice"});
    syncLivePositionSnapshotToRuntimeState(nowMs, state, symbol, entryPrice, qty);

    const QString side = qty > dust    ? QStringLiteral("long")
                         : qty < -dust ? QStringLiteral("short")
                                       : QStringLiteral("flat");
    QCborMap event;
    event.insert(QStringLiteral("symbol"), symbol);
    event.insert(QStringLiteral("qty"), qty);
    event.insert(QStringLiteral("side"), side);
    event.insert(QStringLiteral("entryPrice"), entryPrice);
    event.insert(QStringLiteral("unrealizedPnl"), toDouble(position.value(QStringLiteral("unrealizedPnl")), 0.0));
    event.insert(QStringLiteral("timeMs"), nowMs);
    const QCborMap safeEvent = BlueprintRuntimePersistentStore::jsonSafeValue(event).toMap();
    const QString text = QString::fromUtf8(BlueprintJson::encode(safeEvent));
    const QString snapshotKey = QStringLiteral("live.position.snapshot");
    if (BlueprintJson::text(state.value(snapshotKey)) == text)
        return;
    state.insert(snapshotKey, text);
    BlueprintRuntimeEvents::pushEventPayload(safeEvent, BlueprintRuntimeEvents::positionQueueKey, state);
}

void syncLivePositionSnapshotToRuntimeState(qint64 nowMs, BlueprintRuntimeState &state, const QString &symbol,
                                            double avgPrice, double qty)
{
    const QString prefix = QStringLiteral("position.") + symbol;
    const QString qtyKey = prefix + QStringLiteral(".qty");
    const QString avgPriceKey = prefix + QStringLiteral(".avgPrice");
    const QString openTimeKey = prefix + QStringLiteral(".openTimeMs");
    if (qty == 0.0 || std::fabs(qty) <= dust) {
        state.insert(qtyKey, 0.0);
        state.insert(avgPriceKey, 0.0);
        state.insert(openTimeKey, 0);
        return;
    }
    const double previous = toDouble(state.value(qtyKey), 0.0);
    state.insert(qtyKey, qty);
    state.insert(avgPriceKey, avgPrice);
    const bool wasOpen = std::fabs(previous) > dust && toInt(state.value(openTimeKey), 0) > 0;
    if (!wasOpen)
        state.insert(openTimeKey, nowMs);
    state.remove(QStringLiteral("live.closeNoPosition.") + symbol);
}

double signedLivePositionQty(const QCborMap &position)
{
    double amount = 0.0;
    for (const char *key : {"size", "qty", "positionAmt", "contracts"}) {
        const double value = toDouble(position.value(QLatin1String(key)), std::nan(""));
        if (!std::isnan(value)) {
            amount = value;
            break;
        }
    }
    const double magnitude = std::fabs(amount);
    if (magnitude <= dust)
        return 0.0;
    QString side = textOr(position.value(QStringLiteral("side"))).trimmed().toLower();
    if (side.isEmpty())
        side = textOr(position.value(QStringLiteral("positionSide"))).trimmed().toLower();
    if (side.contains(u"short") || side == u"sell")
        return -magnitude;
    if (side.contains(u"flat"))
        return 0.0;
    if (!side.isEmpty())
        return magnitude;
    return amount < 0 ? -magnitude : magnitude;
}

} // namespace BlueprintRuntimeLivePosition
