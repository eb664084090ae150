#include "exchanges/htx/orders/htx_spot_adapter.h"

#include "core/exchange_kit/cancel_settlement.h"
#include "core/exchange_kit/compact_json.h"
#include "core/exchange_kit/row_readers.h"
#include "core/i18n/translation.h"
#include "core/net/http_service_error.h"
#include "core/orders/service/order_service.h"
#include "core/storage/config_service.h"
#include "exchanges/htx/htx_service.h"
#include "exchanges/htx/orders/htx_row_identity.h"
#include "framework/app_error.h"
#include "framework/async.h"
#include "framework/clock.h"
#include "framework/debug_printer.h"
#include "framework/owned_sleeps.h"
#include "framework/service_locator.h"

#include <QJsonDocument>
#include <QJsonValue>
#include <QRegularExpression>

using namespace HtxSpotOrderRules;

namespace {

bool isStopType(OrderTypeKind type)
{
    return type == OrderTypeKind::marketStopLoss || type == OrderTypeKind::limitStopLoss;
}

QVariantMap cancelResult(bool success, const QString &message, const QVariant &raw = {})
{
    QVariantMap result{{QStringLiteral("success"), success}, {QStringLiteral("message"), message}};
    if (raw.isValid())
        result.insert(QStringLiteral("raw"), raw);
    return result;
}

// Waits, then refreshes the account's spot lists once when the optimistic
// row of the order is still there (the user stream has not replaced it).
QCoro::Task<> convergeOpenOrdersLater(std::weak_ptr<OwnedSleeps> sleeps, OrderAccount account, QString orderId,
                                      QString clientOrderId)
{
    if (!co_await OwnedSleeps::sleep(std::move(sleeps), HtxSpotAdapter::kConvergeDelay))
        co_return;
    OrderService *orders = ServiceLocator::instance().find<OrderService>();
    if (!orders)
        co_return;
    const QString accountKey = account.accountKey.trimmed();
    bool stillOptimistic = false;
    for (const QVariantMap &row : orders->spotOpenOrders.value()) {
        if (RowReaders::text(row.value(QStringLiteral("accountKey"))) != accountKey
            || !RowReaders::flag(row, QStringLiteral("__localOptimisticSubmit")))
            continue;
        const bool sameOrder = !orderId.isEmpty()
                               && RowReaders::trimmed(row.value(QStringLiteral("orderId"))) == orderId;
        const bool sameClientId = !clientOrderId.isEmpty()
                                  && RowReaders::trimmed(row.value(QStringLiteral("clientOrderId"))) == clientOrderId;
        if (sameOrder || sameClientId) {
            stillOptimistic = true;
            break;
        }
    }
    if (!stillOptimistic)
        co_return;
    debugPrint(
        QStringLiteral("[HTX][Spot][open-order][optimistic-submit-refresh] accountKey=%1 orderId=%2 clientOrderId=%3")
            .arg(accountKey, orderId, clientOrderId));
    OrderService::RefreshOptions options;
    options.includeHistory = false;
    options.bypassGlobalLimiter = true;
    co_await orders->refresher().refreshOrdersForAccount(std::move(account), false, options);
}

} // namespace

// One order's "create-order" as it is about to be sent.
struct HtxSpotAdapter::Prepared {
    QString requestId;
    QString label; // "create" or "trigger-create", for the diagnostics
    QVariantMap params;
    double amount = 0; // before quantising: the scale retry cuts it anew
    QString clientOrderId;
    bool scaleRetried = false;

    QVariantMap message() const
    {
        return {{QStringLiteral("cid"), requestId},
                {QStringLiteral("ch"), QStringLiteral("create-order")},
                {QStringLiteral("params"), params}};
    }
};

HtxSpotAdapter::HtxSpotAdapter(std::shared_ptr<HtxTradeSocket> socket) : m_socket(std::move(socket)) {}

QString HtxSpotAdapter::platform() const
{
    return HtxService::platformName();
}

QString HtxSpotAdapter::buildRequestId()
{
    // A stamp in microseconds that never repeats within the process: replies
    // are matched by these ids, and two orders may start in one tick.
    static qint64 lastMicros = 0;
    lastMicros = std::max(Clock::current().nowMicros(), lastMicros + 1);
    return QStringLiteral("htx-spot-%1-%2").arg(lastMicros / 1000).arg(lastMicros % 1000000);
}

