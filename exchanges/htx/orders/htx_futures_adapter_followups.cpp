// What follows an accepted HTX futures order: HTX's user stream reports it a
// moment later, so the lists show it at once and are pulled until it shows.
#include "exchanges/htx/orders/htx_futures_adapter.h"

#include "core/exchange_kit/row_readers.h"
#include "core/format/general_utils.h"
#include "core/i18n/translation.h"
#include "core/orders/service/order_service.h"
#include "core/storage/order_config_service.h"
#include "exchanges/htx/htx_service.h"
#include "exchanges/htx/orders/htx_fields.h"
#include "exchanges/htx/orders/htx_trade_socket.h"
#include "framework/app_error.h"
#include "framework/async.h"
#include "framework/clock.h"
#include "framework/debug_printer.h"
#include "framework/owned_sleeps.h"
#include "framework/service_locator.h"

#include <cmath>

using namespace HtxFuturesOrderRules;

namespace {

QString normalizedSide(const QVariantMap &row)
{
    const QString side = RowReaders::upper(
        RowReaders::firstPresent(row, {QStringLiteral("positionSide"), QStringLiteral("side")}));
    if (side == QLatin1String("BUY"))
        return QStringLiteral("LONG");
    if (side == QLatin1String("SELL"))
        return QStringLiteral("SHORT");
    return side;
}

double attachedTrigger(const OrderRequest &request, const char *prefix)
{
    const QString p = QLatin1String(prefix);
    return RowReaders::firstPositive(request.extra(),
                                     {p + QStringLiteral("_trigger_price"), p + QStringLiteral("TriggerPrice"),
                                      p + QStringLiteral("TriggerPx")});
}

bool hasAttachedTpSl(const OrderRequest &request)
{
    return !isConditional(request) && (attachedTrigger(request, "tp") > 0 || attachedTrigger(request, "sl") > 0);
}

int defaultLeverage()
{
    const OrderConfigService *config = ServiceLocator::instance().find<OrderConfigService>();
    return config ? config->lever() : 10;
}

// Writes the open time into the owner's live rows of the symbol and side
// that have none, in one assignment of the list.
void patchLivePositionOpenTime(const QString &owner, qint64 openTime, const QString &side, const QString &symbol)
{
    OrderService *orders = ServiceLocator::instance().find<OrderService>();
    if (!orders || openTime <= 0)
        return;
    QList<QVariantMap> rows = orders->futuresPositions.value();
    bool changed = false;
    for (QVariantMap &row : rows) {
        if (RowReaders::trimmed(row.value(QStringLiteral("accountKey"))) != owner
            || RowReaders::upper(row.value(QStringLiteral("symbol"))) != symbol.toUpper() || normalizedSide(row) != side
            || HtxFields::intOf(row, {"openTime"}) >= 1)
            continue;
        row.insert(QStringLiteral("openTime"), openTime);
        if (HtxFields::intOf(row, {"time"}) < 1)
            row.insert(QStringLiteral("time"), openTime);
        changed = true;
    }
    if (changed)
        orders->futuresPositions.set(rows);
}

} // namespace

