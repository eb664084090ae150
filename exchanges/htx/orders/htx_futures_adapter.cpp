#include "exchanges/htx/orders/htx_futures_adapter.h"

#include "core/exchange_kit/cancel_settlement.h"
#include "core/exchange_kit/exchange_error_text.h"
#include "core/exchange_kit/row_readers.h"
#include "core/format/general_utils.h"
#include "core/i18n/translation.h"
#include "core/net/http_service_error.h"
#include "core/net/trade_platform.h"
#include "core/storage/config_service.h"
#include "core/storage/order_config_service.h"
#include "exchanges/htx/htx_service.h"
#include "exchanges/htx/orders/htx_fields.h"
#include "framework/app_error.h"
#include "framework/clock.h"
#include "framework/debug_printer.h"
#include "framework/service_locator.h"

#include <QJsonValue>
#include <QRegularExpression>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>

using namespace HtxFuturesOrderRules;

namespace {

// What became of one signed HTX post.
struct HtxPostReply {
    enum class Kind {
        answered, // HTX answered 2xx with a JSON object
        failed,   // refused before or without reaching HTX, or answered 4xx
        unknown,  // it left and its answer was lost (cut connection, 5xx)
    };
    Kind kind = Kind::failed;
    int statusCode = 0;
    QVariantMap reply;
    QString text;
};

QString resolveFuturesBase(bool usdt)
{
    return TradePlatform::getPlatformValue(usdt ? QStringLiteral("futures_usdt_http")
                                                : QStringLiteral("futures_coin_http"),
                                           HtxService::platformName());
}

QCoro::Task<HtxPostReply> postSigned(OrderAccount account, QString path, QVariantMap body)
{
    using Kind = HtxPostReply::Kind;
    HtxPostReply outcome;
    std::exception_ptr failure;
    try {
        // Coin-margined paths ("/swap-api/...") go to the coin-margined base.
        const QString base = resolveFuturesBase(!path.startsWith(QLatin1String("/swap-api/")));
        auto posting = HtxService::to().signedPost(account.apiKey, account.apiSecret, base, body, path);
        const HttpServiceResponse<QJsonValue> response = co_await std::move(posting);
        outcome.statusCode = response.statusCode;
        const QVariant data = response.data ? response.data->toVariant() : QVariant();
        // Status 0: the connection failed before the request left.
        if (response.statusCode == 0 || data.typeId() != QMetaType::QVariantMap) {
            outcome.text = i18n(QStringLiteral("htx_order_request_failed_http"),
                                {{QStringLiteral("statusCode"), QString::number(response.statusCode)}});
            co_return outcome;
        }
        outcome.kind = Kind::answered;
        outcome.reply = data.toMap();
        co_return outcome;
    } catch (...) {
        failure = std::current_exception();
    }
    outcome.text = UnhandledErrors::describe(failure);
    try {
        std::rethrow_exception(failure);
    } catch (const HttpServiceError &error) {
        outcome.statusCode = error.statusCode();
        if (error.isOutcomeUnknown()
            || (error.kind() == HttpServiceError::Kind::badResponse && error.statusCode() >= 500))
            outcome.kind = Kind::unknown;
        else if (error.kind() == HttpServiceError::Kind::badResponse) {
            outcome.reply = GeneralUtils::decodeErrorBody(error.body()).toMap();
            outcome.text = i18n(QStringLiteral("htx_order_request_failed_http"),
                                {{QStringLiteral("statusCode"), QString::number(error.statusCode())}});
        }
    } catch (...) {
    }
    co_return outcome;
}

QString orderIdOf(const QVariantMap &reply)
{
    const QVariant data = reply.value(QStringLiteral("data"));
    const QVariantMap record = data.typeId() == QMetaType::QVariantList ? data.toList().value(0).toMap() : data.toMap();
    // "order_id_str" first: order ids exceed what a double holds exactly.
    const QStringList idKeys{QStringLiteral("order_id_str"), QStringLiteral("order_id")};
    if (const QString id = RowReaders::firstNonEmptyText(record, idKeys); !id.isEmpty())
        return id;
    // A TP/SL placement answers with its take-profit and stop-loss orders,
    // the one not set empty.
    for (const QString &leg : {QStringLiteral("tp_order"), QStringLiteral("sl_order")})
        if (const QString id = RowReaders::firstNonEmptyText(record.value(leg).toMap(), idKeys); !id.isEmpty())
            return id;
    return {};
}

// Whether the order_info reply's record is the order sent: an id can be
// reused by another client, so contract, direction and volume must agree (and
// the client id, when the record carries one).
bool describesSentOrder(const QVariantMap &reply, const QVariantMap &sent, const QString &clientOrderId)
{
    const QVariant data = reply.value(QStringLiteral("data"));
    const QVariantMap record = data.typeId() == QMetaType::QVariantList ? data.toList().value(0).toMap() : data.toMap();
    if (RowReaders::upper(record.value(QStringLiteral("contract_code")))
        != RowReaders::upper(sent.value(QStringLiteral("contract_code"))))
        return false;
    if (RowReaders::trimmed(record.value(QStringLiteral("direction"))).toLower()
        != RowReaders::trimmed(sent.value(QStringLiteral("direction"))).toLower())
        return false;
    const std::optional<double> volume = RowReaders::number(record.value(QStringLiteral("volume")));
    if (!volume || std::llround(*volume) != std::llround(RowReaders::toDouble(sent.value(QStringLiteral("volume")))))
        return false;
    const QString recordId = RowReaders::trimmed(record.value(QStringLiteral("client_order_id")));
    return recordId.isEmpty() || recordId == clientOrderId;
}

QString newRequestId()
{
    const qint64 nowMs = Clock::current().nowMs();
    return QStringLiteral("htx-%1-%2").arg(nowMs).arg((nowMs * 1000) % 1000000);
}

QVariantMap cancelResult(bool success, const QString &message, const QVariantMap &raw = {})
{
    return {{QStringLiteral("success"), success}, {QStringLiteral("message"), message}, {QStringLiteral("raw"), raw}};
}

// The first present of the keys in a socket reply, then in its "data".
QVariant socketReplyValue(const QVariantMap &reply, const QStringList &keys)
{
    const QVariant direct = RowReaders::firstPresent(reply, keys);
    if (!RowReaders::isMissing(direct))
        return direct;
    return RowReaders::firstPresent(reply.value(QStringLiteral("data")).toMap(), keys);
}

std::optional<int> socketReplyCode(const QVariantMap &reply)
{
    bool ok = false;
    const int code = RowReaders::trimmed(socketReplyValue(reply, {QStringLiteral("err-code"),
                                                                  QStringLiteral("err_code"), QStringLiteral("code")}))
                         .toInt(&ok);
    return ok ? std::optional(code) : std::nullopt;
}

QString socketReplyText(const QVariantMap &reply)
{
    return RowReaders::trimmed(socketReplyValue(reply, {QStringLiteral("err-msg"), QStringLiteral("err_msg"),
                                                        QStringLiteral("message"), QStringLiteral("msg")}));
}

bool isSocketSuccess(const QVariantMap &reply)
{
    if (const std::optional<int> code = socketReplyCode(reply))
        return *code == 0 || *code == 200;
    return RowReaders::trimmed(socketReplyValue(reply, {QStringLiteral("status")})).toLower() == QLatin1String("ok");
}

// HTX refused the operation name itself, before acting on the order.
bool isInvalidOperation(const QVariantMap &reply)
{
    return socketReplyCode(reply) == 2001 && socketReplyText(reply).toLower().contains(QLatin1String("invalid.op/ch"));
}

QString socketReplyMessage(const QVariantMap &reply)
{
    if (const std::optional<QString> paused = HtxTradeSocket::pauseRefusalOf(reply))
        return *paused;
    const QString text = socketReplyText(reply);
    const QString code = RowReaders::trimmed(
        socketReplyValue(reply, {QStringLiteral("err-code"), QStringLiteral("err_code"), QStringLiteral("code")}));
    if (!text.isEmpty())
        return exchangeErrorText(HtxService::platformName(), code, text);
    if (!code.isEmpty())
        return i18n(QStringLiteral("htx_ws_order_failed_with_code"), {{QStringLiteral("code"), code}});
    return i18n(QStringLiteral("htx_ws_order_failed"));
}

double priceTolerance(double price)
{
    const double tolerance = std::abs(price) * 0.000001;
    return tolerance > 0.00000001 ? tolerance : 0.00000001;
}

// Whether an open-order row is the order the data describes, made no earlier
// than earliestMs. A field the row lacks never rejects it.
bool isSameSubmittedOrder(const QVariantMap &row, const QVariantMap &data, bool stop, qint64 earliestMs)
{
    const QString contract = RowReaders::firstNonEmptyText(row, {QStringLiteral("contract_code"),
                                                                 QStringLiteral("pair"), QStringLiteral("symbol")})
                                 .toUpper();
    if (contract.isEmpty() || contract != RowReaders::upper(data.value(QStringLiteral("contract_code"))))
        return false;
    for (const char *field : {"direction", "offset"}) {
        const QString rowValue = RowReaders::trimmed(row.value(QLatin1String(field))).toLower();
        if (!rowValue.isEmpty() && data.contains(QLatin1String(field))
            && rowValue != RowReaders::trimmed(data.value(QLatin1String(field))).toLower())
            return false;
    }
    const qint64 volume = std::llround(RowReaders::toDouble(row.value(QStringLiteral("volume"))));
    if (volume >= 1 && volume != std::llround(RowReaders::toDouble(data.value(QStringLiteral("volume")))))
        return false;
    const qint64 created = RowReaders::timeMs(
        RowReaders::firstPresent(row, {QStringLiteral("create_date"), QStringLiteral("created_at")}));
    if (created >= 1 && created < earliestMs)
        return false;
    const auto near = [](double sent, double listed) {
        return listed <= 0 || std::abs(listed - sent) <= priceTolerance(sent);
    };
    if (stop) {
        const double trigger = RowReaders::firstPositive(data, {QStringLiteral("trigger_price"),
                                                                QStringLiteral("tp_trigger_price"),
                                                                QStringLiteral("sl_trigger_price")});
        return trigger <= 0
               || near(trigger, RowReaders::toDouble(RowReaders::firstPresent(row, {QStringLiteral("tp_trigger_price"),
                                                                                    QStringLiteral("tpTriggerPrice"),
                                                                                    QStringLiteral("sl_trigger_price"),
                                                                                    QStringLiteral("slTriggerPrice"),
                                                                                    QStringLiteral("trigger_price")})));
    }
    const double price = RowReaders::toDouble(data.value(QStringLiteral("price")));
    return price <= 0
           || near(price, RowReaders::toDouble(
                              RowReaders::firstPresent(row, {QStringLiteral("price"), QStringLiteral("order_price")})));
}

QString rowSymbol(const QVariantMap &row)
{
    return RowReaders::firstNonEmptyText(row, {QStringLiteral("contract_code"), QStringLiteral("symbol")}).toUpper();
}

// A row of a USDT- or USDC-margined contract; one naming none counts as such.
bool isUsdtRow(const QVariantMap &row)
{
    const QString symbol = rowSymbol(row);
    return symbol.isEmpty() || HtxService::isHtxUsdtSymbol(symbol);
}

// A trigger or TP/SL order's row (an algo or plan order).
bool isAlgoRow(const QVariantMap &row)
{
    return RowReaders::flag(row, QStringLiteral("isAlgo")) || RowReaders::flag(row, QStringLiteral("isPlan"));
}

// HTX's coin-margined order endpoints take no "reduce_only" (a close offset
// only reduces) and their trigger orders no client id.
void keepCoinMarginedKeys(QVariantMap &body, const OrderRequest &request)
{
    body.remove(QStringLiteral("reduce_only"));
    if (isConditional(request))
        body.remove(QStringLiteral("client_order_id"));
}

} // namespace

