#include "common/services/htx/order/futures_adapter.h"

#include "common/framework/app_error.h"
#include "common/framework/clock.h"
#include "common/framework/debug_printer.h"
#include "common/framework/service_locator.h"
#include "common/i18n/translation.h"
#include "common/services/config_service.h"
#include "common/services/htx_service.h"
#include "common/services/http_service_error.h"
#include "common/services/order_config_service.h"
#include "common/utils/general_utils.h"
#include "common/utils/row_readers.h"
#include "common/values/trade_platform.h"

#include <QJsonValue>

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

QString futuresBase()
{
    return TradePlatform::getPlatformValue(QStringLiteral("futures_usdt_http"), HtxService::platformName());
}

QCoro::Task<HtxPostReply> postSigned(OrderAccount account, QString path, QVariantMap body)
{
    using Kind = HtxPostReply::Kind;
    HtxPostReply outcome;
    std::exception_ptr failure;
    try {
        auto posting = HtxService::to().signedPost(account.apiKey, account.apiSecret, futuresBase(), body, path);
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
        if (error.isOutcomeUnknown() || (error.kind() == HttpServiceError::Kind::badResponse && error.statusCode() >= 500))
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
    return RowReaders::firstNonEmptyText(record, {QStringLiteral("order_id_str"), QStringLiteral("order_id")});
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

} // namespace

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
    return QString::number(Clock::current().nowMs());
}

QString HtxFuturesAdapter::cancelPathOf(const QVariantMap &row)
{
    const QString prefix = QStringLiteral("/linear-swap-api/v1");
    if (HtxService::isHtxTpSlOpenOrderRow(row))
        return prefix + QStringLiteral("/swap_cross_tpsl_cancel");
    if (RowReaders::flag(row, QStringLiteral("isAlgo")) || RowReaders::flag(row, QStringLiteral("isPlan")))
        return prefix + QStringLiteral("/swap_cross_trigger_cancel");
    return prefix + QStringLiteral("/swap_cross_cancel");
}

std::optional<ContractMeta> HtxFuturesAdapter::contractMeta(const QString &contractCode)
{
    const QString key = QStringLiteral("USDT::") + contractCode;
    if (const auto cached = m_contractMeta.constFind(key); cached != m_contractMeta.cend())
        return *cached;
    const ConfigService *config = ServiceLocator::instance().find<ConfigService>();
    if (!config)
        return std::nullopt;
    for (const QString &candidate : ConfigService::buildSymbolLookupCandidates(contractCode)) {
        const std::optional<ContractMeta> meta = contractMetaFromCatalogRow(
            config->findSymbolCatalogItem(true, HtxService::platformName(), candidate, QStringLiteral("USDT")));
        if (meta) {
            m_contractMeta.insert(key, *meta);
            return meta;
        }
    }
    return std::nullopt;
}

QCoro::Task<> HtxFuturesAdapter::preloadOrderContext(OrderAccount, std::optional<double>, OrderMarketType market,
                                                     QString symbol)
{
    if (market == OrderMarketType::futures)
        contractMeta(HtxService::resolveHtxContractCode(symbol.trimmed().toUpper(), true));
    co_return;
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
                                                                                 QString clientOrderId)
{
    const QVariantMap body{{QStringLiteral("contract_code"), contractCode},
                           {QStringLiteral("client_order_id"), clientOrderIdValue(clientOrderId)}};
    auto lookup = postSigned(account, QStringLiteral("/linear-swap-api/v1/swap_cross_order_info"), body);
    const HtxPostReply found = co_await std::move(lookup);
    if (found.kind != HtxPostReply::Kind::answered || !HtxService::isHtxOkResponse(found.reply)
        || orderIdOf(found.reply).isEmpty())
        co_return std::nullopt;
    co_return found.reply;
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
    const QString contractCode = HtxService::resolveHtxContractCode(request.symbol().trimmed().toUpper(), true);
    if (contractCode.isEmpty())
        co_return fail(i18n(QStringLiteral("htx_contract_code_resolve_failed")));

    const std::optional<ContractMeta> meta = contractMeta(contractCode);
    const VolumeCheck volume = checkOrderVolume(meta, request);
    if (!volume.valid)
        co_return fail(volume.message);
    if (volume.rounded)
        debugPrint(QStringLiteral("HTX 合约张数已按整数张数校验：raw=%1 -> volume=%2").arg(volume.rawVolume).arg(volume.volume));

    const QString clientOrderId = resolveClientOrderId(request);
    const OrderConfigService *orderConfig = ServiceLocator::instance().find<OrderConfigService>();
    const Body built = buildRestBody(request, contractCode, meta, volume.volume, clientOrderId,
                                     orderConfig ? orderConfig->lever() : 10);
    if (!built.error.isEmpty())
        co_return fail(built.error);

    // A TP/SL order carries no client id: HTX's TP/SL endpoint takes none.
    const bool tracked = built.body.contains(QStringLiteral("client_order_id"));
    auto posting = postSigned(account, orderPath(request), built.body);
    const HtxPostReply placed = co_await std::move(posting);

    if (placed.kind == HtxPostReply::Kind::unknown) {
        debugPrint(QStringLiteral("[HTX] futures order %1 unanswered (%2); looking it up by client id %3")
                       .arg(requestId, placed.text, clientOrderId));
        if (tracked) {
            auto lookup = findOrderByClientId(account, contractCode, clientOrderId);
            if (std::optional<QVariantMap> found = co_await std::move(lookup)) {
                found->insert(QStringLiteral("outcomeReconciled"), true);
                found->insert(QStringLiteral("requestId"), requestId);
                found->insert(QStringLiteral("clientOrderId"), clientOrderId);
                co_return OrderResult::ok(platform(), *found, orderIdOf(*found));
            }
        }
        co_return outcomeUnknown(requestId, tracked ? clientOrderId : QString(), request,
                                 placed.statusCode >= 500 ? QStringLiteral("rest-error") : QStringLiteral("rest-network"));
    }
    if (placed.kind == HtxPostReply::Kind::failed)
        co_return fail(placed.text, placed.reply.isEmpty() ? std::nullopt : std::optional(placed.reply));
    if (!HtxService::isHtxOkResponse(placed.reply))
        co_return fail(HtxService::resolveApiError(placed.reply), placed.reply);

    QVariantMap raw = placed.reply;
    raw.insert(QStringLiteral("clientOrderId"), tracked ? clientOrderId : QString());
    raw.insert(QStringLiteral("htxSubmittedVolume"), volume.volume);
    raw.insert(QStringLiteral("htxRawVolume"), volume.rawVolume);
    if (volume.promotedToMinVolume)
        raw.insert(QStringLiteral("htxPromotedToMinVolume"), true);
    if (meta) {
        raw.insert(QStringLiteral("normalizedQuantity"), static_cast<double>(volume.volume) * meta->contractSize);
        raw.insert(QStringLiteral("normalizedQuantityUnit"), QStringLiteral("base"));
    }
    const QString orderId = orderIdOf(placed.reply);
    co_return OrderResult::ok(platform(), raw, orderId.isEmpty() ? requestId : orderId);
}

