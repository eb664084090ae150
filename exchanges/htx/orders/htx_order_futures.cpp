// Futures rows and lists of HtxService: the unified order and position rows
// of HTX's many record shapes, the position and open-order snapshots, the
// related TP/SL cache and the per-account TP/SL poll.
#include "exchanges/htx/htx_service.h"

#include "core/accounts/account_key_utils.h"
#include "core/exchange_kit/row_readers.h"
#include "core/format/general_utils.h"
#include "core/i18n/translation.h"
#include "core/net/http_service.h"
#include "core/net/trade_platform.h"
#include "core/orders/service/account_cache.h"
#include "core/orders/service/order_service.h"
#include "core/storage/config_service.h"
#include "exchanges/htx/orders/htx_fields.h"
#include "framework/app_error.h"
#include "framework/async.h"
#include "framework/clock.h"
#include "framework/debug_printer.h"

#include <cmath>

using namespace HtxFields;

namespace {

constexpr int kMaxOpenOrderPages = 10;
constexpr qint64 kRelationFoundTtlMs = 60'000;
constexpr qint64 kRelationMissTtlMs = 10'000;

const QString kPositionsPath = QStringLiteral("/linear-swap-api/v1/swap_cross_position_info");
const QString kOpenOrdersPath = QStringLiteral("/linear-swap-api/v1/swap_cross_openorders");
const QString kCrossTriggerOpenOrdersPath = QStringLiteral("/linear-swap-api/v1/swap_cross_trigger_openorders");
const QString kIsolatedTriggerOpenOrdersPath = QStringLiteral("/linear-swap-api/v1/swap_trigger_openorders");
const QString kCrossTpSlOpenOrdersPath = QStringLiteral("/linear-swap-api/v1/swap_cross_tpsl_openorders");
const QString kIsolatedTpSlOpenOrdersPath = QStringLiteral("/linear-swap-api/v1/swap_tpsl_openorders");
const QString kRelationTpSlPath = QStringLiteral("/linear-swap-api/v1/swap_cross_relation_tpsl_order");

QString usdtBase()
{
    return TradePlatform::getPlatformValue(QStringLiteral("futures_usdt_http"), HtxService::platformName());
}

int statusCode(const QString &text)
{
    bool ok = false;
    const int code = text.toInt(&ok);
    return ok ? code : -1;
}

// The effective TP/SL prices of an order record.
std::pair<double, double> takeProfitStopLoss(const QVariantMap &record, double trigger, bool algo, bool reduceOnly,
                                             const QString &side)
{
    double tp = numberOf(record, {"tp_trigger_price", "tpTriggerPrice", "take_profit_price", "takeProfitPrice"});
    double sl = numberOf(record, {"sl_trigger_price", "slTriggerPrice", "stop_loss_price", "stopLossPrice"});
    tp = tp > 0 ? tp : 0;
    sl = sl > 0 ? sl : 0;
    const QString tpSlType = textOf(record, {"tpsl_order_type"}).toLower();
    if (tpSlType.contains(QLatin1String("tp")) && trigger > 0 && tp == 0)
        tp = trigger;
    else if (tpSlType.contains(QLatin1String("sl")) && trigger > 0 && sl == 0)
        sl = trigger;

    if (algo && trigger > 0 && reduceOnly) {
        const QString direction = textOf(record, {"trigger_type", "triggerType"}).toLower();
        const bool up = direction == QLatin1String("ge") || direction == QLatin1String("gte")
                        || direction == QLatin1String("greater_or_equal");
        const bool down = direction == QLatin1String("le") || direction == QLatin1String("lte")
                          || direction == QLatin1String("less_or_equal");
        // Closing a long above the market takes profit, below it stops a loss.
        if (side == QLatin1String("SELL") || side == QLatin1String("BUY")) {
            if (side == QLatin1String("SELL") ? up : down)
                tp = trigger;
            else if (tp == 0)
                sl = trigger;
        }
    }

    if (trigger > 0 && tp == 0 && sl == 0) {
        const QVariant kindValue = first(record, {"algo_order_type", "algoOrderType", "order_type"});
        const QString kind = RowReaders::isMissing(kindValue) ? QStringLiteral("NULL") : RowReaders::upper(kindValue);
        if (kind.contains(QLatin1String("TAKE_PROFIT")) || kind.contains(QLatin1String("TP")))
            tp = trigger;
        else if (kind.contains(QLatin1String("STOP")) || kind.contains(QLatin1String("SL")))
            sl = trigger;
    }
    return {tp, sl};
}

QString orderPositionSide(const QVariantMap &record, const QString &side)
{
    const QString given = textOf(record, {"position_side", "positionSide", "pos_side", "posSide"}).toUpper();
    if (!given.isEmpty() && given != QLatin1String("BOTH"))
        return given;
    const bool opening = RowReaders::upper(record.value(QStringLiteral("offset"))) == QLatin1String("OPEN");
    if (side == QLatin1String("BUY"))
        return opening ? QStringLiteral("LONG") : QStringLiteral("SHORT");
    if (side == QLatin1String("SELL"))
        return opening ? QStringLiteral("SHORT") : QStringLiteral("LONG");
    return given;
}

QString historyStatus(int code, bool tpSl, bool algo)
{
    if (tpSl) {
        switch (code) {
        case 4:
        case 7:
            return QStringLiteral("TRIGGERED");
        case 5:
        case 10:
            return QStringLiteral("FAILED");
        case 6:
        case 11:
            return QStringLiteral("CANCELED");
        default:
            return {};
        }
    }
    if (algo) {
        switch (code) {
        case 2:
        case 4:
            return QStringLiteral("TRIGGERED");
        case 5:
            return QStringLiteral("FAILED");
        case 3:
        case 6:
            return QStringLiteral("CANCELED");
        default:
            return {};
        }
    }
    switch (code) {
    case 1:
    case 2:
        return QStringLiteral("PREPARING");
    case 3:
        return QStringLiteral("SUBMITTED");
    case 4:
        return QStringLiteral("PARTIALLY_FILLED");
    case 5:
        return QStringLiteral("PARTIALLY_CANCELED");
    case 6:
        return QStringLiteral("FILLED");
    case 7:
        return QStringLiteral("CANCELED");
    case 10:
        return QStringLiteral("FAILED");
    case 11:
        return QStringLiteral("CANCELING");
    default:
        return {};
    }
}

bool looksLikeHtxListRow(const QVariantMap &map)
{
    for (const char *key : {"contract_code", "contractCode", "symbol", "order_id", "order_id_str", "id",
                            "trigger_price", "tpsl_order_type", "volume", "position"})
        if (map.contains(QLatin1String(key)))
            return true;
    return false;
}

QVariantList extractFromNode(const QVariant &node, const QStringList &keys)
{
    if (node.typeId() == QMetaType::QVariantList) {
        const QVariantList list = node.toList();
        QVariantList maps;
        for (const QVariant &entry : list)
            if (entry.typeId() == QMetaType::QVariantMap)
                maps << entry;
        if (!maps.isEmpty())
            return maps;
        for (const QVariant &entry : list)
            if (QVariantList found = extractFromNode(entry, keys); !found.isEmpty())
                return found;
        return {};
    }
    if (node.typeId() != QMetaType::QVariantMap)
        return {};
    const QVariantMap map = node.toMap();
    for (const QString &key : keys) {
        const QVariant value = map.value(key);
        if (RowReaders::isMissing(value))
            continue;
        if (QVariantList found = extractFromNode(value, keys); !found.isEmpty())
            return found;
    }
    if (looksLikeHtxListRow(map))
        return {map};
    for (const QVariant &value : map)
        if (QVariantList found = extractFromNode(value, keys); !found.isEmpty())
            return found;
    return {};
}

// Inside a catch block: writes the failure with its prefix and fails the
// snapshot, unless the source is one HTX may refuse.
void reportSourceFailure(const char *prefix, bool required)
{
    debugPrint(
        QStringLiteral("%1%2\n").arg(QLatin1String(prefix), UnhandledErrors::describe(std::current_exception())));
    if (required)
        throw;
}

OrderService *orderService()
{
    return ServiceLocator::instance().find<OrderService>();
}

} // namespace

