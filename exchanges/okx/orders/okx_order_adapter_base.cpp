#include "exchanges/okx/orders/okx_order_adapter_base.h"

#include "core/exchange_kit/cancel_settlement.h"
#include "core/exchange_kit/compact_json.h"
#include "core/exchange_kit/row_readers.h"
#include "core/exchange_kit/unconfirmed_request.h"
#include "core/i18n/translation.h"
#include "core/net/http_service_error.h"
#include "core/orders/contract/change_settlement.h"
#include "core/storage/config_service.h"
#include "exchanges/okx/okx_service.h"
#include "exchanges/okx/orders/okx_order_format.h"
#include "framework/app_error.h"
#include "framework/clock.h"
#include "framework/debug_printer.h"
#include "framework/random_source.h"

#include <QJsonDocument>

using namespace OkxOrderFormat;

namespace {

QVariantMap replyMapOf(const HttpServiceResponse<QJsonValue> &response)
{
    return response.data && response.data->isObject() ? response.data->toObject().toVariantMap() : QVariantMap();
}

QVariantMap jsonMapOf(const QString &body)
{
    return QJsonDocument::fromJson(body.toUtf8()).object().toVariantMap();
}

QVariantMap cancelReply(bool success, const QString &message, const QVariantMap &raw = {})
{
    return {{QStringLiteral("success"), success}, {QStringLiteral("message"), message}, {QStringLiteral("raw"), raw}};
}

// A cancel OKX's record of the order settles: "canceled" is a success,
// "filled" a failure saying so; any other state settles nothing.
std::optional<QVariantMap> cancelSettledBy(const QVariantMap &record)
{
    const QString state = RowReaders::trimmed(record.value(QStringLiteral("state"))).toLower();
    if (state == QLatin1String("canceled") || state == QLatin1String("mmp_canceled"))
        return cancelReply(true, QString(), record);
    if (state == QLatin1String("filled"))
        return cancelReply(false, i18n(QStringLiteral("okx_cancel_order_already_filled")), record);
    return std::nullopt;
}

} // namespace

OrderResult OkxOrderAdapterBase::outcomeUnknownResult(const QString &requestId, const OrderRequest &request,
                                                      const Placement &placement, const QString &reason) const
{
    const QVariantMap raw{
        {QStringLiteral("requestId"), requestId},
        {QStringLiteral("clientOrderId"), request.clientOrderId().value_or(QString()).trimmed()},
        {QStringLiteral("okxClientId"), placement.clientId},
        {QStringLiteral("symbol"), placement.instId},
        {QStringLiteral("reason"), reason},
    };
    return OrderResult::fail(i18n(QStringLiteral("order_outcome_unknown_may_have_been_placed"),
                                  {{QStringLiteral("platform"), platform()}}),
                             platform(), OrderResult::outcomeUnknownCode(), raw);
}

bool OkxOrderAdapterBase::isAlgoPath(const Placement &placement) const
{
    return placement.path.endsWith(QLatin1String("order-algo"));
}

QString OkxOrderAdapterBase::newRequestId()
{
    return QStringLiteral("OKX-%1-%2").arg(Clock::current().nowMs()).arg(RandomSource::current().next64() & 0xFFFFF);
}

QCoro::Task<OkxRestPost> OkxOrderAdapterBase::postSigned(OrderAccount account, QString path, QByteArray body)
{
    OkxRestPost post;
    OkxService *okx = ServiceLocator::instance().find<OkxService>();
    if (!okx) {
        post.reason = i18n(QStringLiteral("unknown_error"));
        co_return post;
    }
    try {
        const auto response = co_await okx->signedPost(account.credentials(), path, body);
        post.status = response.statusCode; // 0: never connected, nothing was sent
        post.reply = replyMapOf(response);
    } catch (const HttpServiceError &error) {
        post.status = error.statusCode();
        if (error.isOutcomeUnknown()) {
            post.outcomeUnknown = true;
            post.reason = QStringLiteral("connection-lost");
        } else if (error.statusCode() >= 500) {
            post.outcomeUnknown = true;
            post.reason = QStringLiteral("server-error");
        } else {
            post.reply = jsonMapOf(error.body());
            post.reason = error.message();
        }
    } catch (...) {
        post.reason = UnhandledErrors::describe(std::current_exception());
    }
    co_return post;
}

std::optional<QVariantMap> OkxOrderAdapterBase::catalogRow(const QString &instId) const
{
    const ConfigService *config = ServiceLocator::instance().find<ConfigService>();
    if (!config)
        return std::nullopt;
    for (const QString &candidate : ConfigService::buildSymbolLookupCandidates(instId))
        if (const auto found = config->findSymbolCatalogItem(m_swap, platform(), candidate))
            return found;
    debugPrint(QStringLiteral("[OKX] 内存目录未找到精度配置: ") + instId);
    return std::nullopt;
}

