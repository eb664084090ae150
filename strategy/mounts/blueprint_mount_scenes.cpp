#include "strategy/mounts/blueprint_mount_scenes.h"

#include "strategy/model/blueprint_json.h"
#include "strategy/model/blueprint_runtime_state.h"
#include "strategy/mounts/blueprint_trade_mount.h"

#include <QCborArray>
#include <QHash>
#include <QJsonDocument>

#include <algorithm>

namespace BlueprintMountScenes {

namespace {

const QString kLayers = QStringLiteral("layers");
const QString kNodes = QStringLiteral("nodes");

double numberOf(const QVariant &value)
{
    bool ok = false;
    const double number = value.toDouble(&ok);
    return ok ? number : 0.0;
}

struct RestoredOrder {
    qint64 timeMs = 0;
    double price = 0;
    bool exit = false;
    bool isLong = true;
};

std::optional<RestoredOrder> restoredOrder(const QVariantMap &record)
{
    using namespace BlueprintMountEventRouting;
    const QString orderType = record.value(QStringLiteral("orderType")).toString();
    const QString type = orderType.trimmed().toLower();
    if (type.contains(QLatin1String("cancel")) || type == u"set_tpsl")
        return std::nullopt;
    const QString status = record.value(QStringLiteral("status")).toString().trimmed().toUpper();
    for (const char *word : {"REJECT", "SKIP", "CANCEL", "REMOVED"})
        if (status.contains(QLatin1String(word)))
            return std::nullopt;
    QCborValue raw;
    const QJsonDocument parsed = QJsonDocument::fromJson(
        record.value(QStringLiteral("rawJson")).toString().trimmed().toUtf8());
    if (parsed.isObject())
        raw = QCborValue::fromJsonValue(parsed.object());
    double price = numberOf(record.value(QStringLiteral("price")));
    if (!(price > 0))
        price = findFirstDouble(raw, {QStringLiteral("avgprice"), QStringLiteral("averageprice"),
                                      QStringLiteral("fillprice"), QStringLiteral("filledprice"),
                                      QStringLiteral("executedprice"), QStringLiteral("tradeprice"),
                                      QStringLiteral("lastfillpx"), QStringLiteral("lastprice"),
                                      QStringLiteral("price"), QStringLiteral("px"), QStringLiteral("p")});
    if (!(price > 0))
        return std::nullopt;
    qint64 time = blueprintMountInt(QCborValue::fromVariant(record.value(QStringLiteral("updatedAtMs"))));
    if (time < 1)
        time = blueprintMountInt(QCborValue::fromVariant(record.value(QStringLiteral("createdAtMs"))));
    if (time <= 0)
        return std::nullopt;
    const QString side = (record.contains(QStringLiteral("side")) ? record.value(QStringLiteral("side")).toString()
                                                                  : findFirstText(raw, sideKeys()))
                             .toUpper();
    bool exit = type.contains(QLatin1String("close")) || type.contains(QLatin1String("exit"));
    if (!exit) {
        const QString flag = findFirstText(raw, {QStringLiteral("reduceonly"), QStringLiteral("reduce_only"),
                                                 QStringLiteral("closeposition"), QStringLiteral("close_position")})
                                 .toLower();
        exit = flag == u"true" || flag == u"1" || flag == u"yes";
    }
    return RestoredOrder{time, price, exit, exit ? side != u"BUY" : side != u"SELL"};
}

QCborMap anchor(qint64 timeMs)
{
    QCborMap map;
    map.insert(QStringLiteral("type"), QStringLiteral("time"));
    map.insert(QStringLiteral("value"), std::max<qint64>(0, timeMs));
    map.insert(QStringLiteral("snap"), QStringLiteral("nearest"));
    return map;
}

} // namespace

bool hasContent(const QCborMap &scene)
{
    const QCborValue layers = scene.value(kLayers);
    if (!layers.isArray())
        return !scene.isEmpty();
    for (const QCborValue &layer : layers.toArray()) {
        const QCborValue nodes = layer.toMap().value(kNodes);
        if (!layer.isMap() || !nodes.isArray())
            continue;
        for (const QCborValue &node : nodes.toArray()) {
            if (!node.isMap())
                continue;
            if (BlueprintJson::text(node.toMap().value(QStringLiteral("kind"))) != u"textShape")
                return true;
            const QCborValue items = node.toMap().value(QStringLiteral("items"));
            if (items.isArray() && !items.toArray().isEmpty())
                return true;
        }
    }
    return false;
}

QCborMap extract(const BlueprintRuntimeState &state)
{
    const QCborValue scene = state.value(QStringLiteral("chart.visual.scene"));
    return scene.isMap() ? scene.toMap() : QCborMap();
}

QCborMap merge(const QCborMap &base, const QCborMap &overlay)
{
    if (!hasContent(base))
        return overlay;
    if (!hasContent(overlay))
        return base;
    const QCborValue baseLayers = base.value(kLayers);
    QCborArray layers = baseLayers.isArray() ? baseLayers.toArray() : QCborArray();
    QHash<QString, qsizetype> index;
    for (qsizetype i = 0; i < layers.size(); ++i) {
        const QString id = BlueprintJson::text(layers.at(i).toMap().value(QStringLiteral("id")));
        if (layers.at(i).isMap() && !id.isEmpty())
            index.insert(id, i);
    }
    const QCborValue overlayLayers = overlay.value(kLayers);
    for (const QCborValue &layer : overlayLayers.isArray() ? overlayLayers.toArray() : QCborArray()) {
        if (!layer.isMap())
            continue;
        const QString id = BlueprintJson::text(layer.toMap().value(QStringLiteral("id")));
        const auto found = index.constFind(id);
        if (id.isEmpty() || found == index.cend()) {
            layers.append(layer);
            continue;
        }
        QCborMap target = layers.at(*found).toMap();
        const QCborValue ownNodes = target.value(kNodes);
        QCborArray nodes = ownNodes.isArray() ? ownNodes.toArray() : QCborArray();
        const QCborValue addedNodes = layer.toMap().value(kNodes);
        for (const QCborValue &node : addedNodes.isArray() ? addedNodes.toArray() : QCborArray())
            nodes.append(node);
        target.insert(kNodes, nodes);
        layers[*found] = target;
    }
    QCborMap result = base;
    result.insert(kLayers, layers);
    return result;
}

QCborMap restoredOrderPlotScene(const QString &mountId, const QList<QVariantMap> &liveOrders)
{
    QList<QVariantMap> sorted = liveOrders;
    std::stable_sort(sorted.begin(), sorted.end(), [](const QVariantMap &a, const QVariantMap &b) {
        return blueprintMountInt(QCborValue::fromVariant(a.value(QStringLiteral("updatedAtMs"))))
               < blueprintMountInt(QCborValue::fromVariant(b.value(QStringLiteral("updatedAtMs"))));
    });
    QCborArray items;
    for (const QVariantMap &record : sorted) {
        const std::optional<RestoredOrder> order = restoredOrder(record);
        if (!order)
            continue;
        const QString color = order->exit ? QStringLiteral("#FFF10BED")
                                          : (order->isLong ? QStringLiteral("#FF22C55E") : QStringLiteral("#FFEF4444"));
        const QString label = QStringLiteral("%1 %2").arg(order->exit ? QStringLiteral("Exit")
                                                                      : QStringLiteral("Enter"),
                                                          order->isLong ? QStringLiteral("Long")
                                                                        : QStringLiteral("Short"));
        QCborMap marker;
        marker.insert(QStringLiteral("anchor"), anchor(order->timeMs));
        marker.insert(QStringLiteral("value"), order->price);
        marker.insert(QStringLiteral("shape"),
                      order->exit ? QStringLiteral("arrow_left_sharp") : QStringLiteral("arrow_right_sharp"));
        marker.insert(QStringLiteral("color"), color);
        marker.insert(QStringLiteral("yOffsetPx"), 0);
        marker.insert(QStringLiteral("text"), QString());
        marker.insert(QStringLiteral("textColor"), QStringLiteral("#FFFFFFFF"));
        marker.insert(QStringLiteral("size"), 12);
        marker.insert(QStringLiteral("borderColor"), QStringLiteral("#FFFFFFFF"));
        marker.insert(QStringLiteral("borderWidth"), 1);
        marker.insert(QStringLiteral("barBodyHorizontalPlacement"),
                      order->exit ? QStringLiteral("right") : QStringLiteral("left"));
        marker.insert(QStringLiteral("barBodyOutsideFraction"), 2.0 / 3.0);
        QCborMap text;
        text.insert(QStringLiteral("anchor"), anchor(order->timeMs));
        text.insert(QStringLiteral("value"), order->price);
        text.insert(QStringLiteral("shape"), QStringLiteral("text"));
        text.insert(QStringLiteral("color"), color);
        text.insert(QStringLiteral("yOffsetPx"), order->exit ? -32.0 : 32.0);
        text.insert(QStringLiteral("text"), label);
        text.insert(QStringLiteral("textColor"), QStringLiteral("#FFFFFFFF"));
        text.insert(QStringLiteral("size"), 12);
        items.append(marker);
        items.append(text);
    }
    if (items.isEmpty())
        return {};
    QCborMap node;
    node.insert(QStringLiteral("id"), QStringLiteral("restored_order_plots_") + mountId);
    node.insert(QStringLiteral("kind"), QStringLiteral("textShape"));
    node.insert(QStringLiteral("pane"), QStringLiteral("main"));
    node.insert(QStringLiteral("visible"), true);
    node.insert(QStringLiteral("zIndex"), 0);
    node.insert(QStringLiteral("layer"), QStringLiteral("annotation"));
    node.insert(QStringLiteral("affectsBounds"), false);
    node.insert(QStringLiteral("items"), items);
    QCborMap layer;
    layer.insert(QStringLiteral("id"), QStringLiteral("restoredOrderPlots"));
    layer.insert(QStringLiteral("label"), QStringLiteral("Order Plots"));
    layer.insert(QStringLiteral("visible"), true);
    layer.insert(QStringLiteral("zIndex"), 60);
    layer.insert(kNodes, QCborArray{node});
    QCborMap scene;
    scene.insert(kLayers, QCborArray{layer});
    return scene;
}

} // namespace BlueprintMountScenes