HtxFuturesAdapter::HtxFuturesAdapter(std::shared_ptr<HtxTradeSocket> socket) : m_socket(std::move(socket)) {}

QString HtxFuturesAdapter::platform() const
{
    return HtxService::platformName();
}

QString HtxFuturesAdapter::resolveClientOrderId(const OrderRequest &request)
{
    const QString given = request.clientOrderId().value_or(QString()).trimmed();
    bool numeric = false;
    const qint64 value = given.toLongLong(&numeric);
    if (numeric && value > 0)
        return given;
    // HTX takes a whole number here. The millisecond times 1000 plus a step
    // past the last id keeps two orders of one millisecond apart (16 digits,
    // far inside HTX's 64-bit range).
    static std::atomic<qint64> last{0};
    const qint64 fromClock = Clock::current().nowMs() * 1000;
    qint64 previous = last.load();
    qint64 next = 0;
    do {
        next = std::max(fromClock, previous + 1);
    } while (!last.compare_exchange_weak(previous, next));
    return QString::number(next);
}

QStringList HtxFuturesAdapter::cancelPathsOf(const QVariantMap &row)
{
    const bool usdt = isUsdtRow(row);
    const QString plain = restPath(usdt, QStringLiteral("cancel"));
    const QString trigger = restPath(usdt, QStringLiteral("trigger_cancel"));
    const QString tpSl = restPath(usdt, QStringLiteral("tpsl_cancel"));
    const bool algo = isAlgoRow(row);
    if (algo && HtxService::isHtxTpSlOpenOrderRow(row))
        return {tpSl, trigger, plain};
    if (algo)
        return {trigger, tpSl, plain};
    return {plain, trigger, tpSl};
}

