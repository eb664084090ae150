#include "exchanges/bitget/orders/bitget_order_rest.h"

#include "core/exchange_kit/cancel_settlement.h"
#include "core/exchange_kit/compact_json.h"
#include "core/exchange_kit/row_readers.h"
#include "core/format/general_utils.h"
#include "core/i18n/translation.h"
#include "core/net/http_service_error.h"
#include "core/orders/contract/change_settlement.h"
#include "exchanges/bitget/bitget_service.h"
#include "framework/app_error.h"
#include "framework/clock.h"
#include "framework/debug_printer.h"
#include "framework/random_source.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace BitgetOrderRest {

namespace {

constexpr quint64 kRequestIdRandomRange = 1 << 20;

} // namespace

bool Outcome::accepted() const
{
    return kind == Kind::answered && statusCode >= 200 && statusCode <= 299 && BitGetService::isOkResponse(reply);
}

QString Outcome::code() const
{
    return kind == Kind::answered ? RowReaders::trimmed(reply.value(QStringLiteral("code"))) : QString();
}

QString Outcome::errorText() const
{
    return BitGetService::resolveApiError(reply);
}

QByteArray compactJson(const QVariantMap &body)
{
    return CompactJson::object(body);
}

QCoro::Task<Outcome> post(OrderAccount account, QString path, QVariantMap body)
{
    auto posting = post(std::move(account), std::move(path), compactJson(body));
    co_return co_await std::move(posting);
}

QCoro::Task<Outcome> post(OrderAccount account, QString path, QByteArray body)
{
    using Kind = Outcome::Kind;
    Outcome outcome;
    std::exception_ptr failure;
    try {
        auto posting = BitGetService::to().signedPost(account.credentials(), body, path);
        const BitGetService::Reply reply = co_await std::move(posting);
        outcome.statusCode = reply.statusCode;
        if (reply.statusCode == 0) {
            // Every try failed; conservatively the request may have arrived.
            outcome.reason = QStringLiteral("no-reply");
            co_return outcome;
        }
        outcome.kind = Kind::answered;
        outcome.reply = reply.isMap() ? reply.map() : QVariantMap{{QStringLiteral("msg"), reply.body}};
        co_return outcome;
    } catch (...) {
        failure = std::current_exception();
    }
    outcome.error = UnhandledErrors::describe(failure);
    try {
        std::rethrow_exception(failure);
    } catch (const HttpServiceError &error) {
        if (error.kind() == HttpServiceError::Kind::badResponse && error.statusCode() < 500) {
            outcome.kind = Kind::answered;
            outcome.statusCode = error.statusCode();
            const QVariant decoded = GeneralUtils::decodeErrorBody(error.body());
            outcome.reply = decoded.typeId() == QMetaType::QVariantMap
                                ? decoded.toMap()
                                : QVariantMap{{QStringLiteral("code"), QString::number(error.statusCode())},
                                              {QStringLiteral("msg"), RowReaders::text(decoded).trimmed()}};
            co_return outcome;
        }
        outcome.reason = error.kind() == HttpServiceError::Kind::badResponse ? QStringLiteral("server-error")
                                                                             : QStringLiteral("connection-lost");
        co_return outcome;
    } catch (const AppError &) {
        // The platform table has no address: nothing left.
        outcome.kind = Kind::notSent;
        co_return outcome;
    } catch (...) {
    }
    outcome.reason = QStringLiteral("connection-lost");
    co_return outcome;
}

QString stampedId(const QString &prefix)
{
    const quint64 random = RandomSource::current().next64() % kRequestIdRandomRange;
    return prefix + QStringLiteral("%1_%2").arg(Clock::current().nowMs()).arg(random);
}

QString newRequestId()
{
    return stampedId(QStringLiteral("bg_"));
}

QString clientOidOf(const OrderRequest &request, const QString &requestId)
{
    const QString given = request.clientOrderId().value_or(QString()).trimmed();
    return given.isEmpty() ? requestId : given;
}