namespace BlueprintMountEventRouting {

namespace {

template <class Accept>
bool search(const QCborValue &value, const QStringList &keys, int depth, Accept &&accept)
{
    if (depth > 5 || BlueprintJson::isAbsent(value))
        return false;
    if (value.isMap()) {
        const QCborMap map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            if (keys.contains(BlueprintJson::text(it.key()).trimmed().toLower()) && accept(it.value()))
                return true;
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            if (search(it.value(), keys, depth + 1, accept))
                return true;
        return false;
    }
    if (value.isArray()) {
        for (const QCborValue &element : value.toArray())
            if (search(element, keys, depth + 1, accept))
                return true;
    }
    return false;
}

QString textForm(const QCborValue &value)
{
    if (value.isMap() || value.isArray())
        return QString::fromUtf8(BlueprintJson::encode(value));
    return BlueprintJson::text(value);
}

} // namespace

QString findFirstText(const QCborValue &value, const QStringList &keys)
{
    QString found;
    search(value, keys, 0, [&](const QCborValue &candidate) {
        found = textForm(candidate).trimmed();
        return !found.isEmpty();
    });
    return found;
}

double findFirstDouble(const QCborValue &value, const QStringList &keys)
{
    double found = 0;
    search(value, keys, 0, [&](const QCborValue &candidate) {
        if (candidate.isInteger() || candidate.isDouble())
            found = candidate.toDouble();
        else
            found = BlueprintJson::text(candidate).trimmed().toDouble();
        return found > 0;
    });
    return found > 0 ? found : 0;
}

#define ROUTING_KEYS(name, ...)                     \
    const QStringList &name()                       \
    {                                               \
        static const QStringList keys{__VA_ARGS__}; \
        return keys;                                \
    }
ROUTING_KEYS(mountIdKeys, "mountid", "blueprintmountid")
ROUTING_KEYS(clientOrderIdKeys, "clientorderid", "clordid", "clientoid", "orderlinkid", "clientalgoid", "algoclordid",
             "relationclientorderid", "sourceclientorderid", "parentclientorderid", "mainclientorderid")
ROUTING_KEYS(exchangeOrderIdKeys, "orderid", "ordid", "id", "algoid")
ROUTING_KEYS(requestIdKeys, "requestid", "reqid", "cid")
ROUTING_KEYS(symbolKeys, "symbol", "rawsymbol", "instid", "contractcode", "contract_code")
ROUTING_KEYS(sideKeys, "side", "orderside", "s")
ROUTING_KEYS(orderTypeKeys, "type", "ordertype", "ordtype", "ot")
ROUTING_KEYS(quantityKeys, "quantity", "qty", "size", "sz", "q")
ROUTING_KEYS(priceKeys, "price", "px", "p")
ROUTING_KEYS(statusKeys, "status", "orderstatus", "state", "ordstatus", "x", "eventtype")
#undef ROUTING_KEYS

QString symbolKey(const QString &symbol)
{
    QString key;
    for (const QChar c : symbol.trimmed().toUpper())
        if ((c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9'))
            key.append(c);
    return key;
}

qint64 queueSequence(const BlueprintRuntimeState &state, const QString &queueKey)
{
    return blueprintMountInt(state.value(QStringLiteral("event.queue.seq.") + queueKey));
}

void pushEvent(BlueprintRuntimeState &state, const QString &queueKey, QCborMap event)
{
    const QCborValue stored = state.value(queueKey);
    QCborArray queue;
    if (stored.isArray())
        for (const QCborValue &element : stored.toArray())
            if (element.isMap())
                queue.append(element);
    const qint64 seq = queueSequence(state, queueKey) + 1;
    state.insert(QStringLiteral("event.queue.seq.") + queueKey, seq);
    event.insert(QStringLiteral("_seq"), seq);
    queue.append(event);
    while (queue.size() > kQueueLimit)
        queue.removeFirst();
    state.insert(queueKey, queue);
}

} // namespace BlueprintMountEventRouting