std::optional<SymbolMeta> HtxSpotAdapter::symbolMeta(const QString &symbol)
{
    const QString key = symbol.trimmed().toUpper();
    if (key.isEmpty())
        return std::nullopt;
    if (const auto cached = m_meta.constFind(key); cached != m_meta.cend())
        return *cached;
    const ConfigService *config = ServiceLocator::instance().find<ConfigService>();
    if (!config)
        return std::nullopt;
    for (const QString &candidate : ConfigService::buildSymbolLookupCandidates(key)) {
        if (const std::optional<QVariantMap> row = config->findSymbolCatalogItem(false, platform(), candidate)) {
            const SymbolMeta meta = metaFromCatalogRow(*row);
            m_meta.insert(key, meta);
            return meta;
        }
    }
    return std::nullopt;
}

std::variant<HtxSpotAdapter::Prepared, OrderResult> HtxSpotAdapter::prepare(const OrderRequest &request,
                                                                            const QString &accountId,
                                                                            const QString &requestId)
{
    const auto fail = [&](const char *key) {
        return OrderResult::fail(i18n(QLatin1String(key)), platform(), requestId);
    };
    const bool isBuy = request.side() == OrderSide::buy;
    const bool isStop = isStopType(request.type());
    const bool isLimit = request.type() == OrderTypeKind::limit || request.type() == OrderTypeKind::limitStopLoss;
    const SymbolMeta meta = symbolMeta(request.symbol()).value_or(SymbolMeta{});

    Prepared prepared;
    prepared.requestId = requestId;
    prepared.label = isStop ? QStringLiteral("trigger-create") : QStringLiteral("create");
    // Fixed once: the same id goes into the order, its optimistic row and any lookup.
    const QString givenClientId = request.clientOrderId().value_or(QString()).trimmed();
    prepared.clientOrderId = normalizeClientOrderId(givenClientId.isEmpty() ? requestId : givenClientId,
                                                    Clock::current().nowMs());
    QVariantMap &params = prepared.params;
    params.insert(QStringLiteral("account-id"), accountId);
    params.insert(QStringLiteral("symbol"), request.symbol().trimmed().toLower());
    params.insert(QStringLiteral("source"), QStringLiteral("spot-api"));
    params.insert(QStringLiteral("client-order-id"), prepared.clientOrderId);

    if (isStop) {
        params.insert(QStringLiteral("type"), conditionalOrderType(isBuy, isLimit, request.timeInForce()));
        const double trigger = quantize(meta.price, request.triggerPrice().value_or(0.0));
        if (!(trigger > 0))
            return fail("htx_spot_plan_missing_valid_trigger_price");
        const OrderService *orders = ServiceLocator::instance().find<OrderService>();
        const QString op = triggerOperator(request, trigger,
                                           orders ? orders->wsLastKlineClose(request.symbol()) : std::nullopt);
        if (op.isEmpty())
            return fail("htx_spot_conditional_missing_valid_trigger_direction");
        params.insert(QStringLiteral("stop-price"), formatNumber(meta.price, trigger));
        params.insert(QStringLiteral("operator"), op);
    } else {
        params.insert(QStringLiteral("type"), plainOrderType(isBuy, isLimit));
    }

    const Precision &amountPair = amountPairOf(meta, request);
    prepared.amount = orderAmount(request);
    const double amount = quantize(amountPair, prepared.amount);
    if (!(amount > 0)) {
        if (!isStop)
            return fail("htx_spot_order_quantity_invalid");
        return fail(&amountPair == &meta.value ? "htx_spot_plan_order_value_invalid"
                                               : "htx_spot_plan_quantity_invalid");
    }
    params.insert(QStringLiteral("amount"), formatNumber(amountPair, amount));

    if (isLimit) {
        const double price = quantize(meta.price, request.price().value_or(0.0));
        if (!(price > 0))
            return fail(isStop ? "htx_spot_limit_plan_missing_valid_price"
                               : "htx_spot_limit_order_missing_valid_price");
        params.insert(QStringLiteral("price"), formatNumber(meta.price, price));
    }
    return prepared;
}