QCoro::Task<OrderResult> OkxOrderAdapterBase::placeByRest(OrderAccount account, OrderRequest request, QString requestId,
                                                          bool algo, QString clientId,
                                                          std::function<QByteArray()> buildArgs)
{
    Placement placement{algo ? QStringLiteral("/api/v5/trade/order-algo") : QStringLiteral("/api/v5/trade/order"),
                        QByteArray(), request.symbol(), clientId};
    try {
        placement.body = buildArgs();
    } catch (...) {
        co_return OrderResult::fail(UnhandledErrors::describe(std::current_exception()), platform(), requestId);
    }
    const QString &path = placement.path;
    const QByteArray &body = placement.body;
    debugPrint(QStringLiteral("[OKX][REST][%1][send] requestId=%2 ").arg(path.section(QLatin1Char('/'), -1), requestId)
               + QString::fromUtf8(body));
    const OkxRestPost post = co_await postSigned(account, path, body);
    const QVariantMap &reply = post.reply;
    const QString unknownReason = post.outcomeUnknown ? post.reason : QString();
    if (post.status == 0 && !post.outcomeUnknown) {
        // Nothing was sent (never connected), or the post could not be made.
        co_return OrderResult::fail(post.reason.isEmpty() ? i18n(QStringLiteral("okx_order_not_sent_network"))
                                                          : post.reason,
                                    platform(), requestId);
    }
    if (!post.outcomeUnknown && reply.isEmpty())
        co_return OrderResult::fail(i18n(QStringLiteral("okx_order_request_failed_http"),
                                         {{QStringLiteral("statusCode"), QString::number(post.status)}}),
                                    platform(), requestId);
    if (!unknownReason.isEmpty())
        co_return co_await reconcileUnknownOutcome(account, request, requestId, placement, unknownReason);
    debugPrint(QStringLiteral("[OKX][REST][resp] requestId=%1 code=%2")
                   .arg(requestId, RowReaders::text(reply.value(QStringLiteral("code")))));
    if (const std::optional<QString> failure = replyFailure(reply)) {
        onRefused(account, *failure);
        co_return OrderResult::fail(*failure, platform(), requestId, reply);
    }
    onPlaced(account, request, reply, algo);
    co_return OrderResult::ok(platform(), reply, requestId);
}

QCoro::Task<std::optional<QString>> OkxOrderAdapterBase::warmupConnection(OrderAccount account, OrderMarketType market)
{
    const std::shared_ptr<OkxTradeSocket> socket = m_tradeSocket;
    co_return co_await socket->warmup(std::move(account), market);
}

QCoro::Task<OrderResult> OkxOrderAdapterBase::reconcileByClientId(OrderAccount account, OrderRequest request,
                                                                  QString requestId, bool algo, QString clientId,
                                                                  QString reason)
{
    Placement placement{algo ? QStringLiteral("/api/v5/trade/order-algo") : QStringLiteral("/api/v5/trade/order"),
                        QByteArray(), request.symbol(), clientId};
    co_return co_await reconcileUnknownOutcome(std::move(account), std::move(request), std::move(requestId),
                                               std::move(placement), std::move(reason));
}

QCoro::Task<OrderResult> OkxOrderAdapterBase::reconcileUnknownOutcome(OrderAccount account, OrderRequest request,
                                                                      QString requestId, Placement placement,
                                                                      QString reason)
{
    const bool stop = isAlgoPath(placement);
    const QString &clientId = placement.clientId;
    debugPrint(QStringLiteral("[OKX][outcome-unknown] requestId=%1 clOrdId=%2 reason=%3 action=query-by-client-id")
                   .arg(requestId, clientId, reason));
    QVariantMap found;
    if (OkxService *okx = ServiceLocator::instance().find<OkxService>()) {
        try {
            const OkxQuery query = stop ? OkxQuery{{QStringLiteral("algoClOrdId"), clientId}}
                                        : OkxQuery{{QStringLiteral("instId"), placement.instId},
                                                   {QStringLiteral("clOrdId"), clientId}};
            const auto response = co_await okx->signedGet(account.credentials(),
                                                          stop ? QStringLiteral("/api/v5/trade/order-algo")
                                                               : QStringLiteral("/api/v5/trade/order"),
                                                          query);
            if (OkxService::isOkEnvelope(response))
                found = firstItem(replyMapOf(response));
        } catch (...) {
            found.clear();
        }
    }
    if (!RowReaders::isBlank(RowReaders::firstPresent(found, {QStringLiteral("ordId"), QStringLiteral("algoId")}))) {
        debugPrint(QStringLiteral("[OKX][outcome-unknown][found] requestId=%1 clOrdId=%2").arg(requestId, clientId));
        found.insert(QStringLiteral("outcomeReconciled"), true);
        found.insert(QStringLiteral("requestId"), requestId);
        found.insert(QStringLiteral("clientOrderId"), request.clientOrderId().value_or(clientId));
        co_return OrderResult::ok(platform(), found, requestId);
    }
    co_return outcomeUnknownResult(requestId, request, placement, reason);
}