std::optional<ContractMeta> HtxFuturesAdapter::contractMeta(const QString &contractCode, bool usdt)
{
    const QString mode = usdt ? QStringLiteral("USDT") : QStringLiteral("COIN");
    const QString key = mode + QStringLiteral("::") + contractCode;
    if (const auto cached = m_contractMeta.constFind(key); cached != m_contractMeta.cend())
        return *cached;
    const ConfigService *config = ServiceLocator::instance().find<ConfigService>();
    if (!config)
        return std::nullopt;
    for (const QString &candidate : ConfigService::buildSymbolLookupCandidates(contractCode)) {
        const std::optional<ContractMeta> meta = contractMetaFromCatalogRow(
            config->findSymbolCatalogItem(true, HtxService::platformName(), candidate, mode));
        if (meta) {
            m_contractMeta.insert(key, *meta);
            return meta;
        }
    }
    return std::nullopt;
}

QCoro::Task<> HtxFuturesAdapter::preloadOrderContext(OrderAccount account, std::optional<double>,
                                                     OrderMarketType market, QString symbol)
{
    auto warming = warmupConnection(std::move(account), market);
    co_await std::move(warming);
    if (market == OrderMarketType::futures) {
        const bool usdt = HtxService::isHtxUsdtSymbol(symbol);
        contractMeta(HtxService::resolveHtxContractCode(symbol.trimmed().toUpper(), usdt), usdt);
    }
}

QCoro::Task<std::optional<QString>> HtxFuturesAdapter::warmupConnection(OrderAccount account, OrderMarketType)
{
    if (account.apiKey.reveal().trimmed().isEmpty() || account.apiSecret.reveal().trimmed().isEmpty())
        co_return std::nullopt;
    const QString key = HtxTradeSocket::connectionKey(account, OrderMarketType::futures);
    auto preparing = m_socket->prepare(std::move(account), key, OrderMarketType::futures);
    co_await std::move(preparing);
    co_return key;
}

QCoro::Task<OrderWsExchange> HtxFuturesAdapter::submitOverSocket(QString key, QVariantMap data, QString requestId)
{
    const QVariantMap message{{QStringLiteral("op"), QStringLiteral("create_cross_order")},
                              {QStringLiteral("cid"), requestId},
                              {QStringLiteral("data"), data}};
    auto exchanging = m_socket->request(key, message, requestId);
    co_return co_await std::move(exchanging);
}

QCoro::Task<bool> HtxFuturesAdapter::confirmedBySnapshot(OrderAccount account, OrderRequest request,
                                                         QString contractCode, QVariantMap data)
{
    const bool tpSl = isTpSlOrderRequest(request);
    const bool stop = isConditional(request);
    QString path = QStringLiteral("/linear-swap-api/v1/swap_cross_openorders");
    QStringList listKeys{QStringLiteral("orders"), QStringLiteral("list"), QStringLiteral("data"),
                         QStringLiteral("rows")};
    QVariantMap query{{QStringLiteral("contract_code"), contractCode}};
    if (tpSl) {
        path = QStringLiteral("/linear-swap-api/v1/swap_cross_tpsl_openorders");
        listKeys.insert(1, QStringLiteral("tpsl_orders"));
        query.insert(QStringLiteral("trade_type"), 0);
    } else if (stop) {
        path = QStringLiteral("/linear-swap-api/v1/swap_cross_trigger_openorders");
        listKeys.insert(1, QStringLiteral("trigger_orders"));
    }
    const qint64 earliestMs = Clock::current().nowMs() - 20000;
    const std::weak_ptr<OwnedSleeps> sleeps = m_sleeps;
    for (int pass = 0; pass < 3; ++pass) {
        if (pass > 0 && !co_await OwnedSleeps::sleep(sleeps, std::chrono::milliseconds(250)))
            co_return false; // the adapter went: nothing is confirmed
        auto fetching = postSigned(account, path, query);
        const HtxPostReply listed = co_await std::move(fetching);
        if (listed.kind != HtxPostReply::Kind::answered || !HtxService::isHtxOkResponse(listed.reply))
            continue;
        for (const QVariant &row : HtxService::extractHtxList(listed.reply, listKeys))
            if (isSameSubmittedOrder(row.toMap(), data, stop || tpSl, earliestMs))
                co_return true;
    }
    co_return false;
}

OrderResult HtxFuturesAdapter::outcomeUnknown(const QString &requestId, const QString &clientOrderId,
                                              const OrderRequest &request, const QString &reason) const
{
    const QVariantMap raw{{QStringLiteral("requestId"), requestId},
                          {QStringLiteral("clientOrderId"), clientOrderId},
                          {QStringLiteral("symbol"), request.symbol()},
                          {QStringLiteral("reason"), reason}};
    return OrderResult::fail(i18n(QStringLiteral("order_outcome_unknown_may_have_been_placed"),
                                  {{QStringLiteral("platform"), platform()}}),
                             platform(), OrderResult::outcomeUnknownCode(), raw);
}