QCoro::Task<QVariantMap> HtxFuturesAdapter::cancelOrderByContext(OrderAccount account, QVariantMap row,
                                                                 TradePlatformService &)
{
    const QString orderId = RowReaders::firstNonEmptyText(
        row, {QStringLiteral("orderId"), QStringLiteral("order_id"), QStringLiteral("algoId")});
    const QString clientOrderId = RowReaders::firstNonEmptyText(row, {QStringLiteral("clientOrderId"), QStringLiteral("client_order_id")});
    const QString contractCode = HtxService::resolveHtxContractCode(
        RowReaders::firstNonEmptyText(row, {QStringLiteral("contract_code"), QStringLiteral("symbol")}).toUpper(), true);
    if (account.apiKey.isEmpty() || account.apiSecret.isEmpty() || contractCode.isEmpty()
        || (orderId.isEmpty() && clientOrderId.isEmpty()))
        co_return cancelResult(false, i18n(QStringLiteral("htx_cancel_missing_api_credentials_symbol")));

    QVariantMap body{{QStringLiteral("contract_code"), contractCode}};
    if (!orderId.isEmpty())
        body.insert(QStringLiteral("order_id"), orderId);
    else
        body.insert(QStringLiteral("client_order_id"), clientOrderIdValue(clientOrderId));
    const QString path = cancelPathOf(row);
    auto posting = postSigned(account, path, body);
    const HtxPostReply reply = co_await std::move(posting);
    if (reply.kind != HtxPostReply::Kind::answered)
        co_return cancelResult(false, i18n(QStringLiteral("htx_cancel_request_exception"),
                                           {{QStringLiteral("error"), reply.text}}),
                               reply.reply);
    if (!HtxService::isHtxOkResponse(reply.reply))
        co_return cancelResult(false, HtxService::resolveApiError(reply.reply), reply.reply);

    const QVariantMap data = reply.reply.value(QStringLiteral("data")).toMap();
    const QStringList successes =
        RowReaders::text(data.value(QStringLiteral("successes"))).split(QLatin1Char(','), Qt::SkipEmptyParts);
    const QVariantList errors = data.value(QStringLiteral("errors")).toList();
    const QString target = orderId.isEmpty() ? clientOrderId : orderId;
    if (successes.contains(target))
        co_return cancelResult(true, i18n(QStringLiteral("operation_success")), reply.reply);
    for (const QVariant &entry : errors) {
        const QVariantMap error = entry.toMap();
        const QString code = RowReaders::text(error.value(QStringLiteral("err_code")));
        const QString message = RowReaders::text(error.value(QStringLiteral("err_msg")));
        co_return cancelResult(false,
                               i18n(QStringLiteral("htx_cancel_failed_with_message_code"),
                                    {{QStringLiteral("message"), message}, {QStringLiteral("code"), code}}),
                               reply.reply);
    }
    if (!successes.isEmpty())
        co_return cancelResult(false, i18n(QStringLiteral("htx_cancel_response_miss_target_order")), reply.reply);

    // Accepted, yet neither list names the order: only an order HTX reports
    // cancelled counts as cancelled.
    if (path.endsWith(QLatin1String("/swap_cross_cancel")) && !orderId.isEmpty()) {
        const QVariantMap query{{QStringLiteral("contract_code"), contractCode}, {QStringLiteral("order_id"), orderId}};
        auto lookup = postSigned(account, QStringLiteral("/linear-swap-api/v1/swap_cross_order_info"), query);
        const HtxPostReply state = co_await std::move(lookup);
        const QVariant stateData = state.reply.value(QStringLiteral("data"));
        const QVariantMap record = stateData.toList().value(0).toMap();
        const int status = RowReaders::text(record.value(QStringLiteral("status"))).toInt();
        // 5 partly filled then cancelled, 7 cancelled.
        if (state.kind == HtxPostReply::Kind::answered && (status == 5 || status == 7))
            co_return cancelResult(true, i18n(QStringLiteral("operation_success")), reply.reply);
    }
    co_return cancelResult(false, i18n(QStringLiteral("htx_cancel_response_miss_target_order")), reply.reply);
}