QCoro::Task<QVariantMap> OkxOrderAdapterBase::lookupOrder(OrderAccount account, QString instId, QString ordId,
                                                          QString clOrdId)
{
    OkxService *okx = ServiceLocator::instance().find<OkxService>();
    if (!okx)
        co_return QVariantMap();
    OkxQuery query{{QStringLiteral("instId"), instId}};
    query.append(ordId.isEmpty() ? std::pair{QStringLiteral("clOrdId"), clOrdId}
                                 : std::pair{QStringLiteral("ordId"), ordId});
    try {
        const auto response = co_await okx->signedGet(account.credentials(), QStringLiteral("/api/v5/trade/order"),
                                                      query);
        if (OkxService::isOkEnvelope(response))
            co_return firstItem(replyMapOf(response));
    } catch (...) {
    }
    co_return QVariantMap();
}

QCoro::Task<QVariantMap> OkxOrderAdapterBase::settleUnknownCancel(OrderAccount account, QString instId, QString ordId,
                                                                  QString clOrdId, QString reason)
{
    const QVariantMap record = co_await lookupOrder(account, instId, ordId, clOrdId);
    const QString state = RowReaders::trimmed(record.value(QStringLiteral("state"))).toLower();
    debugPrint(QStringLiteral("[OKX][cancel][outcome-unknown] instId=%1 reason=%2 state=%3")
                   .arg(instId, reason, state.isEmpty() ? QStringLiteral("?") : state));
    CancelSettlement::Read read;
    if (!record.isEmpty())
        read.order = record;
    read.state = state;
    read.cancelled = state == QLatin1String("canceled") || state == QLatin1String("mmp_canceled");
    co_return CancelSettlement::fromRead(read, QString(), reason);
}

QCoro::Task<OrderResult> OkxOrderAdapterBase::settleUnknownChange(OrderAccount account, QString instId, QString ordId,
                                                                  QString clOrdId, double newPrice, QString requestId,
                                                                  QString reason)
{
    const QVariantMap record = co_await lookupOrder(account, instId, ordId, clOrdId);
    ChangeSettlement::Read read;
    if (!record.isEmpty()) {
        read.order = record;
        read.state = RowReaders::trimmed(record.value(QStringLiteral("state"))).toLower();
        read.open = read.state == QLatin1String("live") || read.state == QLatin1String("partially_filled");
        read.price = RowReaders::number(record.value(QStringLiteral("px")));
    }
    debugPrint(QStringLiteral("[OKX][amend][outcome-unknown] instId=%1 reason=%2 state=%3")
                   .arg(instId, reason, read.state.isEmpty() ? QStringLiteral("?") : read.state));
    co_return ChangeSettlement::fromRead(platform(), read, newPrice, requestId, reason);
}