QCoro::Task<std::optional<QVariantMap>> HtxFuturesAdapter::findOrderByClientId(OrderAccount account,
                                                                               QString contractCode,
                                                                               QString clientOrderId, QVariantMap sent)
{
    const QVariantMap body{{QStringLiteral("contract_code"), contractCode},
                           {QStringLiteral("client_order_id"), clientOrderIdValue(clientOrderId)}};
    const QString path = restPath(HtxService::isHtxUsdtSymbol(contractCode), QStringLiteral("order_info"));
    auto lookup = postSigned(account, path, body);
    const HtxPostReply found = co_await std::move(lookup);
    if (found.kind != HtxPostReply::Kind::answered || !HtxService::isHtxOkResponse(found.reply)
        || orderIdOf(found.reply).isEmpty())
        co_return std::nullopt;
    if (!describesSentOrder(found.reply, sent, clientOrderId)) {
        debugPrint(
            QStringLiteral("[HTX] the order found under client id %1 is not the order sent; outcome stays unknown")
                .arg(clientOrderId));
        co_return std::nullopt;
    }
    co_return found.reply;
}

QCoro::Task<qint64> HtxFuturesAdapter::queryOrderCreatedAt(OrderAccount account, QString owner, QString contractCode,
                                                           QString orderId)
{
    debugPrint(QStringLiteral("[HTX][order_info] query created_at"));
    orderId = orderId.trimmed();
    contractCode = contractCode.trimmed().toUpper();
    if (orderId.isEmpty() || contractCode.isEmpty())
        co_return 0;
    const QString cacheKey = owner + QLatin1Char('|') + contractCode + QLatin1Char('|') + orderId;
    if (const qint64 cached = m_orderCreatedAt.value(cacheKey); cached >= 1)
        co_return cached;
    const std::weak_ptr<const bool> alive = m_alive;
    const QVariantMap body{{QStringLiteral("contract_code"), contractCode}, {QStringLiteral("order_id"), orderId}};
    auto lookup = postSigned(account, restPath(HtxService::isHtxUsdtSymbol(contractCode), QStringLiteral("order_info")),
                             body);
    const HtxPostReply found = co_await std::move(lookup);
    if (found.kind != HtxPostReply::Kind::answered || !HtxService::isHtxOkResponse(found.reply))
        co_return 0;
    const QVariantList listed = HtxService::extractHtxList(found.reply,
                                                           {QStringLiteral("orders"), QStringLiteral("list"),
                                                            QStringLiteral("data"), QStringLiteral("rows")});
    QVariantMap record = listed.value(0).toMap();
    if (listed.isEmpty()) {
        record = found.reply.value(QStringLiteral("data")).toMap();
        if (record.value(QStringLiteral("order_info")).typeId() == QMetaType::QVariantMap)
            record = record.value(QStringLiteral("order_info")).toMap();
    }
    const qint64 createdAt = HtxFields::intOf(record,
                                              {"created_at", "create_date", "create_time", "createTime", "cTime"});
    if (createdAt > 0 && !alive.expired())
        m_orderCreatedAt.insert(cacheKey, createdAt);
    co_return createdAt;
}