// ---- Rows ---------------------------------------------------------------------------

QString HtxService::resolveOrderStatus(const QString &raw, bool tpSl, bool algo)
{
    const QString upper = raw.trimmed().toUpper();
    static const QHash<QString, QString> words{
        {QStringLiteral("NEW"), QStringLiteral("NEW")},
        {QStringLiteral("OPEN"), QStringLiteral("NEW")},
        {QStringLiteral("SUBMITTED"), QStringLiteral("NEW")},
        {QStringLiteral("PARTIAL"), QStringLiteral("PARTIALLY_FILLED")},
        {QStringLiteral("PARTIALLY_FILLED"), QStringLiteral("PARTIALLY_FILLED")},
        {QStringLiteral("FILLED"), QStringLiteral("FILLED")},
        {QStringLiteral("MATCHED"), QStringLiteral("FILLED")},
        {QStringLiteral("CANCELED"), QStringLiteral("CANCELED")},
        {QStringLiteral("CANCELLED"), QStringLiteral("CANCELED")},
        {QStringLiteral("FAILED"), QStringLiteral("FAILED")},
        {QStringLiteral("REJECTED"), QStringLiteral("FAILED")},
        {QStringLiteral("TRIGGERED"), QStringLiteral("TRIGGERED")},
    };
    if (const auto word = words.constFind(upper); word != words.constEnd())
        return *word;
    const int code = statusCode(upper);
    if (tpSl) {
        // HTX's TP/SL codes: 1 not activated, 2 to submit, 3 submitting (all
        // waiting), 4 submitted (triggered), 5 and 10 failed, 6 canceled, 8
        // canceled while not found, 9 canceling, 11 expired, 12 expired before
        // it was activated.
        switch (code) {
        case 1:
        case 2:
        case 3:
            return QStringLiteral("NEW");
        case 4:
        case 7:
            return QStringLiteral("TRIGGERED");
        case 5:
        case 10:
            return QStringLiteral("FAILED");
        case 6:
        case 8:
        case 11:
        case 12:
            return QStringLiteral("CANCELED");
        case 9:
            return QStringLiteral("CANCELING");
        default:
            return upper;
        }
    }
    if (algo) {
        // HTX's trigger codes, open and pushed: 1 to submit, 2 submitted, 3
        // accepted (all waiting), 4 triggered, 5 and 10 failed, 6 canceled,
        // 7 a wrong order, 8 canceled while not found, 9 canceling.
        switch (code) {
        case 1:
        case 2:
        case 3:
            return QStringLiteral("NEW");
        case 4:
            return QStringLiteral("TRIGGERED");
        case 5:
        case 7:
        case 10:
            return QStringLiteral("FAILED");
        case 6:
        case 8:
            return QStringLiteral("CANCELED");
        case 9:
            return QStringLiteral("CANCELING");
        default:
            return upper;
        }
    }
    // HTX's order codes: 1 and 2 being placed, 3 placed, 4 partially filled,
    // 5 partially filled then canceled, 6 filled, 7 canceled, 10 failed, 11
    // canceling.
    switch (code) {
    case 1:
    case 2:
    case 3:
        return QStringLiteral("NEW");
    case 4:
        return QStringLiteral("PARTIALLY_FILLED");
    case 5:
        return QStringLiteral("PARTIALLY_CANCELED");
    case 6:
        return QStringLiteral("FILLED");
    case 7:
        return QStringLiteral("CANCELED");
    case 10:
        return QStringLiteral("FAILED");
    case 11:
        return QStringLiteral("CANCELING");
    default:
        return upper;
    }
}

QString HtxService::resolveOrderStatusLabel(const QString &status)
{
    static const QHash<QString, QString> keys{
        {QStringLiteral("PREPARING"), QStringLiteral("preparing_submit_label")},
        {QStringLiteral("SUBMITTED"), QStringLiteral("submitted_label")},
        {QStringLiteral("NEW"), QStringLiteral("pending_fill_label")},
        {QStringLiteral("PARTIALLY_FILLED"), QStringLiteral("partially_filled_label")},
        {QStringLiteral("PARTIALLY_CANCELED"), QStringLiteral("partially_filled_canceled_label")},
        {QStringLiteral("FILLED"), QStringLiteral("filled_label")},
        {QStringLiteral("CANCELED"), QStringLiteral("canceled_label")},
        {QStringLiteral("CANCELING"), QStringLiteral("canceling_label")},
        {QStringLiteral("FAILED"), QStringLiteral("failed_status_label")},
        {QStringLiteral("TRIGGERED"), QStringLiteral("triggered_label")},
    };
    const auto key = keys.constFind(status);
    return key == keys.constEnd() ? status : i18n(*key);
}