QCoro::Task<QVariantMap> OkxOrderAdapterBase::cancelOrderByContext(OrderAccount account, QVariantMap row,
                                                                   TradePlatformService &service)
{
    auto *okx = dynamic_cast<OkxService *>(&service);
    if (!okx)
        okx = ServiceLocator::instance().find<OkxService>();
    if (!okx)
        co_return cancelReply(false, i18n(QStringLiteral("unknown_error")));
    const QString instId =
        resolveInstId(RowReaders::firstNonEmptyText(row, {QStringLiteral("instId"), QStringLiteral("symbol")}), m_swap);
    const QString algoId = RowReaders::firstNonEmptyText(row, {QStringLiteral("algoId")}).trimmed();
    const bool algo = !algoId.isEmpty() || RowReaders::isTruthy(row.value(QStringLiteral("isAlgo")));
    const QString ordId =
        RowReaders::firstNonEmptyText(row, {QStringLiteral("ordId"), QStringLiteral("orderId")}).trimmed();
    const QString clOrdId = normalizeClientOrderId(
        RowReaders::firstNonEmptyText(row, {QStringLiteral("clOrdId"), QStringLiteral("clientOrderId")}));

    QByteArray body;
    QString path;
    if (algo) {
        const QString id = algoId.isEmpty() ? ordId : algoId;
        if (id.isEmpty())
            co_return cancelReply(false, i18n(QStringLiteral("okx_cancel_missing_algo_id")));
        path = QStringLiteral("/api/v5/trade/cancel-algos");
        body = CompactJson::orderedUtf8(QVariantList{
            OrderedJsonObject{{QStringLiteral("instId"), instId}, {QStringLiteral("algoId"), id}}.toVariant()});
    } else {
        if (ordId.isEmpty() && clOrdId.isEmpty())
            co_return cancelReply(false, i18n(QStringLiteral("okx_cancel_missing_order_id")));
        OrderedJsonObject args{{QStringLiteral("instId"), instId}};
        args.add(ordId.isEmpty() ? QStringLiteral("clOrdId") : QStringLiteral("ordId"),
                 ordId.isEmpty() ? clOrdId : ordId);
        path = QStringLiteral("/api/v5/trade/cancel-order");
        body = CompactJson::orderedUtf8(args);
        // Swap cancels take the trade socket when it is already logged in; the
        // spot socket is opened and logged in for the cancel.
        const QString key = m_swap ? OkxTradeSocket::preferredKey(account.accountKey)
                                   : m_tradeSocket->connectionKey(account, OrderMarketType::spot);
        if (!m_swap || m_tradeSocket->isReady(key)) {
            // The trade socket first; REST when the frame never left.
            const std::shared_ptr<OkxTradeSocket> socket = m_tradeSocket;
            const OkxTradeOperation operation = co_await socket->send(key, QStringLiteral("cancel-order"),
                                                                      {args.toVariant()}, newRequestId(), {},
                                                                      m_swap ? std::nullopt
                                                                             : std::optional<OrderAccount>(account));
            if (operation.success())
                co_return cancelReply(true, QString(), operation.exchange.replyMap());
            if (operation.exchange.frameLeft()) {
                // Refused or unanswered: OKX's own record decides. Only an order
                // it still lists as open is cancelled again, over REST: that
                // follows a read, not a guess.
                const QVariantMap record = co_await lookupOrder(account, instId, ordId, clOrdId);
                if (const std::optional<QVariantMap> settled = cancelSettledBy(record))
                    co_return *settled;
                const QString state = RowReaders::trimmed(record.value(QStringLiteral("state"))).toLower();
                if (state != QLatin1String("live") && state != QLatin1String("partially_filled")) {
                    if (!operation.exchange.answerMissing())
                        co_return cancelReply(false, operation.result.value(QStringLiteral("message")).toString(),
                                              operation.exchange.replyMap());
                    // Nothing read settles it: "cancel sent, confirming…".
                    QVariantMap unknown = CancelSettlement::unknown(QString(),
                                                                    operation.exchange.outcome
                                                                            == OrderWsExchange::Outcome::timedOut
                                                                        ? QStringLiteral("timeout")
                                                                        : QStringLiteral("connection-lost"));
                    unknown.insert(QStringLiteral("code"), OrderResult::outcomeUnknownCode());
                    co_return unknown;
                }
            }
        }
    }
    QVariantMap reply;
    std::optional<QString> unconfirmed;
    try {
        const auto response = co_await okx->signedPost(account.credentials(), path, body);
        reply = replyMapOf(response);
        if (response.statusCode == 0)
            co_return cancelReply(false, i18n(QStringLiteral("okx_cancel_not_sent_network")));
    } catch (const HttpServiceError &error) {
        unconfirmed = UnconfirmedRequest::reasonOf(std::current_exception());
        reply = jsonMapOf(error.body());
    } catch (...) {
    }
    if (unconfirmed) {
        // The cancel may have acted: read once, never sent again.
        if (algo)
            co_return CancelSettlement::unknown(QString(), *unconfirmed);
        auto settling = settleUnknownCancel(account, instId, ordId, clOrdId, *unconfirmed);
        co_return co_await std::move(settling);
    }
    const std::optional<QString> failure = replyFailure(reply);
    if (!failure)
        co_return cancelReply(true, QString(), reply);
    if (!algo) {
        // The cancel was refused or its answer lost: only OKX's own record says
        // whether the order is gone because it was cancelled or because it filled.
        const QVariantMap record = co_await lookupOrder(account, instId, ordId, clOrdId);
        if (const std::optional<QVariantMap> settled = cancelSettledBy(record))
            co_return *settled;
    }
    co_return cancelReply(false, reply.isEmpty() ? i18n(QStringLiteral("unknown_error")) : *failure, reply);
}