QCoro::Task<OrderResult> HtxFuturesAdapter::submitOrder(OrderAccount account, OrderRequest request)
{
    const QString requestId = newRequestId();
    const auto fail = [&](const QString &message, std::optional<QVariantMap> raw = std::nullopt) {
        return OrderResult::fail(message, platform(), requestId, std::move(raw));
    };
    if (!request.isFutures())
        co_return OrderResult::fail(i18n(QStringLiteral("htx_futures_only_supports_futures_request")), platform(),
                                    QStringLiteral("htx-futures-market-mismatch"));
    if (account.apiKey.isEmpty() || account.apiSecret.isEmpty())
        co_return fail(i18n(QStringLiteral("htx_api_key_secret_required")));
    const bool usdt = isUsdtContract(request);
    const QString contractCode = HtxService::resolveHtxContractCode(request.symbol().trimmed().toUpper(), usdt);
    if (contractCode.isEmpty())
        co_return fail(i18n(QStringLiteral("htx_contract_code_resolve_failed")));

    const std::optional<ContractMeta> meta = contractMeta(contractCode, usdt);
    const VolumeCheck volume = checkOrderVolume(meta, request, usdt);
    if (!volume.valid)
        co_return fail(volume.message);
    if (volume.rounded)
        debugPrint(QStringLiteral("HTX 合约张数已按整数张数校验：raw=%1 -> volume=%2")
                       .arg(volume.rawVolume)
                       .arg(volume.volume));

    const QString clientOrderId = resolveClientOrderId(request);
    const OrderConfigService *orderConfig = ServiceLocator::instance().find<OrderConfigService>();
    Body built = buildRestBody(request, contractCode, meta, volume.volume, clientOrderId,
                               orderConfig ? orderConfig->lever() : 10);
    if (!built.error.isEmpty())
        co_return fail(built.error);
    if (!usdt)
        keepCoinMarginedKeys(built.body, request);

    // A TP/SL order carries no client id: HTX's TP/SL endpoint takes none.
    const bool tracked = built.body.contains(QStringLiteral("client_order_id"));
    const auto accepted = [&](QVariantMap raw, const QString &orderId) {
        raw.insert(QStringLiteral("clientOrderId"), tracked ? clientOrderId : QString());
        raw.insert(QStringLiteral("htxSubmittedVolume"), volume.volume);
        raw.insert(QStringLiteral("htxRawVolume"), volume.rawVolume);
        if (volume.promotedToMinVolume)
            raw.insert(QStringLiteral("htxPromotedToMinVolume"), true);
        if (meta) {
            // A coin-margined contract's size is its USD value.
            raw.insert(QStringLiteral("normalizedQuantity"), static_cast<double>(volume.volume) * meta->contractSize);
            raw.insert(QStringLiteral("normalizedQuantityUnit"),
                       usdt ? QStringLiteral("base") : QStringLiteral("quote"));
        }
        return OrderResult::ok(platform(), raw, orderId.isEmpty() ? requestId : orderId);
    };

    // Over the trade socket first. REST only when the frame never left or
    // HTX refused the operation before acting on it. The socket places
    // plain USDT-margined orders only ("create_cross_order"): HTX's socket
    // has no trigger or TP/SL operation, and it trades no coin-margined
    // contract, so those go over REST.
    QString unanswered; // why the answer of an order that left is missing
    const QString key = HtxTradeSocket::connectionKey(account, OrderMarketType::futures);
    const bool socketCarries = usdt && !isConditional(request);
    bool socketReady = false;
    if (socketCarries) {
        auto preparing = m_socket->prepare(account, key, OrderMarketType::futures);
        socketReady = co_await std::move(preparing);
    }
    if (socketReady) {
        auto submitting = submitOverSocket(key, built.body, requestId);
        const OrderWsExchange exchange = co_await std::move(submitting);
        const QVariantMap reply = exchange.replyMap();
        const bool replied = exchange.outcome == OrderWsExchange::Outcome::replied;
        const bool invalidOperation = replied && isInvalidOperation(reply);
        if (replied && !invalidOperation) {
            if (isSocketSuccess(reply)) {
                const OrderResult result = accepted(reply, orderIdOf(reply));
                followUpAcceptedOrder(account, request, *result.raw, meta, volume.volume, contractCode);
                co_return result;
            }
            co_return fail(socketReplyMessage(reply), reply);
        }
        // HTX's pause covers REST as well: the order is refused, not rerouted.
        if (exchange.outcome == OrderWsExchange::Outcome::held)
            co_return fail(exchange.error, std::nullopt);
        if (exchange.answerMissing()) {
            debugPrint(QStringLiteral("[HTX][WS][order] %1 unanswered (%2); looking for it among the open orders")
                           .arg(requestId, exchange.error));
            auto confirming = confirmedBySnapshot(account, request, contractCode, built.body);
            if (co_await std::move(confirming))
                co_return accepted({{QStringLiteral("status"), QStringLiteral("ok")},
                                    {QStringLiteral("msg"), QStringLiteral("confirmed_by_snapshot")},
                                    {QStringLiteral("outcomeReconciled"), true}},
                                   QString());
            unanswered = exchange.outcome == OrderWsExchange::Outcome::timedOut ? QStringLiteral("ws-timeout")
                                                                                : QStringLiteral("ws-connection-lost");
        } else {
            debugPrint(QStringLiteral("[HTX][WS][order] %1 not sent over the socket (%2); placing it over REST")
                           .arg(requestId, invalidOperation ? QStringLiteral("invalid.op/ch") : exchange.error));
        }
    } else if (socketCarries) {
        debugPrint(
            QStringLiteral("[HTX][WS][order] %1: trade socket not authenticated; placing it over REST").arg(requestId));
    }

    if (unanswered.isEmpty()) {
        auto posting = postSigned(account, orderPath(request, usdt), built.body);
        const HtxPostReply placed = co_await std::move(posting);
        if (placed.kind == HtxPostReply::Kind::failed)
            co_return fail(placed.text, placed.reply.isEmpty() ? std::nullopt : std::optional(placed.reply));
        if (placed.kind == HtxPostReply::Kind::answered) {
            if (!HtxService::isHtxOkResponse(placed.reply))
                co_return fail(HtxService::resolveApiError(placed.reply), placed.reply);
            const OrderResult result = accepted(placed.reply, orderIdOf(placed.reply));
            followUpAcceptedOrder(account, request, *result.raw, meta, volume.volume, contractCode);
            co_return result;
        }
        debugPrint(QStringLiteral("[HTX] futures order %1 unanswered (%2)").arg(requestId, placed.text));
        unanswered = placed.statusCode >= 500 ? QStringLiteral("rest-error") : QStringLiteral("rest-network");
    }

    // It left and its answer is lost: looked up, never sent again.
    if (tracked) {
        debugPrint(
            QStringLiteral("[HTX] futures order %1: looking it up by client id %2").arg(requestId, clientOrderId));
        auto lookup = findOrderByClientId(account, contractCode, clientOrderId, built.body);
        if (std::optional<QVariantMap> found = co_await std::move(lookup)) {
            found->insert(QStringLiteral("outcomeReconciled"), true);
            found->insert(QStringLiteral("requestId"), requestId);
            found->insert(QStringLiteral("clientOrderId"), clientOrderId);
            co_return OrderResult::ok(platform(), *found, orderIdOf(*found));
        }
    }
    co_return outcomeUnknown(requestId, tracked ? clientOrderId : QString(), request, unanswered);
}

// ---- Cancels -----------------------------------------------------------------

namespace {

struct CancelTarget {
    QString orderId;
    QString clientOrderId;
    QString contractCode;
    bool usdt = true; // a USDT- or USDC-margined contract
    bool algo = false;

    explicit CancelTarget(const QVariantMap &row)
        : orderId(RowReaders::firstNonEmptyText(row, {QStringLiteral("orderId"), QStringLiteral("order_id"),
                                                      QStringLiteral("algoId")})),
          clientOrderId(
              RowReaders::firstNonEmptyText(row, {QStringLiteral("clientOrderId"), QStringLiteral("client_order_id")})),
          contractCode(HtxService::resolveHtxContractCode(rowSymbol(row), isUsdtRow(row))),
          usdt(isUsdtRow(row)),
          algo(isAlgoRow(row))
    {
    }

    QStringList ids() const
    {
        QStringList ids;
        for (const QString &id : {orderId, clientOrderId})
            if (!id.isEmpty())
                ids << id;
        return ids;
    }