QVariantMap HtxFuturesAdapter::optimisticTriggerRow(const OrderRequest &request,
                                                    const std::optional<ContractMeta> &meta, qint64 volume,
                                                    const QString &orderId, const QString &clientOrderId, qint64 nowMs)
{
    const bool buy = request.side() == OrderSide::buy;
    const bool opening = resolveOffset(request) == QLatin1String("open");
    const QString type = resolveTriggerOrderPriceType(request).toUpper();
    QVariantMap row{
        {QStringLiteral("symbol"),
         HtxService::resolveHtxContractCode(request.symbol().trimmed().toUpper(), isUsdtContract(request))},
        {QStringLiteral("side"), buy ? QStringLiteral("BUY") : QStringLiteral("SELL")},
        {QStringLiteral("positionSide"), buy == opening ? QStringLiteral("LONG") : QStringLiteral("SHORT")},
        {QStringLiteral("type"), type},
        {QStringLiteral("typeLabel"),
         i18n(type == QLatin1String("LIMIT") ? QStringLiteral("conditional_limit_order_label")
                                             : QStringLiteral("conditional_market_order_label"))},
        {QStringLiteral("price"), normalizePrice(meta, request.price().value_or(0.0))},
        {QStringLiteral("qty"), volume > 0 ? static_cast<double>(volume) : request.quantity()},
        {QStringLiteral("executedQty"), 0},
        {QStringLiteral("stopPrice"), normalizePrice(meta, request.triggerPrice().value_or(0.0))},
        {QStringLiteral("triggerType"), resolveTriggerType(request)},
        {QStringLiteral("takeProfitPrice"), 0},
        {QStringLiteral("stopLossPrice"), 0},
        {QStringLiteral("status"), QStringLiteral("NEW")},
        {QStringLiteral("statusLabel"), i18n(QStringLiteral("waiting_execution_label"))},
        {QStringLiteral("time"), nowMs},
        {QStringLiteral("updateTime"), nowMs},
        {QStringLiteral("algoSubType"), QStringLiteral("TRIGGER")},
        {QStringLiteral("isTpSl"), false},
        {QStringLiteral("htxHasTpSl"), false},
        {QStringLiteral("is_tpsl"), 0},
        {QStringLiteral("reduceOnly"), request.isReduceOnly()},
        {QStringLiteral("isAlgo"), true},
        {QStringLiteral("isPlan"), true},
        {QStringLiteral("marginType"), QStringLiteral("CROSS")},
        {QStringLiteral("isPerpetual"), GeneralUtils::resolveIsPerpetual(request.symbol())},
    };
    if (!orderId.isEmpty()) {
        row.insert(QStringLiteral("orderId"), orderId);
        row.insert(QStringLiteral("algoId"), orderId);
    }
    if (!clientOrderId.isEmpty()) {
        row.insert(QStringLiteral("clientOrderId"), clientOrderId);
        row.insert(QStringLiteral("clientAlgoId"), clientOrderId);
    }
    return row;
}

QVariantMap HtxFuturesAdapter::optimisticPositionRow(const OrderRequest &request, const QString &contractCode,
                                                     const std::optional<ContractMeta> &meta, qint64 volume,
                                                     std::optional<double> lastClose, qint64 nowMs)
{
    const bool buy = request.side() == OrderSide::buy;
    const double reference = normalizePrice(meta, request.referencePrice().value_or(0.0));
    const double current = lastClose && *lastClose > 0 ? *lastClose : reference;
    QVariantMap row{
        {QStringLiteral("symbol"), contractCode},
        {QStringLiteral("side"), buy ? QStringLiteral("BUY") : QStringLiteral("SELL")},
        {QStringLiteral("positionSide"), buy ? QStringLiteral("LONG") : QStringLiteral("SHORT")},
        {QStringLiteral("qty"), volume > 0 ? static_cast<double>(volume) : std::abs(request.quantity())},
        {QStringLiteral("qtyUnit"), QStringLiteral("contract")},
        {QStringLiteral("quantityInContract"), true},
        {QStringLiteral("htxQuantityInContract"), true},
        {QStringLiteral("openAvgPrice"), reference > 0 ? reference : current},
        {QStringLiteral("currentPrice"), current},
        {QStringLiteral("leverage"), static_cast<double>(resolveLeverage(request, defaultLeverage()))},
        {QStringLiteral("marginType"), QStringLiteral("CROSS")},
        {QStringLiteral("isPerpetual"), GeneralUtils::resolveIsPerpetual(contractCode)},
        {QStringLiteral("mode"), isUsdtContract(request) ? QStringLiteral("USDT-M") : QStringLiteral("COIN-M")},
        {QStringLiteral("takeProfitPrice"), normalizePrice(meta, attachedTrigger(request, "tp"))},
        {QStringLiteral("stopLossPrice"), normalizePrice(meta, attachedTrigger(request, "sl"))},
        {QStringLiteral("openTime"), nowMs},
        {QStringLiteral("time"), nowMs},
    };
    // A coin-margined contract's size is a USD value, not a base amount.
    if (meta && meta->contractSize > 0 && isUsdtContract(request)) {
        row.insert(QStringLiteral("contractSize"), meta->contractSize);
        row.insert(QStringLiteral("htxContractSize"), meta->contractSize);
    }
    return row;
}