QString HtxService::resolveOrderTypeLabel(const QString &priceType, bool algo, bool tpSl)
{
    const bool limit = isPricedOrderType(priceType);
    if (tpSl)
        return i18n(limit ? QStringLiteral("limit_take_profit_stop_loss_label")
                          : QStringLiteral("market_take_profit_stop_loss_label"));
    if (algo)
        return i18n(limit ? QStringLiteral("conditional_limit_order_label")
                          : QStringLiteral("conditional_market_order_label"));
    return i18n(limit ? QStringLiteral("limit_label") : QStringLiteral("market_label"));
}

bool HtxService::isPricedOrderType(const QString &priceType)
{
    // "limit", "post_only", "ioc" and "fok" rest at the order's own price;
    // "market", "opponent", "lightning", "optimal_N" and their "_ioc"/"_fok"
    // forms take the book's.
    const QString type = priceType.trimmed().toLower();
    for (const char *priced : {"limit", "post_only", "ioc", "fok"})
        if (type == QLatin1String(priced))
            return true;
    return false;
}

QVariantMap HtxService::mapFuturesOrder(const QVariantMap &record, FuturesRecordKind kind)
{
    const bool tpSl =
        kind.tpSl || !textOf(record, {"tpsl_order_type"}).isEmpty()
        || numberOf(record, {"tp_trigger_price", "tpTriggerPrice", "take_profit_price", "takeProfitPrice"}) > 0
        || numberOf(record, {"sl_trigger_price", "slTriggerPrice", "stop_loss_price", "stopLossPrice"}) > 0;
    const bool algo = kind.algo || tpSl;

    const QString symbol = textOf(record, {"contract_code", "contractCode", "contract", "symbol"});
    const QString side = textOf(record, {"direction", "side"}).toUpper();
    const QString priceType = RowReaders::text(first(record, {"order_price_type", "orderPriceType"}));
    const double trigger = numberOf(record, {"trigger_price", "triggerPrice", "stop_price"});
    const bool reduceOnly = RowReaders::upper(record.value(QStringLiteral("offset"))) == QLatin1String("CLOSE")
                            || RowReaders::text(record.value(QStringLiteral("reduce_only"))) == QLatin1String("1")
                            || RowReaders::text(record.value(QStringLiteral("close_position"))) == QLatin1String("1")
                            || tpSl;
    const auto [takeProfit, stopLoss] = takeProfitStopLoss(record, trigger, algo, reduceOnly, side);

    // The status code alone decides: HTX stamps "canceled_at" on filled orders too.
    const QString raw = RowReaders::text(first(record, {"status", "order_status", "state"}));
    QString status = resolveOrderStatus(raw, tpSl, algo);
    if (kind.fromHistory)
        if (const QString history = historyStatus(statusCode(raw.trimmed()), tpSl, algo); !history.isEmpty())
            status = history;

    // "order_id_str" first, as HTX advises: a number past 2^53 may reach us rounded.
    const QString orderId = textOf(record, {"order_id_str", "order_id", "orderId", "id", "tpsl_order_id"});
    const QString clientOrderId = textOf(record, {"client_order_id", "clientOrderId", "client_oid"});
    const bool hasTpSl = toBoolFlag(first(record, {"is_tpsl", "isTpsl"}));

    QVariantMap row;
    row.insert(QStringLiteral("symbol"), symbol);
    row.insert(QStringLiteral("side"), side);
    row.insert(QStringLiteral("positionSide"), orderPositionSide(record, side));
    row.insert(QStringLiteral("type"), priceType.toUpper());
    row.insert(QStringLiteral("typeLabel"), resolveOrderTypeLabel(priceType, algo, tpSl));
    row.insert(QStringLiteral("postOnly"), priceType.trimmed().toLower() == QLatin1String("post_only"));
    row.insert(QStringLiteral("price"), numberOf(record, {"price", "order_price", "orderPrice"}));
    row.insert(QStringLiteral("qty"), numberOf(record, {"volume", "order_volume", "orderVolume"}));
    row.insert(QStringLiteral("executedQty"),
               numberOf(record, {"trade_volume", "filled_volume", "tradeVolume", "trade_amount"}));
    row.insert(QStringLiteral("stopPrice"), trigger);
    if (const QString triggerType = textOf(record, {"trigger_type", "triggerType"}).toLower(); !triggerType.isEmpty())
        row.insert(QStringLiteral("triggerType"), triggerType);
    row.insert(QStringLiteral("takeProfitPrice"), takeProfit);
    row.insert(QStringLiteral("stopLossPrice"), stopLoss);
    row.insert(QStringLiteral("status"), status);
    row.insert(QStringLiteral("statusLabel"), resolveOrderStatusLabel(status));
    row.insert(QStringLiteral("time"), intOf(record, {"created_at", "create_time", "create_date", "createdAt", "ts",
                                                      "update_time", "updateTime"}));
    row.insert(QStringLiteral("updateTime"), intOf(record, {"update_time", "updateTime", "updated_at"}));
    row.insert(QStringLiteral("orderId"), orderId);
    row.insert(QStringLiteral("clientOrderId"), clientOrderId);
    if (const QString related = textOf(record, {"relation_order_id", "relationOrderId", "relate_order_id",
                                                "source_order_id", "sourceOrderId", "parent_order_id", "parentOrderId",
                                                "main_order_id", "mainOrderId"});
        !related.isEmpty())
        row.insert(QStringLiteral("relatedOrderId"), related);
    if (const QString related = textOf(record,
                                       {"relation_client_order_id", "relationClientOrderId", "source_client_order_id",
                                        "sourceClientOrderId", "parent_client_order_id", "parentClientOrderId",
                                        "main_client_order_id", "mainClientOrderId"});
        !related.isEmpty())
        row.insert(QStringLiteral("relatedClientOrderId"), related);
    row.insert(QStringLiteral("algoId"), algo ? (orderId.isEmpty() ? clientOrderId : orderId) : QString());
    row.insert(QStringLiteral("clientAlgoId"), algo ? clientOrderId : QString());
    row.insert(QStringLiteral("algoSubType"),
               tpSl ? QStringLiteral("TPSL") : (algo ? QStringLiteral("TRIGGER") : QString()));
    row.insert(QStringLiteral("isTpSl"), tpSl);
    row.insert(QStringLiteral("htxHasTpSl"), hasTpSl);
    row.insert(QStringLiteral("is_tpsl"), hasTpSl ? 1 : 0);
    row.insert(QStringLiteral("reduceOnly"), reduceOnly);
    row.insert(QStringLiteral("isAlgo"), algo);
    row.insert(QStringLiteral("isPlan"), algo);
    row.insert(QStringLiteral("marginType"), QStringLiteral("CROSS"));
    row.insert(QStringLiteral("isPerpetual"), GeneralUtils::resolveIsPerpetual(symbol));
    return row;
}