bool isDuplicateClientOid(const Outcome &outcome)
{
    if (outcome.kind != Outcome::Kind::answered || outcome.accepted())
        return false;
    const QString message = RowReaders::text(outcome.reply.value(QStringLiteral("msg"))).toLower();
    return outcome.code() == QLatin1String("40786")
           || (message.contains(QLatin1String("duplicate")) && message.contains(QLatin1String("client")));
}

QCoro::Task<OrderResult> reconcile(OrderAccount account, QString detailPath, QMap<QString, QString> query,
                                   QString requestId, QString clientOid, QString symbol, QString reason)
{
    debugPrint(QStringLiteral("[Bitget][outcome-unknown] requestId=%1 clientOid=%2 reason=%3 action=query-by-client-id")
                   .arg(requestId, clientOid, reason));
    query.insert(QStringLiteral("clientOid"), clientOid);
    QVariantMap found;
    try {
        auto lookup = BitGetService::to().signedGet(account.credentials(), detailPath, query);
        const BitGetService::Reply reply = co_await std::move(lookup);
        if (BitGetService::isOkResponse(reply.data)) {
            const QVariant data = reply.map().value(QStringLiteral("data"));
            found = data.typeId() == QMetaType::QVariantList && !data.toList().isEmpty() ? data.toList().first().toMap()
                                                                                         : data.toMap();
        }
    } catch (...) {
        found.clear();
    }
    if (!RowReaders::isBlank(found.value(QStringLiteral("orderId")))) {
        debugPrint(
            QStringLiteral("[Bitget][outcome-unknown][found] requestId=%1 clientOid=%2").arg(requestId, clientOid));
        found.insert(QStringLiteral("outcomeReconciled"), true);
        found.insert(QStringLiteral("requestId"), requestId);
        found.insert(QStringLiteral("clientOrderId"), clientOid);
        co_return OrderResult::ok(BitGetService::platformName(), found, requestId);
    }
    co_return outcomeUnknown(requestId, clientOid, symbol, reason);
}

QCoro::Task<OrderResult> settlePlacement(OrderAccount account, Outcome outcome, QString requestId, QString clientOid,
                                         QString symbol, Lookup lookup)
{
    const QString platform = BitGetService::platformName();
    QString reason = outcome.reason;
    switch (outcome.kind) {
    case Outcome::Kind::notSent:
        co_return OrderResult::fail(outcome.error, platform, requestId);
    case Outcome::Kind::answered:
        if (outcome.accepted()) {
            QVariantMap raw = outcome.reply.value(QStringLiteral("data")).toMap();
            raw.insert(QStringLiteral("requestId"), requestId);
            raw.insert(QStringLiteral("clientOrderId"), clientOid);
            co_return OrderResult::ok(platform, raw, requestId);
        }
        if (!isDuplicateClientOid(outcome))
            co_return OrderResult::fail(outcome.errorText(), platform, requestId, outcome.reply);
        reason = QStringLiteral("duplicate-client-oid");
        break;
    case Outcome::Kind::unknown:
        debugPrint(QStringLiteral("[Bitget] order post without answer: %1").arg(outcome.error));
        break;
    }
    auto reconciling = reconcile(account, lookup.path, lookup.query, requestId, clientOid, symbol, reason);
    co_return co_await std::move(reconciling);
}

