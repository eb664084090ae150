#include "exchanges/binance/binance_service.h"

#include "core/exchange_kit/exchange_error_text.h"
#include "core/exchange_kit/request_pause.h"
#include "core/exchange_kit/row_readers.h"
#include "core/exchange_kit/unconfirmed_request.h"
#include "core/format/general_utils.h"
#include "core/i18n/translation.h"
#include "core/net/http_service.h"
#include "core/net/trade_platform.h"
#include "core/net/web_socket_service.h"
#include "core/orders/service/order_ws_adapter_base.h"
#include "exchanges/binance/signing/binance_signing.h"
#include "exchanges/binance/signing/binance_time_sync.h"
#include "framework/app_error.h"
#include "framework/async.h"
#include "framework/clock_driven_timer.h"
#include "framework/debug_printer.h"

#include <QJsonDocument>

namespace {

struct SignedCallLog {
    const char *retryPrefix;
    const char *errorPrefix;
    bool errorNamesPath;
};

// The reply an HTTP error status carried: its status and decoded body.
struct ErrorReply {
    int status = 0;
    QVariant body;
};

std::optional<ErrorReply> errorReplyOf(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const HttpServiceError &httpError) {
        if (httpError.kind() != HttpServiceError::Kind::badResponse)
            return std::nullopt;
        return ErrorReply{httpError.statusCode(), GeneralUtils::decodeErrorBody(httpError.body())};
    } catch (...) {
        return std::nullopt;
    }
}

QString bodyText(const QVariant &body)
{
    if (body.typeId() == QMetaType::QVariantMap || body.typeId() == QMetaType::QVariantList)
        return QString::fromUtf8(QJsonDocument::fromVariant(body).toJson(QJsonDocument::Compact));
    return RowReaders::text(body);
}

} // namespace

BinanceService::BinanceService() = default;

BinanceService::~BinanceService() = default;

void BinanceService::onClose()
{
    // The login's keep-alive and subscription end with the service; its
    // socket stays until the socket service closes it.
    if (m_futuresKeepAlive)
        m_futuresKeepAlive->cancel();
    m_futuresUserSubscription = {};
    // The ticker sockets end with the service; candle and user sockets are
    // closed by their owners.
    if (WebSocketService *sockets = ServiceLocator::instance().find<WebSocketService>()) {
        runDetached(sockets->close(QLatin1String(kSpotTickerSocket)));
        runDetached(sockets->close(QLatin1String(kFuturesTickerSocket)));
    }
}

QString BinanceService::buildSortedQuery(const QMap<QString, QString> &params)
{
    return BinanceSigning::sortedQuery(params);
}

QString BinanceService::signQuery(const QString &query, const SecretText &secret)
{
    return BinanceSigning::sign(query, secret);
}

QCoro::Task<QVariantMap> BinanceService::signedGetMap(SecretText apiKey, SecretText apiSecret, QString baseKey,
                                                      QString path, QMap<QString, QString> query)
{
    auto call = sendSigned(SignedMethod::getMap, apiKey, apiSecret, baseKey, path, query, false);
    const SignedReply reply = co_await std::move(call);
    co_return reply.data.typeId() == QMetaType::QVariantMap ? reply.data.toMap() : QVariantMap();
}

QCoro::Task<QVariantList> BinanceService::signedGetList(SecretText apiKey, SecretText apiSecret, QString baseKey,
                                                        QString path, BinanceSignedListOptions options)
{
    auto call = sendSigned(SignedMethod::getList, apiKey, apiSecret, baseKey, path, options.query,
                           options.suppress400Log);
    const SignedReply reply = co_await std::move(call);
    if (reply.failed)
        co_return QVariantList();
    co_return reply.data.typeId() == QMetaType::QVariantList ? reply.data.toList() : QVariantList();
}

QCoro::Task<QVariantList> BinanceService::signedGetListOrThrow(ApiCredentials credentials, QString baseKey,
                                                               QString path, BinanceSignedListOptions options)
{
    if (credentials.apiKey.isEmpty() || credentials.apiSecret.isEmpty())
        throw AppError(i18n(QStringLiteral("binance_api_request_failed")));
    auto call = sendSigned(SignedMethod::getList, credentials.apiKey, credentials.apiSecret, baseKey, path,
                           options.query, options.suppress400Log);
    const SignedReply reply = co_await std::move(call);
    if (reply.quiet400)
        co_return QVariantList();
    if (reply.failed || reply.data.typeId() != QMetaType::QVariantList)
        throw AppError(resolveApiError(reply.data));
    co_return reply.data.toList();
}

QCoro::Task<QVariantMap> BinanceService::signedDeleteMap(SecretText apiKey, SecretText apiSecret, QString baseKey,
                                                         QString path, QMap<QString, QString> params)
{
    auto call = sendSigned(SignedMethod::deleteMap, apiKey, apiSecret, baseKey, path, params, false);
    const SignedReply reply = co_await std::move(call);
    if (reply.unconfirmed)
        co_return QVariantMap{{QStringLiteral("outcomeUnknown"), true}, {QStringLiteral("reason"), *reply.unconfirmed}};
    co_return reply.data.typeId() == QMetaType::QVariantMap ? reply.data.toMap() : QVariantMap();
}