QVariantMap HtxService::mapFuturesPosition(const QVariantMap &record, bool usdt)
{
    const QString rawSide =
        textOf(record, {"direction", "side", "position_side", "positionSide", "pos_side", "posSide"}).toUpper();
    const QString side = rawSide == QLatin1String("BUY") || rawSide == QLatin1String("LONG") ? QStringLiteral("BUY")
                         : rawSide == QLatin1String("SELL") || rawSide == QLatin1String("SHORT")
                             ? QStringLiteral("SELL")
                             : QString();
    const QString symbol = textOf(record, {"contract_code", "symbol"});
    const double qty = std::abs(numberOf(record, {"volume", "position", "pos", "hold_volume", "holdVolume"})) + 0.0;
    const double openAvgPrice = numberOf(record, {"cost_open", "cost_hold", "open_price", "openPrice", "avg_open_price",
                                                  "avgOpenPrice"});
    const double currentPrice = numberOf(record, {"mark_price", "markPrice", "last_price", "lastPrice", "price"});
    const double margin = numberOf(record,
                                   {"position_margin", "margin", "margin_balance", "marginBalance", "positionMargin"});
    const double unrealized = numberOf(record, {"profit_unreal", "unrealized_pnl", "unrealizedPnl", "upl"});
    const double rate = numberOf(record, {"profit_rate", "profitRate", "pnl_ratio", "pnlRatio"});
    // A rate above 1 in size is a percentage already.
    const double pnlRatio = rate != 0 ? (std::abs(rate) <= 1 ? rate * 100 : rate)
                                      : (margin > 0 ? unrealized / margin * 100 : 0);
    double notional = numberOf(record,
                               {"position_value", "positionValue", "notional", "position_cost", "positionCost"});
    if (notional <= 0)
        notional = qty * (currentPrice > 0 ? currentPrice : openAvgPrice);
    const bool inContracts = qty >= 1;

    QVariantMap row;
    row.insert(QStringLiteral("symbol"), symbol);
    row.insert(QStringLiteral("side"), side);
    row.insert(QStringLiteral("positionSide"), side == QLatin1String("BUY")    ? QStringLiteral("LONG")
                                               : side == QLatin1String("SELL") ? QStringLiteral("SHORT")
                                                                               : QString());
    row.insert(QStringLiteral("qty"), qty);
    row.insert(QStringLiteral("qtyUnit"), inContracts ? QStringLiteral("contract") : QStringLiteral("base"));
    row.insert(QStringLiteral("quantityInContract"), inContracts);
    row.insert(QStringLiteral("htxQuantityInContract"), inContracts);
    row.insert(QStringLiteral("available"), numberOf(record, {"available"}));
    row.insert(QStringLiteral("openAvgPrice"), openAvgPrice);
    row.insert(QStringLiteral("closePrice"),
               numberOf(record, {"liquidation_price", "liquidationPrice", "liq_price", "liqPrice"}));
    row.insert(QStringLiteral("currentPrice"), currentPrice);
    row.insert(QStringLiteral("margin"), margin);
    row.insert(QStringLiteral("maintMargin"),
               numberOf(record, {"maintenance_margin", "maint_margin", "maintMargin", "keep_margin", "keepMargin"}));
    row.insert(QStringLiteral("unrealizedPnl"), unrealized);
    row.insert(QStringLiteral("pnlRatio"), pnlRatio);
    row.insert(QStringLiteral("notional"), notional);
    row.insert(QStringLiteral("leverage"), numberOf(record, {"lever_rate", "leverage"}));
    row.insert(QStringLiteral("marginType"),
               textOf(record, {"margin_mode", "marginMode"}).toUpper() == QLatin1String("ISOLATED")
                   ? QStringLiteral("ISOLATED")
                   : QStringLiteral("CROSS"));
    row.insert(QStringLiteral("isPerpetual"), GeneralUtils::resolveIsPerpetual(symbol));
    row.insert(QStringLiteral("mode"), usdt ? QStringLiteral("USDT-M") : QStringLiteral("COIN-M"));
    row.insert(QStringLiteral("takeProfitPrice"),
               numberOf(record, {"tp_trigger_price", "tpTriggerPrice", "take_profit_price", "takeProfitPrice"}));
    row.insert(QStringLiteral("stopLossPrice"),
               numberOf(record, {"sl_trigger_price", "slTriggerPrice", "stop_loss_price", "stopLossPrice"}));
    if (const QString tp = textOf(record, {"tp_order_id", "tpOrderId"}); !tp.isEmpty())
        row.insert(QStringLiteral("tpAlgoId"), tp);
    if (const QString sl = textOf(record, {"sl_order_id", "slOrderId"}); !sl.isEmpty())
        row.insert(QStringLiteral("slAlgoId"), sl);
    row.insert(QStringLiteral("openTime"),
               intOf(record, {"create_date", "created_at", "createTime", "cTime", "openTime"}));
    row.insert(QStringLiteral("time"),
               intOf(record, {"update_time", "updated_at", "updateTime", "uTime", "create_date", "created_at"}));
    return row;
}