QString cancelFailureOf(const QVariant &data)
{
    const auto describe = [](const QVariantMap &item) {
        const QString code = RowReaders::trimmed(
            RowReaders::firstPresent(item, {QStringLiteral("errorCode"), QStringLiteral("code")}));
        const QString message = RowReaders::trimmed(
            RowReaders::firstPresent(item,
                                     {QStringLiteral("errorMsg"), QStringLiteral("msg"), QStringLiteral("message")}));
        const QString text = (code + QLatin1Char(' ') + message).trimmed();
        return text.isEmpty() ? i18n(QStringLiteral("platform_cancel_failed"),
                                     {{QStringLiteral("platform"), QStringLiteral("Bitget")}})
                              : text;
    };
    if (data.typeId() == QMetaType::QVariantMap) {
        const QVariant failures = RowReaders::firstPresent(data.toMap(),
                                                           {QStringLiteral("failureList"), QStringLiteral("failList"),
                                                            QStringLiteral("failures"), QStringLiteral("failure")});
        if (failures.typeId() != QMetaType::QVariantList || failures.toList().isEmpty())
            return {};
        const QVariant first = failures.toList().first();
        if (first.typeId() == QMetaType::QVariantMap)
            return describe(first.toMap());
        const QString text = RowReaders::trimmed(first);
        return text.isEmpty() ? i18n(QStringLiteral("platform_cancel_failed"),
                                     {{QStringLiteral("platform"), QStringLiteral("Bitget")}})
                              : text;
    }
    if (data.typeId() == QMetaType::QVariantList) {
        for (const QVariant &item : data.toList()) {
            if (item.typeId() != QMetaType::QVariantMap)
                continue;
            const QVariantMap map = item.toMap();
            const QString code = RowReaders::trimmed(
                RowReaders::firstPresent(map, {QStringLiteral("errorCode"), QStringLiteral("code")}));
            const QVariant success = map.value(QStringLiteral("success"));
            if ((success.typeId() == QMetaType::Bool && !success.toBool())
                || (!code.isEmpty() && code != QLatin1String("0") && code != QLatin1String("00000")))
                return describe(map);
        }
    }
    return {};
}

QVariantMap cancelReply(const Outcome &outcome)
{
    const QString success = QStringLiteral("success");
    const QString message = QStringLiteral("message");
    const QString raw = QStringLiteral("raw");
    if (outcome.kind == Outcome::Kind::notSent)
        return {{success, false}, {message, outcome.error}};
    if (outcome.kind == Outcome::Kind::unknown)
        return CancelSettlement::unknown(QString(), outcome.reason);
    if (!outcome.accepted())
        return {{success, false}, {message, outcome.errorText()}, {raw, outcome.reply}};
    const QVariant data = outcome.reply.value(QStringLiteral("data"));
    if (const QString failure = cancelFailureOf(data); !failure.isEmpty())
        return {{success, false}, {message, failure}, {raw, data}};
    if (data.typeId() == QMetaType::QVariantMap) {
        QVariantMap result = data.toMap();
        result.insert(success, true);
        return result;
    }
    if (data.typeId() == QMetaType::QVariantList)
        return {{success, true}, {QStringLiteral("successList"), data}};
    return {{success, true}, {raw, outcome.reply}};
}

QCoro::Task<QVariantMap> settleCancel(OrderAccount account, Outcome outcome, Lookup order)
{
    if (outcome.kind != Outcome::Kind::unknown)
        co_return cancelReply(outcome);
    CancelSettlement::Read read;
    try {
        auto lookup = BitGetService::to().signedGet(account.credentials(), order.path, order.query);
        const BitGetService::Reply reply = co_await std::move(lookup);
        if (BitGetService::isOkResponse(reply.data)) {
            const QVariant data = reply.map().value(QStringLiteral("data"));
            const QVariantMap record = data.typeId() == QMetaType::QVariantList ? data.toList().value(0).toMap()
                                                                                : data.toMap();
            if (!record.isEmpty())
                read.order = record;
        }
    } catch (...) {
        read.order.reset();
    }
    if (read.order)
        read.state = RowReaders::trimmed(
            RowReaders::firstPresent(*read.order, {QStringLiteral("state"), QStringLiteral("status")}));
    read.cancelled = read.state.compare(QLatin1String("canceled"), Qt::CaseInsensitive) == 0
                     || read.state.compare(QLatin1String("cancelled"), Qt::CaseInsensitive) == 0;
    debugPrint(QStringLiteral("[Bitget][cancel][outcome-unknown] path=%1 reason=%2 state=%3")
                   .arg(order.path, outcome.reason, read.state.isEmpty() ? QStringLiteral("?") : read.state));
    co_return CancelSettlement::fromRead(read, QString(), outcome.reason);
}