    // The cancelled order's id in a success map: "orderId", and "algoId" for trigger and TP/SL rows.
    QVariantMap success(const QString &id, const QVariantMap &raw, const QString &message = {}) const
    {
        QVariantMap result{{QStringLiteral("success"), true}, {QStringLiteral("message"), message}};
        const QString reported = id.isEmpty() ? ids().value(0) : id;
        if (!reported.isEmpty()) {
            result.insert(QStringLiteral("orderId"), reported);
            if (algo)
                result.insert(QStringLiteral("algoId"), reported);
        }
        result.insert(QStringLiteral("raw"), raw);
        return result;
    }
};

void collectCancelIds(const QVariant &value, QStringList &ids)
{
    if (RowReaders::isMissing(value))
        return;
    if (value.typeId() == QMetaType::QVariantList) {
        for (const QVariant &item : value.toList())
            collectCancelIds(item, ids);
    } else if (value.typeId() == QMetaType::QVariantMap) {
        const QVariantMap map = value.toMap();
        for (const char *key : {"successes", "success", "order_id", "order_id_str", "orderId", "id", "tp_order_id",
                                "sl_order_id", "client_order_id"})
            if (map.contains(QLatin1String(key)))
                collectCancelIds(map.value(QLatin1String(key)), ids);
    } else if (value.typeId() == QMetaType::QString) {
        static const QRegularExpression separators(QStringLiteral("[,\\s]+"));
        for (const QString &piece : value.toString().split(separators, Qt::SkipEmptyParts))
            if (piece.compare(QLatin1String("null"), Qt::CaseInsensitive) != 0)
                ids << piece;
    } else if (const QString text = RowReaders::trimmed(value); !text.isEmpty()) {
        ids << text;
    }
}

// The ids HTX reports cancelled ("successes", possibly a comma-separated text).
QStringList cancelSuccessIds(const QVariantMap &reply)
{
    QStringList ids;
    collectCancelIds(reply.value(QStringLiteral("successes")), ids);
    const QVariant data = reply.value(QStringLiteral("data"));
    if (data.typeId() == QMetaType::QVariantMap) {
        const QVariantMap map = data.toMap();
        for (const char *key : {"successes", "success", "data"})
            collectCancelIds(map.value(QLatin1String(key)), ids);
    }
    return ids;
}

QVariantList cancelErrors(const QVariantMap &reply)
{
    QVariantList errors;
    const auto collect = [&errors](const QVariant &value) {
        const QVariantList items = value.typeId() == QMetaType::QVariantList ? value.toList() : QVariantList{value};
        for (const QVariant &item : items) {
            if (item.typeId() == QMetaType::QVariantMap)
                errors << item;
            else if (const QString text = RowReaders::trimmed(item); !text.isEmpty())
                errors << QVariantMap{{QStringLiteral("err_msg"), text}};
        }
    };
    const QVariantMap data = reply.value(QStringLiteral("data")).toMap();
    collect(data.value(QStringLiteral("errors")));
    collect(data.value(QStringLiteral("error")));
    collect(reply.value(QStringLiteral("errors")));
    collect(reply.value(QStringLiteral("error")));
    const std::optional<double> code = RowReaders::number(
        RowReaders::firstPresent(reply,
                                 {QStringLiteral("err_code"), QStringLiteral("err-code"), QStringLiteral("code")}));
    if (code && *code != 0 && *code != 200)
        errors << QVariantMap{{QStringLiteral("err_code"), static_cast<qint64>(*code)},
                              {QStringLiteral("err_msg"),
                               RowReaders::text(
                                   RowReaders::firstPresent(reply,
                                                            {QStringLiteral("err_msg"), QStringLiteral("err-msg"),
                                                             QStringLiteral("message"), QStringLiteral("msg")}))}};
    return errors;
}

QString cancelErrorMessage(const QVariantMap &error)
{
    const QString code = RowReaders::trimmed(
        RowReaders::firstPresent(error, {QStringLiteral("err_code"), QStringLiteral("err-code"), QStringLiteral("code"),
                                         QStringLiteral("error_code")}));
    const QString message = RowReaders::trimmed(
        RowReaders::firstPresent(error,
                                 {QStringLiteral("err_msg"), QStringLiteral("err-msg"), QStringLiteral("message"),
                                  QStringLiteral("msg"), QStringLiteral("error_message")}));
    if (!message.isEmpty() && !code.isEmpty())
        return i18n(QStringLiteral("htx_cancel_failed_with_message_code"),
                    {{QStringLiteral("message"), message}, {QStringLiteral("code"), code}});
    if (!message.isEmpty())
        return i18n(QStringLiteral("htx_cancel_failed_with_message"), {{QStringLiteral("message"), message}});
    if (!code.isEmpty())
        return i18n(QStringLiteral("htx_cancel_failed_with_code"), {{QStringLiteral("code"), code}});
    return i18n(QStringLiteral("htx_cancel_failed"));
}

// HTX no longer knows the order (1061): filled, cancelled elsewhere or never placed.
bool isOrderGoneFailure(const QVariantMap &result)
{
    if (RowReaders::flag(result, QStringLiteral("success")))
        return false;
    for (const QVariant &error : cancelErrors(result.value(QStringLiteral("raw")).toMap())) {
        const QVariant code = RowReaders::firstPresent(error.toMap(),
                                                       {QStringLiteral("err_code"), QStringLiteral("err-code"),
                                                        QStringLiteral("code"), QStringLiteral("error_code")});
        if (RowReaders::number(code) == 1061.0)
            return true;
    }
    return false;
}

// A refusal that will not pass soon (the socket does not know the cancel
// operation): cancels of the account go over REST for a while. Other
// refusals fall back to REST one cancel at a time.
bool pausesSocketCancels(const QVariantMap &reply)
{
    return isInvalidOperation(reply);
}

} // namespace

QCoro::Task<QVariantMap> HtxFuturesAdapter::cancelOrderByContext(OrderAccount account, QVariantMap row,
                                                                 TradePlatformService &service)
{
    if (!dynamic_cast<HtxService *>(&service))
        co_return cancelResult(false, i18n(QStringLiteral("platform_service_type_mismatch"),
                                           {{QStringLiteral("platform"), platform()}}));
    // HTX's socket cancels plain orders only ("cross_cancel"): a trigger or
    // TP/SL order is cancelled over REST.
    if (isAlgoRow(row) || HtxService::isHtxTpSlOpenOrderRow(row)) {
        auto overRest = cancelOverRest(std::move(account), std::move(row));
        co_return co_await std::move(overRest);
    }
    auto overSocket = cancelOverSocket(account, row);
    const QVariantMap socketResult = co_await std::move(overSocket);
    // A cancel that may have been applied is settled, and one HTX refused for
    // the order stands: neither is sent again.
    if (RowReaders::flag(socketResult, QStringLiteral("success"))
        || RowReaders::flag(socketResult, QStringLiteral("outcomeUnknown"))
        || RowReaders::flag(socketResult, QStringLiteral("refusedByExchange")))
        co_return socketResult;
    debugPrint(QStringLiteral("[HTX][WS][cancel][fallback-rest] symbol=%1 message=%2")
                   .arg(RowReaders::text(row.value(QStringLiteral("symbol"))),
                        RowReaders::trimmed(socketResult.value(QStringLiteral("message")))));
    auto overRest = cancelOverRest(std::move(account), std::move(row));
    co_return co_await std::move(overRest);
}