QVariantList HtxService::extractHtxList(const QVariantMap &reply, const QStringList &preferredKeys)
{
    QStringList keys = preferredKeys;
    for (const char *key :
         {"orders", "trigger_orders", "triggerOrders", "tpsl_orders", "positions", "list", "rows", "data"})
        if (!keys.contains(QLatin1String(key)))
            keys << QLatin1String(key);
    if (QVariantList found = extractFromNode(reply.value(QStringLiteral("data")), keys); !found.isEmpty())
        return found;
    return extractFromNode(reply, keys);
}

void HtxService::mergeOrderById(QList<QVariantMap> &rows, QSet<QString> &seenIds, const QVariantMap &row)
{
    QString id = RowReaders::text(row.value(QStringLiteral("orderId")));
    if (id.isEmpty())
        id = RowReaders::text(row.value(QStringLiteral("clientOrderId")));
    if (!id.isEmpty()) {
        if (seenIds.contains(id))
            return;
        seenIds.insert(id);
    }
    rows << row;
}

bool HtxService::isHtxTpSlOpenOrderRow(const QVariantMap &row)
{
    const QString platform = RowReaders::upper(row.value(QStringLiteral("platform")));
    if (!platform.isEmpty() && platform != QLatin1String("HTX"))
        return false;
    if (RowReaders::flag(row, QStringLiteral("isTpSl"))
        || RowReaders::upper(row.value(QStringLiteral("algoSubType"))) == QLatin1String("TPSL"))
        return true;
    const bool priced = RowReaders::toDouble(row.value(QStringLiteral("takeProfitPrice"))) > 0
                        || RowReaders::toDouble(row.value(QStringLiteral("stopLossPrice"))) > 0;
    return priced
           && (RowReaders::flag(row, QStringLiteral("isAlgo")) || RowReaders::flag(row, QStringLiteral("isPlan"))
               || RowReaders::flag(row, QStringLiteral("reduceOnly"))
               || RowReaders::flag(row, QStringLiteral("closePosition")));
}

QString HtxService::normalizeHtxSymbolKey(const QString &symbol)
{
    return normalizeSpotWsSymbol(symbol);
}

// ---- Snapshots ----------------------------------------------------------------------

QCoro::Task<QList<QVariantMap>> HtxService::fetchFuturesPositions(ApiCredentials credentials)
{
    const std::weak_ptr<const bool> alive = m_alive;
    QList<QVariantMap> rows;
    try {
        const QVariantMap reply = requireOk(co_await signedPost(credentials.apiKey, credentials.apiSecret, usdtBase(),
                                                                {}, kPositionsPath, credentials.statusProbe));
        for (const QVariant &record : extractHtxList(reply, {QStringLiteral("positions"), QStringLiteral("list"),
                                                             QStringLiteral("data"), QStringLiteral("rows")})) {
            const QVariantMap row = mapFuturesPosition(record.toMap(), true);
            if (RowReaders::toDouble(row.value(QStringLiteral("qty"))) != 0)
                rows << row;
        }
    } catch (...) {
        debugPrint(
            QStringLiteral("HTX fetch positions error: %1\n").arg(UnhandledErrors::describe(std::current_exception())));
        throw;
    }
    if (alive.expired())
        co_return rows;
    // Only a snapshot that succeeded says whether the poll is needed.
    if (const std::optional<QVariantMap> account = findHtxAccountByApiCredential(credentials.apiKey.reveal(),
                                                                                 credentials.apiSecret.reveal())) {
        const QString accountKey = AccountKeyUtils::legacy(*account);
        // HTX's snapshot does not say when a position opened: the learned open times stay.
        for (QVariantMap &row : rows)
            applyOpenTimeHintToPosition(accountKey, row);
        syncTpSlPollingByHasPosition(accountKey, !rows.isEmpty());
    }
    co_return rows;
}

QCoro::Task<QVariantList> HtxService::fetchOpenOrderPages(ApiCredentials credentials, QString baseUrl, QVariantMap body,
                                                          QStringList listKeys, QString path)
{
    QVariantList records;
    for (int page = 1; page <= kMaxOpenOrderPages; ++page) {
        QVariantMap pageBody = body;
        if (page > 1)
            pageBody.insert(QStringLiteral("page_index"), page);
        const QVariantMap reply = requireOk(co_await signedPost(credentials.apiKey, credentials.apiSecret, baseUrl,
                                                                pageBody, path, credentials.statusProbe));
        records << extractHtxList(reply, listKeys);
        const qint64 totalPages = toInt(
            reply.value(QStringLiteral("data")).toMap().value(QStringLiteral("total_page")));
        if (page >= totalPages)
            break;
    }
    co_return records;
}

// One kind of open orders: where it is asked and how its records read.
struct HtxService::OpenOrderSource {
    QString path;
    FuturesRecordKind kind;
    QVariantMap body;
    QStringList listKeys;
    const char *errorPrefix;
    // The isolated-margin endpoints want a contract code; without one HTX
    // refuses them, which does not make the snapshot fail.
    bool required = true;
};

QCoro::Task<QList<QVariantMap>> HtxService::fetchFuturesOpenOrders(ApiCredentials credentials)
{
    const std::weak_ptr<const bool> alive = m_alive;
    const QString base = usdtBase();
    const QStringList triggerKeys{QStringLiteral("orders"),        QStringLiteral("trigger_orders"),
                                  QStringLiteral("triggerOrders"), QStringLiteral("list"),
                                  QStringLiteral("data"),          QStringLiteral("rows")};
    const QStringList tpSlKeys{QStringLiteral("orders"), QStringLiteral("tpsl_orders"), QStringLiteral("list"),
                               QStringLiteral("data"), QStringLiteral("rows")};
    const QVariantMap tradeType{{QStringLiteral("trade_type"), 0}};
    const QList<OpenOrderSource> sources{
        {kOpenOrdersPath,
         {},
         {},
         {QStringLiteral("orders"), QStringLiteral("list"), QStringLiteral("data"), QStringLiteral("rows")},
         "HTX fetch open orders error: ",
         true},
        {kCrossTriggerOpenOrdersPath, {true, false, false}, {}, triggerKeys, "HTX fetch trigger orders error: ", true},
        {kIsolatedTriggerOpenOrdersPath,
         {true, false, false},
         {},
         triggerKeys,
         "HTX fetch trigger orders error: ",
         false},
        {kCrossTpSlOpenOrdersPath, {true, true, false}, tradeType, tpSlKeys, "HTX fetch tpsl orders error: ", true},
        {kIsolatedTpSlOpenOrdersPath, {true, true, false}, tradeType, tpSlKeys, "HTX fetch tpsl orders error: ", false},
    };

    QList<QVariantMap> rows;
    QSet<QString> seenIds;
    for (const OpenOrderSource &source : sources) {
        try {
            const QVariantList records = co_await fetchOpenOrderPages(credentials, base, source.body, source.listKeys,
                                                                      source.path);
            for (const QVariant &record : records)
                mergeOrderById(rows, seenIds, mapFuturesOrder(record.toMap(), source.kind));
        } catch (...) {
            reportSourceFailure(source.errorPrefix, source.required);
        }
        if (alive.expired())
            co_return rows;
    }
    co_return co_await attachRelationTpSl(credentials, base, rows);
}