void HtxFuturesAdapter::followUpAcceptedOrder(const OrderAccount &account, const OrderRequest &request,
                                              const QVariantMap &raw, const std::optional<ContractMeta> &meta,
                                              qint64 volume, const QString &contractCode)
{
    const QVariant data = raw.value(QStringLiteral("data"));
    const QVariantMap record = data.typeId() == QMetaType::QVariantList ? data.toList().value(0).toMap() : data.toMap();
    const QString orderId = RowReaders::firstNonEmptyText(record,
                                                          {QStringLiteral("order_id_str"), QStringLiteral("order_id")});
    // Learned for accounts without a key too, under a digest of the API key.
    if (!orderId.isEmpty())
        runDetached(resolveAndApplyOpenTimeAfterOrderSuccess(account, orderId, request));

    const QString accountKey = account.accountKey.trimmed();
    OrderService *orders = ServiceLocator::instance().find<OrderService>();
    if (accountKey.isEmpty() || !orders)
        return;
    const QString clientOrderId = RowReaders::trimmed(raw.value(QStringLiteral("clientOrderId")));
    const bool tpSl = isTpSlOrderRequest(request);
    const qint64 nowMs = Clock::current().nowMs();

    // A TP/SL order gets no row of its own: the pull brings it.
    if (isConditional(request) && !tpSl && !(orderId.isEmpty() && clientOrderId.isEmpty())) {
        const QVariantMap row = optimisticTriggerRow(request, meta, volume, orderId, clientOrderId, nowMs);
        const QList<QVariantMap> decorated = orders->wsDecorateOrders({row}, accountKey,
                                                                      orders->wsResolveAccountLabel(accountKey),
                                                                      platform());
        orders->wsUpsertOrderByAccount(OrderListKind::futuresOpenOrders, accountKey, decorated.value(0, row));
    }

    // An opening market order shows its position, unless the account already holds one on that side.
    if (request.type() == OrderTypeKind::market && resolveOffset(request) == QLatin1String("open")
        && !request.isReduceOnly()) {
        const QString side = request.side() == OrderSide::buy ? QStringLiteral("LONG") : QStringLiteral("SHORT");
        QList<QVariantMap> rows;
        bool live = false;
        for (const QVariantMap &position : orders->futuresPositions.value()) {
            if (RowReaders::text(position.value(QStringLiteral("accountKey"))) != accountKey)
                continue;
            rows << position;
            live = live
                   || (RowReaders::upper(position.value(QStringLiteral("symbol"))) == contractCode.toUpper()
                       && normalizedSide(position) == side
                       && std::abs(RowReaders::toDouble(position.value(QStringLiteral("qty")))) > 0);
        }
        const QVariantMap row = optimisticPositionRow(request, contractCode, meta, volume,
                                                      orders->wsLastKlineClose(contractCode), nowMs);
        if (!live && RowReaders::toDouble(row.value(QStringLiteral("qty"))) > 0) {
            rows << row;
            HtxService::to().applyDecoratedPositions(*orders, accountKey, rows, false);
            debugPrint(
                QStringLiteral("[HTX][WS][position][optimistic-submit-upsert] accountKey=%1 symbol=%2 side=%3 qty=%4")
                    .arg(accountKey, contractCode, side, RowReaders::text(row.value(QStringLiteral("qty")))));
        }
    }

    const bool pull = request.type() == OrderTypeKind::limit || request.type() == OrderTypeKind::limitStopLoss
                      || isConditional(request) || tpSl || hasAttachedTpSl(request);
    runDetached(pullOpenOrdersAfterSubmit(m_sleeps, account, orderId, pull, isUsdtContract(request)));
}