QCoro::Task<OrderResult> HtxSpotAdapter::submitOrder(OrderAccount account, OrderRequest request)
{
    const QString requestId = buildRequestId();
    if (request.isFutures())
        co_return OrderResult::fail(i18n(QStringLiteral("htx_spot_only_supports_spot_request")), platform(),
                                    QStringLiteral("htx-spot-market-mismatch"));
    if (account.apiKey.reveal().trimmed().isEmpty() || account.apiSecret.reveal().trimmed().isEmpty())
        co_return OrderResult::fail(i18n(QStringLiteral("htx_api_key_secret_required")), platform(), requestId);

    // Everything that can be refused locally is, before anything is sent.
    std::variant<Prepared, OrderResult> built = prepare(request, QString(), requestId);
    if (auto *refused = std::get_if<OrderResult>(&built))
        co_return *refused;
    Prepared prepared = std::get<Prepared>(std::move(built));

    auto fetching = HtxService::to().spotOrderAccountId(account.apiKey, account.apiSecret);
    const std::optional<QString> accountId = co_await std::move(fetching);
    if (!accountId || accountId->trimmed().isEmpty())
        co_return OrderResult::fail(i18n(QStringLiteral("htx_spot_account_id_fetch_failed")), platform(), requestId);
    prepared.params.insert(QStringLiteral("account-id"), accountId->trimmed());

    const QString key = HtxTradeSocket::connectionKey(account, OrderMarketType::spot);
    auto preparing = m_socket->prepare(account, key, OrderMarketType::spot);
    if (!co_await std::move(preparing))
        co_return OrderResult::fail(i18n(QStringLiteral("htx_spot_trade_ws_auth_failed")), platform(), requestId);

    auto placing = place(std::move(account), std::move(request), std::move(prepared), key);
    co_return co_await std::move(placing);
}

QCoro::Task<OrderResult> HtxSpotAdapter::place(OrderAccount account, OrderRequest request, Prepared prepared,
                                               QString key)
{
    using Outcome = OrderWsExchange::Outcome;
    const QString requestId = prepared.requestId;
    debugPrint(QStringLiteral("[HTX][WS][spot-order][%1][send] requestId=%2 symbol=%3 params=%4")
                   .arg(prepared.label, requestId, request.symbol(), CompactJson::text(prepared.params)));
    auto exchanging = m_socket->request(key, prepared.message(), requestId);
    const OrderWsExchange exchange = co_await std::move(exchanging);

    switch (exchange.outcome) {
    case Outcome::notConfigured:
    case Outcome::notSent:
    case Outcome::buildFailed:
    case Outcome::held:
        co_return OrderResult::fail(exchange.error, platform(), requestId);
    case Outcome::timedOut:
    case Outcome::lost: {
        // The order may stand: it is looked up, never sent again.
        debugPrint(QStringLiteral("[HTX][WS][spot-order][%1] requestId=%2 unanswered (%3); looking up clientOrderId=%4")
                       .arg(prepared.label, requestId, exchange.error, prepared.clientOrderId));
        auto lookup = findOrderByClientId(account, prepared.clientOrderId);
        if (std::optional<QVariantMap> found = co_await std::move(lookup)) {
            found->insert(QStringLiteral("outcomeReconciled"), true);
            found->insert(QStringLiteral("requestId"), requestId);
            found->insert(QStringLiteral("clientOrderId"), prepared.clientOrderId);
            const QString orderId = RowReaders::trimmed(found->value(QStringLiteral("id")));
            co_return OrderResult::ok(platform(), *found, orderId.isEmpty() ? requestId : orderId);
        }
        const QVariantMap raw{{QStringLiteral("requestId"), requestId},
                              {QStringLiteral("clientOrderId"), prepared.clientOrderId},
                              {QStringLiteral("symbol"), request.symbol()},
                              {QStringLiteral("reason"), exchange.outcome == Outcome::timedOut
                                                             ? QStringLiteral("timeout")
                                                             : QStringLiteral("connection-lost")}};
        co_return OrderResult::fail(i18n(QStringLiteral("order_outcome_unknown_may_have_been_placed"),
                                         {{QStringLiteral("platform"), platform()}}),
                                    platform(), OrderResult::outcomeUnknownCode(), raw);
    }
    case Outcome::replied:
        break;
    }

    debugPrint(QStringLiteral("[HTX][WS][spot-order][%1][resp] requestId=%2 resp=%3")
                   .arg(prepared.label, requestId, CompactJson::text(exchange.reply)));
    if (isSuccess(exchange.reply))
        co_return accepted(account, request, prepared, exchange.replyMap(), requestId);

    // HTX names the scale when it refuses the amount's decimals: one retry, cut to it.
    const std::optional<int> scale = prepared.scaleRetried ? std::nullopt : amountScaleFromError(exchange.reply);
    if (scale) {
        const Precision pair{std::nullopt, *scale};
        const double amount = quantize(pair, prepared.amount);
        const QString amountText = amount > 0 ? formatNumber(pair, amount, *scale) : QString();
        if (amountText.isEmpty())
            co_return OrderResult::fail(i18n(QStringLiteral("htx_spot_amount_invalid_after_scale"),
                                             {{QStringLiteral("scale"), QString::number(*scale)}}),
                                        platform(), buildRequestId(), exchange.replyMap());
        if (amountText != RowReaders::trimmed(prepared.params.value(QStringLiteral("amount")))) {
            Prepared retry = prepared;
            retry.requestId = buildRequestId();
            retry.label = prepared.label + QStringLiteral("][retry-amount-scale");
            retry.params.insert(QStringLiteral("amount"), amountText);
            retry.scaleRetried = true;
            auto retrying = place(std::move(account), std::move(request), std::move(retry), key);
            co_return co_await std::move(retrying);
        }
    }
    co_return OrderResult::fail(HtxTradeSocket::pauseRefusalOf(exchange.reply).value_or(replyMessage(exchange.reply)),
                                platform(), requestId, exchange.replyMap());
}

