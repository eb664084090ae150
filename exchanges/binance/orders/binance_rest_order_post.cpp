#include "exchanges/binance/orders/binance_rest_order_post.h"

#include "core/exchange_kit/request_pause.h"
#include "core/exchange_kit/row_readers.h"
#include "core/format/general_utils.h"
#include "core/net/http_service.h"
#include "exchanges/binance/orders/binance_futures_adapter.h"
#include "exchanges/binance/signing/binance_signing.h"
#include "framework/app_error.h"

bool BinanceRestOrderReply::accepted() const
{
    return kind == Kind::answered && statusCode >= 200 && statusCode <= 299
           && BinanceFuturesAdapter::isRestSubmitSuccess(reply);
}

namespace BinanceRestOrderPost {

QMap<QString, QString> restParams(const QVariantMap &params)
{
    QMap<QString, QString> texts;
    for (auto it = params.cbegin(); it != params.cend(); ++it)
        if (!RowReaders::isMissing(it.value()) && it.key() != QLatin1String("apiKey"))
            texts.insert(it.key(), BinanceSigning::wsValueText(it.value()));
    return texts;
}

QCoro::Task<BinanceRestOrderReply> post(QString url, OrderAccount account, QMap<QString, QString> params)
{
    using Kind = BinanceRestOrderReply::Kind;
    const QString query = BinanceSigning::sortedQuery(params);
    const QString signature = BinanceSigning::sign(query, account.apiSecret);
    const QString signedQuery = query.trimmed().isEmpty() ? QStringLiteral("signature=") + signature
                                                          : query + QStringLiteral("&signature=") + signature;
    BinanceRestOrderReply outcome;
    if (const std::optional<QString> paused = RequestPause::refusal(QStringLiteral("Binance"))) {
        outcome.kind = Kind::refused; // nothing leaves while Binance asks for a pause
        outcome.text = *paused;
        co_return outcome;
    }
    std::exception_ptr failure;
    try {
        auto posting = HttpService::to().post(url, BinanceSigning::signedRequestOptions(account.apiKey, signedQuery));
        const HttpServiceResponse<QJsonValue> response = co_await std::move(posting);
        outcome.statusCode = response.statusCode;
        if (response.statusCode == 0) {
            // The request may have reached Binance before the network failed.
            outcome.reason = QStringLiteral("rest-network");
            co_return outcome;
        }
        outcome.kind = Kind::answered;
        outcome.data = response.data ? response.data->toVariant() : QVariant();
        outcome.reply = outcome.data.typeId() == QMetaType::QVariantMap ? outcome.data.toMap() : QVariantMap();
        co_return outcome;
    } catch (...) {
        failure = std::current_exception();
    }
    try {
        std::rethrow_exception(failure);
    } catch (const HttpServiceError &error) {
        if (error.kind() == HttpServiceError::Kind::badResponse && error.statusCode() < 500) {
            outcome.statusCode = error.statusCode();
            // 429 and 418 refuse the request unprocessed and ask for a pause.
            if (const std::optional<QString> paused = RequestPause::record(QStringLiteral("Binance"),
                                                                           error.statusCode(), error.headers())) {
                outcome.kind = Kind::refused;
                outcome.text = *paused;
                co_return outcome;
            }
            const QVariant body = GeneralUtils::decodeErrorBody(error.body());
            if (body.typeId() == QMetaType::QVariantMap) {
                outcome.kind = Kind::answered;
                outcome.data = body;
                outcome.reply = body.toMap();
            } else {
                outcome.kind = Kind::refused;
                const QString text = RowReaders::text(body).trimmed();
                outcome.text = text.isEmpty() ? error.message() : text;
            }
            co_return outcome;
        }
    } catch (...) {
    }
    // A 5xx, a cut connection or any other failure after the request was handed over.
    outcome.reason = QStringLiteral("rest-error");
    outcome.text = UnhandledErrors::describe(failure);
    co_return outcome;
}

std::optional<OrderResult> reconciledOrder(QVariantMap found, const QStringList &idKeys, const QString &platform,
                                           const QString &requestId, const QString &clientId)
{
    const QString code = RowReaders::trimmed(found.value(QStringLiteral("code")));
    const bool placed = (code.isEmpty() || code == QLatin1String("0"))
                        && !RowReaders::isBlank(RowReaders::firstPresent(found, idKeys));
    if (!placed)
        return std::nullopt;
    found.insert(QStringLiteral("outcomeReconciled"), true);
    found.insert(QStringLiteral("requestId"), requestId);
    found.insert(QStringLiteral("clientOrderId"), clientId);
    return OrderResult::ok(platform, found, requestId);
}

} // namespace BinanceRestOrderPost