QString HtxFuturesAdapter::positionHintOwner(const OrderAccount &account)
{
    const QString accountKey = account.accountKey.trimmed();
    return accountKey.isEmpty() ? QStringLiteral("api:") + HtxTradeSocket::apiKeyDigest(account.apiKey) : accountKey;
}

QCoro::Task<> HtxFuturesAdapter::resolveAndApplyOpenTimeAfterOrderSuccess(OrderAccount account, QString orderId,
                                                                          OrderRequest request)
{
    if (!request.isFutures() || request.isReduceOnly() || resolveOffset(request) != QLatin1String("open"))
        co_return;
    // Positions carry HTX's contract code ("BTC-USDT") as their symbol,
    // whichever spelling the order was given.
    const QString contractCode = HtxService::resolveHtxContractCode(request.symbol().trimmed().toUpper(),
                                                                    isUsdtContract(request));
    if (contractCode.isEmpty())
        co_return;
    const QString owner = positionHintOwner(account);
    auto querying = queryOrderCreatedAt(std::move(account), owner, contractCode, orderId);
    const qint64 createdAt = co_await std::move(querying);
    HtxService *htx = ServiceLocator::instance().find<HtxService>();
    if (createdAt <= 0 || !htx)
        co_return;
    const QString side = request.side() == OrderSide::buy ? QStringLiteral("LONG") : QStringLiteral("SHORT");
    htx->rememberPositionOpenTime(HtxService::buildAccountPositionHintKey(owner, side, contractCode), createdAt);
    patchLivePositionOpenTime(owner, createdAt, side, contractCode);
}

QCoro::Task<> HtxFuturesAdapter::pullOpenOrdersAfterSubmit(std::weak_ptr<OwnedSleeps> sleeps, OrderAccount account,
                                                           QString orderId, bool pull, bool usdt)
{
    const QString accountKey = account.accountKey.trimmed();
    // The account's lists hold USDT-margined orders only: a coin-margined
    // order is left to the refresh.
    if (pull && usdt) {
        for (int round = 0; round < kFollowUpPullRounds; ++round) {
            if (round > 0 && !co_await OwnedSleeps::sleep(sleeps, std::chrono::milliseconds(250)))
                co_return;
            OrderService *orders = ServiceLocator::instance().find<OrderService>();
            HtxService *htx = ServiceLocator::instance().find<HtxService>();
            if (!orders || !htx)
                co_return;
            QList<QVariantMap> rows;
            try {
                auto fetching = htx->fetchFuturesOpenOrders(account.credentials());
                rows = co_await std::move(fetching);
            } catch (...) {
                debugPrint(QStringLiteral("[HTX][order][follow-up] open orders: ")
                           + UnhandledErrors::describe(std::current_exception()));
            }
            orders = ServiceLocator::instance().find<OrderService>();
            if (!orders)
                co_return;
            bool seen = orderId.isEmpty();
            for (const QVariantMap &row :
                 orders->wsDecorateOrders(rows, accountKey, orders->wsResolveAccountLabel(accountKey),
                                          HtxService::platformName())) {
                seen = seen || RowReaders::trimmed(row.value(QStringLiteral("orderId"))) == orderId
                       || RowReaders::trimmed(row.value(QStringLiteral("algoId"))) == orderId;
                orders->wsUpsertOrderByAccount(OrderListKind::futuresOpenOrders, accountKey, row);
            }
            if (!rows.isEmpty() && seen)
                break;
        }
    }
    OrderService *orders = ServiceLocator::instance().find<OrderService>();
    if (!orders)
        co_return;
    orders->wsSyncPositionsTpSl(accountKey);
    // One refresh at most: the order service drops a second while one runs.
    if (pull)
        orders->refresher().scheduleFuturesOpenOrdersRefresh(accountKey, false);
}