QCoro::Task<QList<QVariantMap>> HtxService::attachRelationTpSl(ApiCredentials credentials, QString baseUrl,
                                                               QList<QVariantMap> rows)
{
    const std::weak_ptr<const bool> alive = m_alive;
    const QString apiKey = credentials.apiKey.reveal().trimmed();
    for (QVariantMap &row : rows) {
        const QString orderId = RowReaders::trimmed(row.value(QStringLiteral("orderId")));
        const QString symbol = RowReaders::upper(row.value(QStringLiteral("symbol")));
        if (RowReaders::flag(row, QStringLiteral("isAlgo")) || RowReaders::flag(row, QStringLiteral("isPlan"))
            || orderId.isEmpty() || RowReaders::toDouble(row.value(QStringLiteral("takeProfitPrice"))) > 0
            || RowReaders::toDouble(row.value(QStringLiteral("stopLossPrice"))) > 0
            || !(toBoolFlag(row.value(QStringLiteral("htxHasTpSl")))
                 || toBoolFlag(row.value(QStringLiteral("is_tpsl"))))
            || !(symbol.contains(QLatin1String("-USDT")) || symbol.contains(QLatin1String("-USDC"))))
            continue;
        const QString cacheKey = apiKey + QLatin1Char('|') + orderId;
        const qint64 now = Clock::current().nowMs();
        RelationTpSl entry = m_relationTpSlCache.value(cacheKey);
        if (!m_relationTpSlCache.contains(cacheKey) || now >= entry.expiresAtMs) {
            const QVariantMap found = co_await fetchCrossRelationTpSlPrice(credentials, baseUrl, symbol, orderId);
            if (alive.expired())
                co_return rows;
            entry.takeProfitPrice = found.value(QStringLiteral("takeProfitPrice")).toDouble();
            entry.stopLossPrice = found.value(QStringLiteral("stopLossPrice")).toDouble();
            const bool any = entry.takeProfitPrice > 0 || entry.stopLossPrice > 0;
            entry.expiresAtMs = Clock::current().nowMs() + (any ? kRelationFoundTtlMs : kRelationMissTtlMs);
            m_relationTpSlCache.insert(cacheKey, entry);
        }
        if (entry.takeProfitPrice > 0)
            row.insert(QStringLiteral("takeProfitPrice"), entry.takeProfitPrice);
        if (entry.stopLossPrice > 0)
            row.insert(QStringLiteral("stopLossPrice"), entry.stopLossPrice);
    }
    co_return rows;
}

QCoro::Task<QVariantMap> HtxService::fetchCrossRelationTpSlPrice(ApiCredentials credentials, QString baseUrl,
                                                                 QString contractCode, QString orderId)
{
    QVariantMap prices;
    if (contractCode.isEmpty())
        co_return prices;
    try {
        bool numeric = false;
        const qint64 id = orderId.toLongLong(&numeric);
        const QVariantMap body{{QStringLiteral("order_id"), numeric ? QVariant(id) : QVariant(orderId)},
                               {QStringLiteral("contract_code"), contractCode}};
        const QVariantMap reply = requireOk(
            co_await signedPost(credentials.apiKey, credentials.apiSecret, baseUrl, body, kRelationTpSlPath, {}));
        for (const QVariant &entry :
             reply.value(QStringLiteral("data")).toMap().value(QStringLiteral("tpsl_order_info")).toList()) {
            const QVariantMap info = entry.toMap();
            const QString kind = textOf(info, {"tpsl_order_type", "tpslOrderType"}).toLower();
            const double price = numberOf(info, {"trigger_price", "triggerPrice"});
            if (price <= 0)
                continue;
            if (kind.contains(QLatin1String("tp")))
                prices.insert(QStringLiteral("takeProfitPrice"), price);
            else if (kind.contains(QLatin1String("sl")))
                prices.insert(QStringLiteral("stopLossPrice"), price);
        }
    } catch (...) {
        prices.clear();
    }
    co_return prices;
}

// ---- The TP/SL poll -----------------------------------------------------------------

std::optional<QVariantMap> HtxService::findHtxAccountByKey(const QString &accountKey)
{
    const AccountCache *accounts = ServiceLocator::instance().find<AccountCache>();
    if (!accounts)
        return std::nullopt;
    for (const QVariantMap &account : accounts->apiAccounts().value())
        if (RowReaders::upper(account.value(QStringLiteral("platform"))) == QLatin1String("HTX")
            && AccountKeyUtils::matchesAccount(account, accountKey, platformName()))
            return account;
    return std::nullopt;
}

std::optional<QVariantMap> HtxService::findHtxAccountByApiCredential(const QString &apiKey, const QString &apiSecret)
{
    const AccountCache *accounts = ServiceLocator::instance().find<AccountCache>();
    if (!accounts || apiKey.trimmed().isEmpty() || apiSecret.trimmed().isEmpty())
        return std::nullopt;
    for (const QVariantMap &account : accounts->apiAccounts().value())
        if (RowReaders::upper(account.value(QStringLiteral("platform"))) == QLatin1String("HTX")
            && RowReaders::trimmed(account.value(QStringLiteral("apiKey"))) == apiKey.trimmed()
            && RowReaders::trimmed(account.value(QStringLiteral("apiSecret"))) == apiSecret.trimmed())
            return account;
    return std::nullopt;
}