OrderResult HtxSpotAdapter::accepted(const OrderAccount &account, const OrderRequest &request, const Prepared &prepared,
                                     const QVariantMap &reply, const QString &requestId)
{
    QVariantMap raw = reply;
    raw.insert(QStringLiteral("clientOrderId"), prepared.clientOrderId);
    const QString orderId = orderIdOf(reply);
    // A plain market order is done at once: the user stream and the order
    // service's own refresh show it.
    if (request.type() != OrderTypeKind::market && showOptimisticRow(account, request, orderId, prepared.clientOrderId))
        runDetached(convergeOpenOrdersLater(m_sleeps, account, orderId, prepared.clientOrderId));
    return OrderResult::ok(platform(), raw, orderId.isEmpty() ? requestId : orderId);
}

bool HtxSpotAdapter::showOptimisticRow(const OrderAccount &account, const OrderRequest &request, const QString &orderId,
                                       const QString &clientOrderId)
{
    const QString accountKey = account.accountKey.trimmed();
    OrderService *orders = ServiceLocator::instance().find<OrderService>();
    if (!orders || accountKey.isEmpty() || (orderId.isEmpty() && clientOrderId.isEmpty()))
        return false;
    const QVariantMap optimistic = optimisticOpenOrder(request, symbolMeta(request.symbol()).value_or(SymbolMeta{}),
                                                       orderId, clientOrderId, Clock::current().nowMs());
    const QVariantMap row = orders
                                ->wsDecorateOrders({optimistic}, accountKey, orders->wsResolveAccountLabel(accountKey),
                                                   platform())
                                .value(0, optimistic);
    if (streamedAlready(*orders, accountKey, row)) {
        debugPrint(QStringLiteral("[HTX][Spot][open-order][optimistic-submit-skip] accountKey=%1 orderId=%2 "
                                  "clientOrderId=%3: the user stream reported the order first")
                       .arg(accountKey, orderId, clientOrderId));
        return false;
    }
    orders->wsUpsertOrderByAccount(OrderListKind::spotOpenOrders, accountKey, row);
    debugPrint(QStringLiteral("[HTX][Spot][open-order][optimistic-submit-upsert] accountKey=%1 symbol=%2 orderId=%3 "
                              "clientOrderId=%4 type=%5 trigger=%6")
                   .arg(accountKey, request.symbol(), orderId, clientOrderId,
                        RowReaders::text(row.value(QStringLiteral("typeLabel"))),
                        RowReaders::text(row.value(QStringLiteral("triggerPrice")))));
    return true;
}