QCoro::Task<QVariantMap> HtxFuturesAdapter::cancelOverSocket(OrderAccount account, QVariantMap row)
{
    const CancelTarget target(row);
    const auto failure = [](const QString &key) { return cancelResult(false, i18n(key)); };
    if (account.apiKey.reveal().trimmed().isEmpty() || account.apiSecret.reveal().trimmed().isEmpty()
        || RowReaders::trimmed(row.value(QStringLiteral("symbol"))).isEmpty())
        co_return failure(QStringLiteral("htx_cancel_missing_api_credentials_symbol"));
    if (target.ids().isEmpty())
        co_return failure(QStringLiteral("missing_order_identifier"));
    const QString key = HtxTradeSocket::connectionKey(account, OrderMarketType::futures);
    if (Clock::current().nowMs() < m_socketCancelPausedUntil.value(key))
        co_return failure(QStringLiteral("htx_ws_cancel_unavailable_fallback_rest"));
    if (target.contractCode.isEmpty())
        co_return failure(QStringLiteral("htx_contract_code_resolve_failed"));
    // The trade socket carries USDT-margined contracts only.
    if (!target.usdt)
        co_return failure(QStringLiteral("htx_ws_cancel_unavailable_fallback_rest"));
    auto preparing = m_socket->prepare(account, key, OrderMarketType::futures);
    if (!co_await std::move(preparing))
        co_return failure(QStringLiteral("htx_futures_cancel_ws_auth_failed"));

    // The socket takes the ids as text, as HTX's cancel frame shows them.
    QVariantMap data{{QStringLiteral("contract_code"), target.contractCode}};
    if (!target.orderId.isEmpty())
        data.insert(QStringLiteral("order_id"), target.orderId);
    else
        data.insert(QStringLiteral("client_order_id"), target.clientOrderId);
    const QString requestId = newRequestId();
    const QVariantMap message{{QStringLiteral("op"), QStringLiteral("cross_cancel")},
                              {QStringLiteral("cid"), requestId},
                              {QStringLiteral("data"), data}};
    auto exchanging = m_socket->request(key, message, requestId);
    const OrderWsExchange exchange = co_await std::move(exchanging);
    if (exchange.answerMissing()) {
        auto settling = settleUnknownCancel(account, row, requestId, exchange.error);
        co_return co_await std::move(settling);
    }
    if (exchange.outcome != OrderWsExchange::Outcome::replied)
        co_return cancelResult(false, i18n(QStringLiteral("htx_ws_cancel_failed"),
                                           {{QStringLiteral("error"), exchange.error}}));
    const QVariantMap reply = exchange.replyMap();
    if (isSocketSuccess(reply)) {
        // Accepted is not yet cancelled: the reply must name the order. Anything
        // else goes the REST way, which checks the order's state.
        const QStringList succeeded = cancelSuccessIds(reply);
        const QStringList targets = target.ids();
        const auto named = std::find_if(targets.cbegin(), targets.cend(),
                                        [&succeeded](const QString &id) { return succeeded.contains(id); });
        if (named != targets.cend()) {
            QVariantMap result = target.success(*named, reply);
            result.insert(QStringLiteral("requestId"), requestId);
            co_return result;
        }
        const QVariantList errors = cancelErrors(reply);
        if (errors.isEmpty())
            co_return cancelResult(false, i18n(QStringLiteral("htx_cancel_response_miss_target_order")), reply);
        // HTX answered for the order itself: its refusal stands on every
        // route. 1061 (HTX no longer knows the order) is settled by the
        // open-order lists, never by a second cancel.
        QVariantMap refused = cancelResult(false, cancelErrorMessage(errors.first().toMap()), reply);
        if (isOrderGoneFailure(refused)) {
            auto checking = isStillOpen(account, row);
            if (!co_await std::move(checking))
                co_return target.success(QString(), reply,
                                         i18n(QStringLiteral("order_no_longer_exists_treat_cancel_success")));
        }
        refused.insert(QStringLiteral("refusedByExchange"), true);
        co_return refused;
    }
    if (pausesSocketCancels(reply))
        m_socketCancelPausedUntil.insert(key, Clock::current().nowMs() + kSocketCancelPauseMs);
    co_return cancelResult(false, socketReplyMessage(reply), reply);
}

QCoro::Task<QVariantMap> HtxFuturesAdapter::cancelOverRest(OrderAccount account, QVariantMap row)
{
    const CancelTarget target(row);
    // The order service reports an empty answer as "please retry later".
    if (account.apiKey.reveal().trimmed().isEmpty() || account.apiSecret.reveal().trimmed().isEmpty()
        || target.contractCode.isEmpty() || target.ids().isEmpty())
        co_return QVariantMap();

    QVariantMap body{{QStringLiteral("contract_code"), target.contractCode}};
    if (!target.orderId.isEmpty())
        body.insert(QStringLiteral("order_id"), target.orderId);
    else
        body.insert(QStringLiteral("client_order_id"), clientOrderIdValue(target.clientOrderId));

    QVariantMap result;
    for (const QString &path : cancelPathsOf(row)) {
        auto posting = postSigned(account, path, body);
        const HtxPostReply reply = co_await std::move(posting);
        if (reply.kind == HtxPostReply::Kind::unknown) {
            // No other path is tried on a guess.
            auto settling = settleUnknownCancel(account, row, QString(),
                                                reply.statusCode >= 500 ? QStringLiteral("server-error")
                                                                        : QStringLiteral("connection-lost"));
            co_return co_await std::move(settling);
        }
        if (reply.kind != HtxPostReply::Kind::answered)
            co_return cancelResult(false,
                                   i18n(QStringLiteral("htx_cancel_request_failed_http"),
                                        {{QStringLiteral("statusCode"), QString::number(reply.statusCode)}}),
                                   reply.reply);
        if (!HtxService::isHtxOkResponse(reply.reply)) {
            result = cancelResult(false, HtxService::resolveApiError(reply.reply), reply.reply);
        } else {
            const QStringList succeeded = cancelSuccessIds(reply.reply);
            const QStringList targets = target.ids();
            const auto named = std::find_if(targets.cbegin(), targets.cend(),
                                            [&succeeded](const QString &id) { return succeeded.contains(id); });
            if (named != targets.cend())
                co_return target.success(*named, reply.reply, i18n(QStringLiteral("operation_success")));
            const QVariantList errors = cancelErrors(reply.reply);
            if (!errors.isEmpty()) {
                result = cancelResult(false, cancelErrorMessage(errors.first().toMap()), reply.reply);
            } else if (!succeeded.isEmpty()) {
                co_return cancelResult(false, i18n(QStringLiteral("htx_cancel_response_miss_target_order")),
                                       reply.reply);
            } else {
                // Accepted, yet naming neither the order nor an error: only an
                // order HTX reports cancelled (or, for trigger and TP/SL
                // orders, one no longer open) counts as cancelled.
                auto checking = isCancelled(account, row);
                if (!co_await std::move(checking))
                    co_return cancelResult(false, i18n(QStringLiteral("htx_cancel_response_miss_target_order")),
                                           reply.reply);
                co_return target.success(QString(), reply.reply, i18n(QStringLiteral("operation_success")));
            }
        }
        if (!isOrderGoneFailure(result))
            co_return result;
    }

    // Every path says HTX does not know the order: cancelled when it is no longer open.
    auto checking = isStillOpen(account, row);
    if (co_await std::move(checking))
        co_return result;
    co_return target.success(QString(), result.value(QStringLiteral("raw")).toMap(),
                             i18n(QStringLiteral("order_no_longer_exists_treat_cancel_success")));
}