QCoro::Task<OrderResult> postChange(OrderAccount account, QString path, QVariantMap body, QString requestId,
                                    QString tag, QVariantMap localMarkers)
{
    const QString platform = BitGetService::platformName();
    debugPrint(QStringLiteral("%1[send] requestId=%2 symbol=%3 orderId=%4 clientOrderId=%5")
                   .arg(tag, requestId, RowReaders::text(body.value(QStringLiteral("symbol"))),
                        RowReaders::text(body.value(QStringLiteral("orderId"))),
                        RowReaders::text(body.value(QStringLiteral("clientOid")))));
    auto posting = post(account, path, body);
    const Outcome outcome = co_await std::move(posting);
    switch (outcome.kind) {
    case Outcome::Kind::notSent:
        co_return OrderResult::fail(outcome.error, platform, requestId);
    case Outcome::Kind::unknown:
        debugPrint(
            QStringLiteral("%1[resp] outcome unknown requestId=%2 reason=%3").arg(tag, requestId, outcome.reason));
        co_return OrderResult::fail(i18n(QStringLiteral("platform_rest_request_failed_check_network"),
                                         {{QStringLiteral("platform"), QStringLiteral("Bitget")}}),
                                    platform, OrderResult::outcomeUnknownCode(),
                                    QVariantMap{{QStringLiteral("requestId"), requestId},
                                                {QStringLiteral("reason"), outcome.reason}});
    case Outcome::Kind::answered:
        break;
    }
    if (!outcome.accepted()) {
        debugPrint(
            QStringLiteral("%1[resp] success=false requestId=%2 message=%3").arg(tag, requestId, outcome.errorText()));
        co_return OrderResult::fail(outcome.errorText(), platform, requestId, outcome.reply);
    }
    QVariantMap raw = outcome.reply;
    for (auto it = localMarkers.cbegin(); it != localMarkers.cend(); ++it)
        raw.insert(it.key(), it.value());
    debugPrint(QStringLiteral("%1[resp] success=true requestId=%2").arg(tag, requestId));
    co_return OrderResult::ok(platform, raw, requestId);
}

QCoro::Task<OrderResult> settleChange(OrderAccount account, OrderResult unknown, Lookup order, double newPrice,
                                      QString requestId, QVariantMap localMarkers)
{
    ChangeSettlement::Read read;
    try {
        auto lookup = BitGetService::to().signedGet(account.credentials(), order.path, order.query);
        const BitGetService::Reply reply = co_await std::move(lookup);
        const QVariant data = reply.map().value(QStringLiteral("data"));
        const QVariantMap record = data.typeId() == QMetaType::QVariantList ? data.toList().value(0).toMap()
                                                                            : data.toMap();
        if (BitGetService::isOkResponse(reply.data) && !RowReaders::isBlank(record.value(QStringLiteral("orderId"))))
            read.order = record;
    } catch (...) {
        read.order.reset();
    }
    if (read.order) {
        read.state = RowReaders::trimmed(
            RowReaders::firstPresent(*read.order, {QStringLiteral("status"), QStringLiteral("state")}));
        read.open = read.state == QLatin1String("live") || read.state == QLatin1String("partially_filled")
                    || read.state == QLatin1String("new");
        read.price = RowReaders::number(read.order->value(QStringLiteral("price")));
    }
    const QString reason = RowReaders::text(unknown.raw.value_or(QVariantMap()).value(QStringLiteral("reason")));
    OrderResult settled = ChangeSettlement::fromRead(BitGetService::platformName(), read, newPrice, requestId, reason);
    if (settled.success && settled.raw)
        settled.raw->insert(localMarkers);
    co_return settled;
}

OrderResult outcomeUnknown(const QString &requestId, const QString &clientOid, const QString &symbol,
                           const QString &reason)
{
    const QVariantMap raw{
        {QStringLiteral("requestId"), requestId},
        {QStringLiteral("clientOrderId"), clientOid},
        {QStringLiteral("symbol"), symbol},
        {QStringLiteral("reason"), reason},
    };
    return OrderResult::fail(i18n(QStringLiteral("order_outcome_unknown_may_have_been_placed"),
                                  {{QStringLiteral("platform"), BitGetService::platformName()}}),
                             BitGetService::platformName(), OrderResult::outcomeUnknownCode(), raw);
}

std::optional<OrderResult> missingPassphrase(const OrderAccount &account, const QString &requestId)
{
    if (!account.apiPassphrase.isEmpty())
        return std::nullopt;
    return OrderResult::fail(i18n(QStringLiteral("missing_api_passphrase")), BitGetService::platformName(), requestId);
}

} // namespace BitgetOrderRest