bool HtxSpotAdapter::streamedAlready(const OrderService &orders, const QString &accountKey,
                                     const QVariantMap &optimistic)
{
    // Matched by the order's ids alone: the pushed row may name the type
    // otherwise ("buy-stop-limit" for a conditional limit order).
    const auto holds = [&](OrderListKind list, bool skipOptimistic) {
        for (const QVariantMap &row : orders.list(list).value()) {
            if (RowReaders::text(row.value(QStringLiteral("accountKey"))) != accountKey
                || (skipOptimistic && RowReaders::flag(row, QStringLiteral("__localOptimisticSubmit"))))
                continue;
            if (HtxRowIdentity::isSameOrder(row, optimistic))
                return true;
        }
        return false;
    };
    // An ended order stays ended, and a live pushed row keeps its fill.
    return holds(OrderListKind::spotOrderHistory, false) || holds(OrderListKind::spotOpenOrders, true);
}

QCoro::Task<std::optional<QVariantMap>> HtxSpotAdapter::findOrderByClientId(OrderAccount account, QString clientOrderId)
{
    if (clientOrderId.isEmpty())
        co_return std::nullopt;
    try {
        auto lookup = HtxService::to().signedGet(account.apiKey, account.apiSecret,
                                                 {{QStringLiteral("clientOrderId"), clientOrderId}},
                                                 QStringLiteral("/v1/order/orders/getClientOrder"));
        const HttpServiceResponse<QJsonValue> response = co_await std::move(lookup);
        const QVariantMap reply = response.data ? response.data->toVariant().toMap() : QVariantMap();
        const QVariantMap order = reply.value(QStringLiteral("data")).toMap();
        if (HtxService::isHtxOkResponse(reply) && !RowReaders::trimmed(order.value(QStringLiteral("id"))).isEmpty())
            co_return order;
    } catch (...) {
        debugPrint(QStringLiteral("[HTX][spot-order] lookup by client id failed: ")
                   + UnhandledErrors::describe(std::current_exception()));
    }
    co_return std::nullopt;
}

QCoro::Task<QVariantMap> HtxSpotAdapter::settleUnknownCancel(OrderAccount account, QString orderId,
                                                             QString clientOrderId, QString requestId, QString reason)
{
    std::optional<QVariantMap> order;
    static const QRegularExpression numericId(QStringLiteral("^[0-9]{1,20}$"));
    if (!clientOrderId.isEmpty()) {
        auto finding = findOrderByClientId(account, clientOrderId);
        order = co_await std::move(finding);
    } else if (numericId.match(orderId).hasMatch()) {
        // Only a plain number names the order in the path.
        try {
            auto lookup = HtxService::to().signedGet(account.apiKey, account.apiSecret, {},
                                                     QStringLiteral("/v1/order/orders/") + orderId);
            const HttpServiceResponse<QJsonValue> response = co_await std::move(lookup);
            const QVariantMap reply = response.data ? response.data->toVariant().toMap() : QVariantMap();
            if (HtxService::isHtxOkResponse(reply))
                order = reply.value(QStringLiteral("data")).toMap();
        } catch (...) {
            order.reset();
        }
    }
    CancelSettlement::Read read;
    read.order = order;
    if (order)
        read.state = RowReaders::trimmed(order->value(QStringLiteral("state"))).toLower();
    read.cancelled = read.state == QLatin1String("canceled") || read.state == QLatin1String("partial-canceled");
    debugPrint(QStringLiteral("[HTX][spot-order][cancel][outcome-unknown] requestId=%1 reason=%2 state=%3")
                   .arg(requestId, reason, read.state.isEmpty() ? QStringLiteral("?") : read.state));
    co_return CancelSettlement::fromRead(read, requestId, reason);
}