void HtxService::syncTpSlPollingByHasPosition(const QString &accountKey, bool hasPosition)
{
    const QString key = accountKey.trimmed();
    if (key.isEmpty())
        return;
    if (!hasPosition) {
        replaceTpSlOpenOrders(key, {});
        m_tpSlPollTimers.erase(key);
        m_tpSlPollRunning.remove(key);
        return;
    }
    if (m_tpSlPollTimers.count(key) > 0)
        return;
    // The first pull waits one period: the snapshot that starts the poll is
    // not in the order service yet (a tick now would find no position and
    // stop), and the open-order snapshot beside it carries the TP/SL rows.
    auto timer = std::make_unique<ClockDrivenTimer>();
    timer->startPeriodic(kTpSlPollInterval, [this, key] { runDetached(runTpSlPollTick(key)); });
    m_tpSlPollTimers[key] = std::move(timer);
}

QCoro::Task<> HtxService::runTpSlPollTick(QString accountKey)
{
    if (!orderService() || m_tpSlPollRunning.contains(accountKey))
        co_return;
    const std::weak_ptr<const bool> alive = m_alive;
    m_tpSlPollRunning.insert(accountKey);
    try {
        const std::optional<QVariantMap> account = findHtxAccountByKey(accountKey);
        const QString apiKey = account ? RowReaders::trimmed(account->value(QStringLiteral("apiKey"))) : QString();
        const QString apiSecret = account ? RowReaders::trimmed(account->value(QStringLiteral("apiSecret")))
                                          : QString();
        if (apiKey.isEmpty() || apiSecret.isEmpty()) {
            // The account is gone or lost its key: stop, leave the rows.
            m_tpSlPollTimers.erase(accountKey);
            m_tpSlPollRunning.remove(accountKey);
            co_return;
        }
        bool hasPosition = false;
        for (const QVariantMap &row : accountRows(*orderService(), OrderListKind::futuresPositions, accountKey))
            hasPosition = hasPosition || RowReaders::toDouble(row.value(QStringLiteral("qty"))) > 0;
        if (!hasPosition) {
            m_tpSlPollRunning.remove(accountKey);
            syncTpSlPollingByHasPosition(accountKey, false);
            co_return;
        }
        const std::optional<QList<QVariantMap>> rows = co_await fetchCrossTpSlOrders(
            ApiCredentials{SecretText(apiKey), SecretText(apiSecret), {}, {}, {}});
        if (alive.expired())
            co_return;
        // A failed pull keeps the rows of the last one that succeeded.
        if (rows && orderService())
            replaceTpSlOpenOrders(accountKey,
                                  orderService()->wsDecorateOrders(*rows, accountKey,
                                                                   orderService()->wsResolveAccountLabel(accountKey),
                                                                   platformName()));
    } catch (...) {
    }
    if (!alive.expired())
        m_tpSlPollRunning.remove(accountKey);
}

QCoro::Task<std::optional<QList<QVariantMap>>> HtxService::fetchCrossTpSlOrders(ApiCredentials credentials)
{
    try {
        const QVariantList records =
            co_await fetchOpenOrderPages(credentials, usdtBase(), {{QStringLiteral("trade_type"), 0}},
                                         {QStringLiteral("orders"), QStringLiteral("tpsl_orders"),
                                          QStringLiteral("list"), QStringLiteral("data"), QStringLiteral("rows")},
                                         kCrossTpSlOpenOrdersPath);
        QList<QVariantMap> rows;
        QSet<QString> seenIds;
        for (const QVariant &record : records)
            mergeOrderById(rows, seenIds, mapFuturesOrder(record.toMap(), {true, true, false}));
        co_return rows;
    } catch (...) {
        co_return std::nullopt;
    }
}

void HtxService::replaceTpSlOpenOrders(const QString &accountKey, const QList<QVariantMap> &rows)
{
    OrderService *orders = orderService();
    if (!orders)
        return;
    QList<QVariantMap> next;
    for (const QVariantMap &row : accountRows(*orders, OrderListKind::futuresOpenOrders, accountKey))
        if (!isHtxTpSlOpenOrderRow(row))
            next << row;
    next << rows;
    orders->wsReplaceByAccount(OrderListKind::futuresOpenOrders, accountKey, next);
    orders->wsSyncPositionsTpSl(accountKey);
}

// ---- Order history ----------------------------------------------------------------------

namespace {

constexpr qint64 kOrderHistoryRangeMs = 2'592'000'000; // 30 days
constexpr int kQueryContractLimit = 40;

bool isUsdtContractCode(const QString &code)
{
    const QString upper = code.toUpper();
    return upper.contains(QLatin1String("-USDT")) || upper.contains(QLatin1String("-USDC"));
}

void addCode(QStringList &codes, const QString &code)
{
    if (!code.isEmpty() && !codes.contains(code))
        codes << code;
}

} // namespace

QStringList HtxService::resolveChartContractCodes()
{
    QStringList codes;
    const ConfigService *config = ServiceLocator::instance().find<ConfigService>();
    if (!config)
        return codes;
    for (const QMap<QString, QString> &entry : config->futuresChartSymbols.value()) {
        const QString symbol = entry.value(QStringLiteral("symbol")).trimmed();
        if (symbol.isEmpty())
            continue;
        const QString mode = entry.value(QStringLiteral("mode")).toUpper();
        const bool usdt = mode.contains(QLatin1String("USDT")) || mode.contains(QLatin1String("USDC"))
                          || !mode.contains(QLatin1String("COIN"));
        addCode(codes, resolveHtxContractCode(symbol, usdt));
    }
    QStringList usdtCodes;
    for (const QString &code : codes)
        if (isUsdtContractCode(code))
            usdtCodes << code;
    return usdtCodes;
}