QCoro::Task<QVariantMap> HtxFuturesAdapter::settleUnknownCancel(OrderAccount account, QVariantMap row,
                                                                QString requestId, QString reason)
{
    // The cancel left and may have been applied: HTX's record settles it. HTX
    // cancels asynchronously, so an order still shown open may yet go: only
    // a cancelled record settles the cancel; otherwise the lists do.
    auto checking = isCancelled(account, row);
    if (co_await std::move(checking)) {
        QVariantMap result = CancelTarget(row).success(QString(), {}, i18n(QStringLiteral("operation_success")));
        result.insert(QStringLiteral("requestId"), requestId);
        result.insert(QStringLiteral("outcomeReconciled"), true);
        co_return result;
    }
    co_return CancelSettlement::unknown(requestId, reason);
}

QCoro::Task<bool> HtxFuturesAdapter::isCancelled(OrderAccount account, QVariantMap row)
{
    const CancelTarget target(row);
    if (target.algo || target.orderId.isEmpty()) {
        auto checking = isStillOpen(std::move(account), std::move(row));
        co_return !co_await std::move(checking);
    }
    const QVariantMap query{{QStringLiteral("contract_code"), target.contractCode},
                            {QStringLiteral("order_id"), target.orderId}};
    auto lookup = postSigned(account, restPath(target.usdt, QStringLiteral("order_info")), query);
    const HtxPostReply state = co_await std::move(lookup);
    const QVariantMap record = state.reply.value(QStringLiteral("data")).toList().value(0).toMap();
    const int status = RowReaders::text(record.value(QStringLiteral("status"))).toInt();
    // 5 partly filled then cancelled, 7 cancelled.
    co_return state.kind == HtxPostReply::Kind::answered && (status == 5 || status == 7);
}

QCoro::Task<bool> HtxFuturesAdapter::isStillOpen(OrderAccount account, QVariantMap row)
{
    const CancelTarget target(row);
    if (!target.usdt) {
        auto listing = isListedCoinMarginedOrder(std::move(account), target.contractCode, target.ids());
        co_return co_await std::move(listing);
    }
    const QString symbol = RowReaders::normalizeSymbolPair(row.value(QStringLiteral("symbol")));
    try {
        auto fetching = HtxService::to().fetchFuturesOpenOrders(account.credentials());
        const QList<QVariantMap> open = co_await std::move(fetching);
        for (const QVariantMap &listed : open) {
            const QString listedSymbol = RowReaders::rowSymbolPair(listed);
            if (!symbol.isEmpty() && !listedSymbol.isEmpty() && listedSymbol != symbol)
                continue;
            for (const char *key : {"orderId", "clientOrderId", "algoId", "clientAlgoId"}) {
                const QString id = RowReaders::trimmed(listed.value(QLatin1String(key)));
                if (!id.isEmpty() && target.ids().contains(id))
                    co_return true;
            }
        }
        co_return false;
    } catch (...) {
        debugPrint(QStringLiteral("[HTX][cancel][verify-open-orders] ")
                   + UnhandledErrors::describe(std::current_exception()));
    }
    co_return true;
}

QCoro::Task<bool> HtxFuturesAdapter::isListedCoinMarginedOrder(OrderAccount account, QString contractCode,
                                                               QStringList ids)
{
    // The account's lists hold USDT-margined orders only: the contract's own
    // open, trigger and TP/SL lists are read, and one that cannot be read
    // leaves the order counted as open.
    const QVariantMap query{{QStringLiteral("contract_code"), contractCode}};
    // Named: a braced list's array would not outlive the co_await below (clang).
    const std::array listNames{QStringLiteral("openorders"), QStringLiteral("trigger_openorders"),
                               QStringLiteral("tpsl_openorders")};
    for (const QString &name : listNames) {
        auto fetching = postSigned(account, restPath(false, name), query);
        const HtxPostReply listed = co_await std::move(fetching);
        if (listed.kind != HtxPostReply::Kind::answered || !HtxService::isHtxOkResponse(listed.reply))
            co_return true;
        const QVariantList rows = HtxService::extractHtxList(listed.reply,
                                                             {QStringLiteral("orders"),
                                                              QStringLiteral("trigger_orders"),
                                                              QStringLiteral("tpsl_orders"), QStringLiteral("list"),
                                                              QStringLiteral("data"), QStringLiteral("rows")});
        for (const QVariant &row : rows)
            for (const char *key : {"order_id_str", "order_id", "client_order_id"})
                if (ids.contains(RowReaders::trimmed(row.toMap().value(QLatin1String(key)))))
                    co_return true;
    }
    co_return false;
}