QCoro::Task<BinanceService::SignedReply> BinanceService::sendSigned(SignedMethod method, SecretText apiKey,
                                                                    SecretText apiSecret, QString baseKey, QString path,
                                                                    QMap<QString, QString> params, bool suppress400Log)
{
    if (apiKey.isEmpty() || apiSecret.isEmpty())
        co_return SignedReply{};
    static const SignedCallLog logs[] = {
        {"[Binance][signed-get-map][retry-sync-time]", "Binance signed GET map error(path=", true},
        {"[Binance][signed-get][retry-sync-time]", "Binance signed GET error(path=", true},
        {"[Binance][signed-delete][retry-sync-time]", "Binance signed DELETE error: ", false},
    };
    const SignedCallLog &log = logs[static_cast<int>(method)];
    // A missing base address is a configuration error and reaches the caller.
    const QString url = TradePlatform::getPlatformValue(baseKey, platformName()) + path;

    // Binance's own refusal shape, carrying the pause's text.
    const auto limited = [](const QString &text) {
        return SignedReply{QVariantMap{{QStringLiteral("code"), -1003}, {QStringLiteral("msg"), text}}, true, false};
    };
    for (int attempt = 0; attempt < 2; ++attempt) {
        // Nothing leaves while Binance asks for a pause.
        if (const std::optional<QString> paused = RequestPause::refusal(platformName()))
            co_return limited(*paused);
        std::exception_ptr failure;
        try {
            auto syncing = BinanceTimeSync::ensureSynchronized(baseKey, attempt > 0);
            co_await std::move(syncing);
            QMap<QString, QString> signedParams = params;
            signedParams.insert(QStringLiteral("timestamp"),
                                QString::number(BinanceTimeSync::currentTimestampMsCached(baseKey)));
            signedParams.insert(QStringLiteral("recvWindow"), QStringLiteral("60000"));
            const QString query = BinanceSigning::sortedQuery(signedParams);
            const HttpRequestOptions options =
                BinanceSigning::signedRequestOptions(apiKey, query + QStringLiteral("&signature=")
                                                                 + BinanceSigning::sign(query, apiSecret));
            HttpService &http = HttpService::to();
            auto request = method == SignedMethod::deleteMap ? http.del(url, options) : http.get(url, options);
            const HttpServiceResponse<QJsonValue> response = co_await std::move(request);
            co_return SignedReply{response.data ? response.data->toVariant() : QVariant(), false, false};
        } catch (...) {
            failure = std::current_exception();
        }

        // 429 and 418 refuse the request unprocessed and ask for a pause.
        if (const std::optional<QString> paused = RequestPause::recordError(platformName(), failure))
            co_return limited(*paused);
        const std::optional<ErrorReply> reply = errorReplyOf(failure);
        const bool hasBody = reply && !RowReaders::isMissing(reply->body);
        const QString shown = hasBody ? bodyText(reply->body) : UnhandledErrors::describe(failure);
        const bool timestampRejected = hasBody ? BinanceTimeSync::isTimestampError(reply->body)
                                               : BinanceTimeSync::isTimestampError(failure);
        if (attempt == 0 && timestampRejected) {
            if (hasBody)
                BinanceTimeSync::recordTimestampError(baseKey, reply->body);
            else
                BinanceTimeSync::recordTimestampError(baseKey, failure);
            debugPrint(QStringLiteral("%1 path=%2 baseKey=%3 error=%4")
                           .arg(QLatin1String(log.retryPrefix), path, baseKey, shown));
            continue;
        }
        if (method == SignedMethod::getList && suppress400Log && reply
            && (reply->status == 400
                || UnhandledErrors::describe(failure).toLower().contains(QLatin1String("status code of 400"))))
            co_return SignedReply{QVariant(), true, true};
        const QString errorText = UnhandledErrors::describe(failure);
        debugPrint(log.errorNamesPath
                       ? QStringLiteral("%1%2): %3\n").arg(QLatin1String(log.errorPrefix), path, errorText)
                       : QStringLiteral("%1%2\n").arg(QLatin1String(log.errorPrefix), errorText));
        co_return SignedReply{hasBody ? reply->body : QVariant(), true, false, UnconfirmedRequest::reasonOf(failure)};
    }
    co_return SignedReply{};
}

QString BinanceService::resolveApiError(const QVariant &reply)
{
    if (reply.typeId() == QMetaType::QVariantMap) {
        const QVariantMap map = reply.toMap();
        if (map.contains(QStringLiteral("code")) || map.contains(QStringLiteral("msg")))
            return exchangeErrorText(QStringLiteral("Binance"), RowReaders::trimmed(map.value(QStringLiteral("code"))),
                                     RowReaders::trimmed(map.value(QStringLiteral("msg"))));
    }
    return i18n(QStringLiteral("binance_api_request_failed"));
}

QVariant BinanceService::decodeWsPayload(const QVariant &frame)
{
    return OrderWsAdapterBase::decodeWsPayload(frame);
}

std::optional<QVariantMap> BinanceService::binanceUserEventPayload(const QVariant &frame)
{
    return OrderWsAdapterBase::eventPayload(frame);
}

std::optional<double> BinanceService::parseDouble(const QVariant &value)
{
    return RowReaders::number(value);
}

bool BinanceService::toBool(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Double:
        return value.toDouble() != 0.0;
    default:
        break;
    }
    const QString text = RowReaders::trimmed(value).toLower();
    return text == QLatin1String("true") || text == QLatin1String("1");
}