QCoro::Task<QVariantMap> HtxSpotAdapter::cancelOrderByContext(OrderAccount account, QVariantMap row,
                                                              TradePlatformService &service)
{
    if (!dynamic_cast<HtxService *>(&service))
        co_return cancelResult(false, i18n(QStringLiteral("platform_service_type_mismatch"),
                                           {{QStringLiteral("platform"), platform()}}));
    const QString orderId = RowReaders::firstNonEmptyText(row,
                                                          {"orderId", "algoId", "id", "order-id", "algo-order-id"});
    const QString clientOrderId = RowReaders::firstNonEmptyText(row,
                                                                {"clientOrderId", "clientAlgoId", "client-order-id",
                                                                 "client-algo-id", "clientOid", "client-oid"});
    const auto usable = [](const QString &id) {
        return id.compare(QLatin1String("null"), Qt::CaseInsensitive) == 0 ? QString() : id;
    };
    if (usable(orderId).isEmpty() && usable(clientOrderId).isEmpty())
        co_return cancelResult(false, i18n(QStringLiteral("missing_order_identifier")));

    // The account's own socket: placing and cancelling share it.
    const QString key = HtxTradeSocket::connectionKey(account, OrderMarketType::spot);
    auto preparing = m_socket->prepare(account, key, OrderMarketType::spot);
    if (!co_await std::move(preparing))
        co_return cancelResult(false, i18n(QStringLiteral("htx_spot_cancel_ws_auth_failed")));

    const QString requestId = buildRequestId();
    const QVariantMap message = cancelRequest(requestId, usable(orderId), usable(clientOrderId));
    debugPrint(QStringLiteral(
                   "[HTX][WS][spot-order][cancel][send] requestId=%1 symbol=%2 orderId=%3 clientOrderId=%4 params=%5")
                   .arg(requestId, RowReaders::trimmed(RowReaders::firstPresent(row, {"rawSymbol", "symbol"})), orderId,
                        clientOrderId, CompactJson::text(message.value(QStringLiteral("params")))));
    auto exchanging = m_socket->request(key, message, requestId);
    const OrderWsExchange exchange = co_await std::move(exchanging);
    if (exchange.answerMissing()) {
        // The cancel left and may have been applied: HTX's record of the
        // order settles it; it is never sent again.
        const QString reason = exchange.outcome == OrderWsExchange::Outcome::lost ? QStringLiteral("connection-lost")
                                                                                  : QStringLiteral("timeout");
        auto settling = settleUnknownCancel(account, usable(orderId), usable(clientOrderId), requestId, reason);
        co_return co_await std::move(settling);
    }
    if (exchange.outcome != OrderWsExchange::Outcome::replied)
        co_return cancelResult(false, exchange.error);
    debugPrint(QStringLiteral("[HTX][WS][spot-order][cancel][resp] requestId=%1 resp=%2")
                   .arg(requestId, CompactJson::text(exchange.reply)));
    if (!isSuccess(exchange.reply))
        co_return cancelResult(false,
                               HtxTradeSocket::pauseRefusalOf(exchange.reply).value_or(replyMessage(exchange.reply)),
                               exchange.reply);

    const QVariantMap data = exchange.replyMap().value(QStringLiteral("data")).toMap();
    const QSet<QString> succeeded = cancelIds(data.value(QStringLiteral("success")));
    const QSet<QString> failed = cancelIds(data.value(QStringLiteral("failed")));
    QSet<QString> targets;
    for (const QString &id : {usable(orderId), usable(clientOrderId)})
        if (!id.isEmpty())
            targets.insert(id);
    if (failed.intersects(targets))
        co_return cancelResult(false, cancelFailedMessage(data.value(QStringLiteral("failed"))), exchange.reply);
    if (!succeeded.isEmpty() && !succeeded.intersects(targets))
        co_return cancelResult(false, i18n(QStringLiteral("htx_spot_cancel_target_not_matched")), exchange.reply);
    co_return cancelResult(true, QString(), exchange.reply);
}

QCoro::Task<> HtxSpotAdapter::preloadOrderContext(OrderAccount account, std::optional<double>, OrderMarketType market,
                                                  QString symbol)
{
    if (market != OrderMarketType::spot || account.apiKey.reveal().trimmed().isEmpty()
        || account.apiSecret.reveal().trimmed().isEmpty())
        co_return;
    auto warming = warmupConnection(account, market);
    co_await std::move(warming);
    auto fetching = HtxService::to().spotOrderAccountId(account.apiKey, account.apiSecret);
    co_await std::move(fetching);
    symbolMeta(symbol);
}

QCoro::Task<std::optional<QString>> HtxSpotAdapter::warmupConnection(OrderAccount account, OrderMarketType market)
{
    if (market != OrderMarketType::spot || account.apiKey.reveal().trimmed().isEmpty()
        || account.apiSecret.reveal().trimmed().isEmpty())
        co_return std::nullopt;
    const QString key = HtxTradeSocket::connectionKey(account, OrderMarketType::spot);
    auto preparing = m_socket->prepare(std::move(account), key, OrderMarketType::spot);
    co_await std::move(preparing);
    co_return key;
}