QCoro::Task<QStringList> HtxService::resolveOpenOrderContractCodes()
{
    QStringList codes = resolveChartContractCodes();
    if (const ConfigService *config = ServiceLocator::instance().find<ConfigService>())
        for (const QString &entry : config->symbolNavList.value()) {
            if (codes.size() >= kQueryContractLimit)
                break;
            const QString symbol = entry.trimmed();
            if (!symbol.isEmpty())
                addCode(codes, resolveHtxContractCode(symbol, isHtxUsdtSymbol(symbol)));
        }
    codes.erase(std::remove_if(codes.begin(), codes.end(),
                               [](const QString &code) { return !isUsdtContractCode(code); }),
                codes.end());
    // The live rows of every HTX account.
    if (OrderService *orders = orderService())
        for (const OrderListKind list : {OrderListKind::futuresPositions, OrderListKind::futuresOpenOrders})
            for (const QVariantMap &row : orders->list(list).value()) {
                const QString platform = RowReaders::upper(row.value(QStringLiteral("platform")));
                const QString symbol = RowReaders::trimmed(row.value(QStringLiteral("symbol")));
                if ((platform.isEmpty() || platform == QLatin1String("HTX")) && !symbol.isEmpty())
                    if (const QString code = resolveHtxContractCode(symbol, true).toUpper(); isUsdtContractCode(code))
                        addCode(codes, code);
            }
    if (!codes.isEmpty())
        co_return codes;
    try {
        HttpRequestOptions options;
        const HttpServiceResponse<QJsonValue> response =
            co_await HttpService::to().get(usdtBase() + QStringLiteral("/linear-swap-api/v1/swap_contract_info"),
                                           options);
        if (response.statusCode == 200 && response.data && response.data->isObject()) {
            const QVariantMap reply = response.data->toVariant().toMap();
            if (isHtxOkResponse(reply))
                for (const QVariant &record :
                     extractHtxList(reply, {QStringLiteral("list"), QStringLiteral("rows"), QStringLiteral("data")}))
                    if (const QString code = textOf(record.toMap(), {"contract_code", "symbol"}).toUpper();
                        isUsdtContractCode(code))
                        addCode(codes, code);
        }
    } catch (...) {
        debugPrint(QStringLiteral("HTX fetch contract codes fallback error: %1\n")
                       .arg(UnhandledErrors::describe(std::current_exception())));
    }
    co_return codes;
}

QCoro::Task<QList<QVariantMap>> HtxService::fetchFuturesOrderHistory(ApiCredentials credentials)
{
    const std::weak_ptr<const bool> alive = m_alive;
    const QString base = usdtBase();
    const qint64 end = Clock::current().nowMs();
    const qint64 start = end - kOrderHistoryRangeMs;
    const QStringList codes = co_await resolveOpenOrderContractCodes();
    QList<QVariantMap> rows;
    QSet<QString> seenIds;
    if (alive.expired() || codes.isEmpty())
        co_return rows;

    const QStringList triggerKeys{QStringLiteral("orders"),        QStringLiteral("trigger_orders"),
                                  QStringLiteral("triggerOrders"), QStringLiteral("list"),
                                  QStringLiteral("data"),          QStringLiteral("rows")};
    const QStringList tpSlKeys{QStringLiteral("orders"), QStringLiteral("tpsl_orders"), QStringLiteral("list"),
                               QStringLiteral("data"), QStringLiteral("rows")};
    struct HistorySource {
        QString path;
        FuturesRecordKind kind;
        int tab;
        QStringList listKeys;
        const char *errorPrefix;
        bool required;
    };
    const QList<HistorySource> sources{
        {QStringLiteral("/linear-swap-api/v3/swap_cross_hisorders"),
         {false, false, true},
         0,
         {QStringLiteral("orders"), QStringLiteral("list"), QStringLiteral("data"), QStringLiteral("rows")},
         "HTX fetch history orders error: ",
         true},
        {QStringLiteral("/linear-swap-api/v1/swap_cross_trigger_hisorders"),
         {true, false, true},
         2,
         triggerKeys,
         "HTX fetch trigger history error: ",
         true},
        {QStringLiteral("/linear-swap-api/v1/swap_trigger_hisorders"),
         {true, false, true},
         2,
         triggerKeys,
         "HTX fetch trigger history error: ",
         false},
        {QStringLiteral("/linear-swap-api/v1/swap_cross_tpsl_hisorders"),
         {true, true, true},
         1,
         tpSlKeys,
         "HTX fetch tpsl history error: ",
         true},
        {QStringLiteral("/linear-swap-api/v1/swap_tpsl_hisorders"),
         {true, true, true},
         1,
         tpSlKeys,
         "HTX fetch tpsl history error: ",
         false},
    };
    for (const HistorySource &source : sources) {
        for (const QString &code : codes) {
            QVariantMap body;
            if (source.tab == 0) {
                body = {{QStringLiteral("contract"), code},
                        {QStringLiteral("trade_type"), 0},
                        {QStringLiteral("type"), 1},
                        {QStringLiteral("status"), 0}};
            } else {
                // A USDC code without a base asks for nothing HTX knows.
                if (source.tab == 1 && code.trimmed().toUpper() == QLatin1String("-USDC"))
                    continue;
                body = {{QStringLiteral("contract_code"), code},
                        {QStringLiteral("status"), 0},
                        {QStringLiteral("create_date"), 90}};
                if (source.tab == 2)
                    body.insert(QStringLiteral("trade_type"), 0);
            }
            body.insert(QStringLiteral("start_time"), start);
            body.insert(QStringLiteral("end_time"), end);
            try {
                QVariantList records;
                // HTX sometimes answers a fresh plain-history query empty: ask once more.
                for (int attempt = 0; attempt < (source.tab == 0 ? 2 : 1) && records.isEmpty(); ++attempt) {
                    const QVariantMap reply = requireOk(co_await signedPost(credentials.apiKey, credentials.apiSecret,
                                                                            base, body, source.path,
                                                                            credentials.statusProbe));
                    records = extractHtxList(reply, source.listKeys);
                }
                for (const QVariant &record : records) {
                    QVariantMap row = mapFuturesOrder(record.toMap(), source.kind);
                    row.insert(QStringLiteral("htxHistoryTypeTab"), source.tab);
                    mergeOrderById(rows, seenIds, row);
                }
            } catch (...) {
                reportSourceFailure(source.errorPrefix, source.required);
            }
            if (alive.expired())
                co_return rows;
        }
    }
    co_return rows;
}
