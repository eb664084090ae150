#include "exchanges/okx/orders/okx_amendments.h"

#include "core/exchange_kit/compact_json.h"
#include "core/exchange_kit/row_readers.h"
#include "core/i18n/translation.h"
#include "core/orders/contract/order_result.h"
#include "core/orders/service/order_service.h"
#include "exchanges/okx/okx_service.h"
#include "exchanges/okx/orders/okx_futures_adapter.h"
#include "exchanges/okx/orders/okx_order_format.h"
#include "exchanges/okx/orders/okx_spot_adapter.h"
#include "framework/app_error.h"
#include "framework/debug_printer.h"
#include "framework/service_locator.h"

#include <QJsonDocument>

using namespace OkxOrderFormat;

namespace {

using Field = std::pair<QString, QVariant>;

QVariantMap failure(const QString &message, const QVariant &raw = {})
{
    QVariantMap result{{QStringLiteral("success"), false}, {QStringLiteral("message"), message}};
    if (raw.isValid())
        result.insert(QStringLiteral("raw"), raw);
    return result;
}

QVariantMap mismatchedService()
{
    return failure(
        i18n(QStringLiteral("platform_service_type_mismatch"), {{QStringLiteral("platform"), QStringLiteral("OKX")}}));
}

// The change may have been applied: it is never sent again.
QVariantMap outcomeUnknown(const QString &reason)
{
    QVariantMap result = failure(
        i18n(QStringLiteral("order_amend_outcome_unknown"), {{QStringLiteral("platform"), QStringLiteral("OKX")}}));
    result.insert(QStringLiteral("code"), OrderResult::outcomeUnknownCode());
    result.insert(QStringLiteral("reason"), reason);
    return result;
}

// A socket operation's result map, unless its frame left without an answer.
QVariantMap socketResult(const OkxTradeOperation &operation)
{
    if (operation.exchange.answerMissing())
        return outcomeUnknown(operation.exchange.outcome == OrderWsExchange::Outcome::timedOut
                                  ? QStringLiteral("timeout")
                                  : QStringLiteral("connection-lost"));
    return operation.result;
}

// The reply map of an amend settled by a read: changed (a success asking for
// a refresh), not changed, or still unknown, with the settlement's text.
QVariantMap settledReply(const OrderResult &settled)
{
    QVariantMap reply = settled.raw.value_or(QVariantMap());
    reply.insert(QStringLiteral("success"), settled.success);
    if (!settled.success) {
        reply.insert(QStringLiteral("message"), settled.message.value_or(QString()));
        reply.insert(QStringLiteral("code"), settled.code());
    }
    return reply;
}

// The result of one "amend-order" frame: its answer, or, when none came, the
// verdict of one read of the order (never sent again).
QCoro::Task<QVariantMap> amendResult(OkxOrderAdapterBase &adapter, OkxTradeOperation operation, OrderAccount account,
                                     QString instId, QString orderId, QString clientOrderId, double newPrice,
                                     QString requestId)
{
    const QVariantMap result = socketResult(operation);
    if (RowReaders::text(result.value(QStringLiteral("code"))) != OrderResult::outcomeUnknownCode())
        co_return result;
    const QString reason = RowReaders::text(result.value(QStringLiteral("reason")));
    const OrderResult settled = co_await adapter.settleUnknownChange(std::move(account), std::move(instId),
                                                                     std::move(orderId), std::move(clientOrderId),
                                                                     newPrice, std::move(requestId), reason);
    co_return settledReply(settled);
}

QString trimmedId(const std::optional<QString> &id)
{
    return id.value_or(QString()).trimmed();
}

// "ordId" (or "algoId") when given, else the client id's key.
void addIdentity(OrderedJsonObject &object, const QString &idKey, const QString &id, const QString &clientKey,
                 const QString &clientId)
{
    if (!id.isEmpty())
        object.add(idKey, id);
    else if (!clientId.isEmpty())
        object.add(clientKey, clientId);
}

QString okxNumberText(double value)
{
    return value > 0 ? CompactJson::numberText(value) : QStringLiteral("0");
}

QString priceText(double value, double tick)
{
    return tick > 0 ? formatByStep(value, tick) : CompactJson::numberText(value);
}

// ---- Attached take-profit/stop-loss legs -----------------------------------

bool isPresent(const QVariantMap &map, const char *key)
{
    return !RowReaders::isMissing(map.value(QLatin1String(key)));
}

QVariant legOrRow(const QVariantMap &leg, const QVariantMap &row, const char *key)
{
    return isPresent(leg, key) ? leg.value(QLatin1String(key)) : row.value(QLatin1String(key));
}

double number(const QVariant &value)
{
    return RowReaders::toDouble(value);
}

bool isBlank(const QVariantMap &map, const char *key)
{
    return RowReaders::trimmed(map.value(QLatin1String(key))).isEmpty();
}

bool hasTakeProfit(const QVariantMap &leg)
{
    return !isBlank(leg, "tpOrdKind") || number(leg.value(QLatin1String("tpTriggerPx"))) > 0
           || number(leg.value(QLatin1String("tpOrdPx"))) > 0
           || RowReaders::trimmed(leg.value(QLatin1String("tpOrdPx"))) == QLatin1String("-1");
}

bool hasStopLoss(const QVariantMap &leg)
{
    return number(leg.value(QLatin1String("slTriggerPx"))) > 0 || number(leg.value(QLatin1String("slOrdPx"))) > 0
           || RowReaders::trimmed(leg.value(QLatin1String("slOrdPx"))) == QLatin1String("-1")
           || !isBlank(leg, "amendPxOnTriggerType");
}

QString takeProfitSizeText(const QVariantMap &leg)
{
    const QString text = RowReaders::trimmed(leg.value(QLatin1String("sz")));
    if (text.isEmpty())
        return {};
    const double value = number(leg.value(QLatin1String("sz")));
    return value > 0 ? CompactJson::numberText(value) : text;
}

bool isLimitTakeProfit(const QVariantMap &leg, const QVariantMap &row)
{
    const QString kind = RowReaders::trimmed(legOrRow(leg, row, "tpOrdKind")).toLower();
    if (kind == QLatin1String("limit"))
        return true;
    if (kind == QLatin1String("condition"))
        return false;
    return number(legOrRow(leg, row, "tpOrdPx")) > 0 && !(number(legOrRow(leg, row, "tpTriggerPx")) > 0);
}

QString triggerType(const QVariantMap &leg, const QVariantMap &row, const char *key)
{
    const QString type = RowReaders::trimmed(legOrRow(leg, row, key));
    return type.isEmpty() ? QStringLiteral("last") : type;
}

QString attachPriceText(double price, const QVariantMap &leg, const QVariantMap &row)
{
    QVariant tick = leg.value(QLatin1String("tickSz"));
    if (RowReaders::isMissing(tick))
        tick = isPresent(row, "okxTickSz") ? row.value(QLatin1String("okxTickSz")) : row.value(QLatin1String("tickSz"));
    return priceText(price, number(tick));
}

QString conditionalTakeProfitOrderPrice(const QVariantMap &leg, const QVariantMap &row)
{
    const QVariant value = legOrRow(leg, row, "tpOrdPx");
    const double price = number(value);
    return !RowReaders::isMissing(value) && price > 0 ? CompactJson::numberText(price) : QStringLiteral("-1");
}

void addLegId(OrderedJsonObject &entry, const QVariantMap &leg)
{
    addIdentity(entry, QStringLiteral("attachAlgoClOrdId"),
                RowReaders::trimmed(leg.value(QLatin1String("attachAlgoClOrdId"))), QStringLiteral("attachAlgoId"),
                RowReaders::trimmed(leg.value(QLatin1String("attachAlgoId"))));
}

std::optional<QVariantMap> pickLeg(const QList<QVariantMap> &legs, bool takeProfit)
{
    QList<QVariantMap> candidates;
    for (const QVariantMap &leg : legs)
        if (takeProfit ? hasTakeProfit(leg) : hasStopLoss(leg))
            candidates << leg;
    if (candidates.isEmpty())
        return std::nullopt;
    for (const QVariantMap &leg : candidates)
        if (takeProfit ? !takeProfitSizeText(leg).isEmpty() : !isBlank(leg, "amendPxOnTriggerType"))
            return leg;
    for (const QVariantMap &leg : candidates)
        if (takeProfit ? !hasStopLoss(leg) : !hasTakeProfit(leg))
            return leg;
    return candidates.first();
}

QVariant legEntry(const QVariantMap &leg, bool takeProfit, const QVariantMap &row, double price)
{
    OrderedJsonObject entry;
    addLegId(entry, leg);
    if (takeProfit) {
        if (!(price > 0))
            return entry.add(QStringLiteral("newTpOrdPx"), QStringLiteral("0"))
                .add(QStringLiteral("newTpTriggerPx"), QStringLiteral("0"))
                .toVariant();
        if (isLimitTakeProfit(leg, row))
            entry.add(QStringLiteral("newTpOrdKind"), QStringLiteral("limit"))
                .add(QStringLiteral("newTpOrdPx"), attachPriceText(price, leg, row))
                .add(QStringLiteral("newTpTriggerPx"), QString());
        else
            entry.add(QStringLiteral("newTpOrdKind"), QStringLiteral("condition"))
                .add(QStringLiteral("newTpTriggerPx"), attachPriceText(price, leg, row))
                .add(QStringLiteral("newTpOrdPx"), conditionalTakeProfitOrderPrice(leg, row))
                .add(QStringLiteral("newTpTriggerPxType"), triggerType(leg, row, "tpTriggerPxType"));
        if (const QString size = takeProfitSizeText(leg); !size.isEmpty())
            entry.add(QStringLiteral("sz"), size);
        return entry.toVariant();
    }
    if (!(price > 0))
        return entry.add(QStringLiteral("newSlTriggerPx"), QStringLiteral("0"))
            .add(QStringLiteral("newSlOrdPx"), QStringLiteral("0"))
            .toVariant();
    entry.add(QStringLiteral("newSlTriggerPx"), attachPriceText(price, leg, row))
        .add(QStringLiteral("newSlOrdPx"), QStringLiteral("-1"))
        .add(QStringLiteral("newSlTriggerPxType"), triggerType(leg, row, "slTriggerPxType"));
    if (const QString amendType = RowReaders::trimmed(leg.value(QLatin1String("amendPxOnTriggerType")));
        !amendType.isEmpty())
        entry.add(QStringLiteral("amendPxOnTriggerType"), amendType);
    return entry.toVariant();
}

// One entry for both prices when no leg takes them.
QVariantList combinedEntry(const QList<QVariantMap> &legs, const QVariantMap &row, std::optional<double> stopLoss,
                           std::optional<double> takeProfit)
{
    OrderedJsonObject entry;
    addLegId(entry, legs.isEmpty() ? QVariantMap() : legs.first());
    const double tick = number(isPresent(row, "okxTickSz") ? row.value(QLatin1String("okxTickSz"))
                                                           : row.value(QLatin1String("tickSz")));
    if (takeProfit) {
        entry.add(QStringLiteral("newTpOrdKind"), QStringLiteral("limit"));
        if (*takeProfit > 0)
            entry.add(QStringLiteral("newTpOrdPx"), priceText(*takeProfit, tick))
                .add(QStringLiteral("newTpTriggerPx"), QString());
        else
            entry.add(QStringLiteral("newTpOrdPx"), QStringLiteral("0"))
                .add(QStringLiteral("newTpTriggerPx"), QStringLiteral("0"));
    }
    if (stopLoss) {
        if (*stopLoss > 0)
            entry.add(QStringLiteral("newSlTriggerPx"), priceText(*stopLoss, tick))
                .add(QStringLiteral("newSlOrdPx"), QStringLiteral("-1"));
        else
            entry.add(QStringLiteral("newSlTriggerPx"), QStringLiteral("0"))
                .add(QStringLiteral("newSlOrdPx"), QStringLiteral("0"));
        entry.add(QStringLiteral("newSlTriggerPxType"), QStringLiteral("last"));
    }
    return entry.fields.isEmpty() ? QVariantList() : QVariantList{entry.toVariant()};
}

QString restOrderErrorMessage(const QVariantMap &reply, const QString &fallback)
{
    const QString itemMessage = RowReaders::trimmed(firstItem(reply).value(QStringLiteral("sMsg")));
    if (!itemMessage.isEmpty())
        return itemMessage;
    const QString message = RowReaders::trimmed(
        RowReaders::firstPresent(reply, {QStringLiteral("msg"), QStringLiteral("message")}));
    return message.isEmpty() ? fallback : message;
}

// The result of an amendment post: a failure with OKX's text (and the item's
// "sCode"), "outcome unknown", or success with a fresh local request id.
QVariantMap restAmendResult(const OkxRestPost &post, const QString &endpoint, const QString &refusalFallback)
{
    if (post.outcomeUnknown)
        return outcomeUnknown(post.reason);
    if (post.status != 200 || post.reply.isEmpty())
        return failure(i18n(QStringLiteral("okx_request_failed_http"),
                            {{QStringLiteral("endpoint"), endpoint},
                             {QStringLiteral("statusCode"), QString::number(post.status)}}),
                       post.reply);
    const QString itemCode = RowReaders::trimmed(firstItem(post.reply).value(QStringLiteral("sCode")));
    const bool refused = RowReaders::text(post.reply.value(QStringLiteral("code"))) != QLatin1String("0")
                         || (!itemCode.isEmpty() && itemCode != QLatin1String("0"));
    if (refused) {
        QVariantMap result = failure(restOrderErrorMessage(post.reply, refusalFallback), post.reply);
        if (!itemCode.isEmpty())
            result.insert(QStringLiteral("sCode"), itemCode);
        return result;
    }
    return {{QStringLiteral("success"), true},
            {QStringLiteral("requestId"), OkxOrderAdapterBase::newRequestId()},
            {QStringLiteral("raw"), post.reply}};
}

// One "amend-order" post of attached legs.
QCoro::Task<QVariantMap> sendAmendAttach(OrderAccount account, QByteArray body, QString orderId, QString clientOrderId,
                                         QString logTag)
{
    debugPrint(QStringLiteral("[OKX][REST][amend-attach][%1][send] ").arg(logTag) + QString::fromUtf8(body));
    const OkxRestPost post = co_await OkxOrderAdapterBase::postSigned(account,
                                                                      QStringLiteral("/api/v5/trade/amend-order"),
                                                                      body);
    debugPrint(QStringLiteral("[OKX][REST][amend-attach][%1][resp] status=%2 ").arg(logTag).arg(post.status)
               + CompactJson::text(post.reply));
    QVariantMap result = restAmendResult(post, QStringLiteral("amend-order"),
                                         i18n(QStringLiteral("platform_normal_order_submit_failed"),
                                              {{QStringLiteral("platform"), QStringLiteral("OKX")}}));
    if (result.value(QStringLiteral("success")).toBool()) {
        result.insert(QStringLiteral("orderId"), orderId);
        result.insert(QStringLiteral("clientOrderId"), clientOrderId);
    }
    co_return result;
}

// ---- Spot legs and algo orders ----------------------------------------------

QString spotTriggerType(const QVariant &value)
{
    const QString type = RowReaders::trimmed(value).toLower();
    if (type == QLatin1String("mark") || type == QLatin1String("index"))
        return type;
    return QStringLiteral("last");
}

// An order price kept as it is ("-1": at market).
QString spotOrderPriceText(const QVariant &value, double tick)
{
    const QString text = RowReaders::trimmed(value);
    const double price = number(value);
    if (text.isEmpty() || text == QLatin1String("0") || text == QLatin1String("0.0") || !(price > 0))
        return QStringLiteral("-1");
    return priceText(price, tick);
}

// The first leg, its blank fields filled from the later legs.
QVariantMap mergedSpotLeg(const QVariantMap &row)
{
    QList<QVariantMap> legs;
    for (const QVariant &leg : row.value(QStringLiteral("attachAlgoOrds")).toList())
        if (leg.typeId() == QMetaType::QVariantMap)
            legs << leg.toMap();
    if (legs.isEmpty())
        return {};
    QVariantMap merged = legs.first();
    for (const char *key : {"tpTriggerPx", "tpOrdPx", "tpOrdKind", "tpTriggerPxType", "slTriggerPx", "slOrdPx",
                            "slTriggerPxType", "tickSz"}) {
        if (!isBlank(merged, key))
            continue;
        for (const QVariantMap &leg : legs.mid(1)) {
            if (!isBlank(leg, key)) {
                merged.insert(QLatin1String(key), leg.value(QLatin1String(key)));
                break;
            }
        }
    }
    return merged;
}

// The row's tick, else the instrument's.
double spotTick(const QVariantMap &row, const OkxSymbolMeta &meta)
{
    const double rowTick = number(isPresent(row, "okxTickSz") ? row.value(QLatin1String("okxTickSz"))
                                                              : row.value(QLatin1String("tickSz")));
    return rowTick > 0 ? rowTick : meta.tickSz;
}

// A trigger price of the row: its own, else the first leg's.
double spotRowTriggerPrice(const QVariantMap &row, const char *rowKey, const char *rowFallback, const char *legKey)
{
    const double own = number(isPresent(row, rowKey) ? row.value(QLatin1String(rowKey))
                                                     : row.value(QLatin1String(rowFallback)));
    if (own > 0)
        return own;
    for (const QVariant &leg : row.value(QStringLiteral("attachAlgoOrds")).toList())
        if (const double price = number(leg.toMap().value(QLatin1String(legKey))); price > 0)
            return price;
    return 0.0;
}

QString instIdCodeOf(OkxFuturesAdapter &adapter, const QString &symbol)
{
    const std::optional<OkxSymbolMeta> meta = adapter.symbolMeta(symbol.trimmed().toUpper(), {});
    return meta ? meta->instIdCode : QString();
}

} // namespace

OrderAccount okxAccountFromMap(const QVariantMap &account)
{
    const QString apiKey = RowReaders::trimmed(account.value(QStringLiteral("apiKey")));
    const QString accountKey = RowReaders::isMissing(account.value(QStringLiteral("accountKey")))
                                   ? apiKey
                                   : RowReaders::trimmed(account.value(QStringLiteral("accountKey")));
    return {QStringLiteral("OKX"), SecretText(apiKey),
            SecretText(RowReaders::trimmed(account.value(QStringLiteral("apiSecret")))),
            SecretText(RowReaders::trimmed(account.value(QStringLiteral("apiPassphrase")))), accountKey};
}

std::shared_ptr<OkxFuturesAdapter> resolveSharedOkxFuturesAdapter()
{
    if (const OrderService *orders = ServiceLocator::instance().find<OrderService>())
        if (auto adapter = std::dynamic_pointer_cast<OkxFuturesAdapter>(
                orders->adapterOf(QStringLiteral("OKX"), OrderMarketType::futures)))
            return adapter;
    return std::make_shared<OkxFuturesAdapter>();
}

std::shared_ptr<OkxSpotAdapter> resolveSharedOkxSpotAdapter()
{
    if (const OrderService *orders = ServiceLocator::instance().find<OrderService>())
        if (auto adapter = std::dynamic_pointer_cast<OkxSpotAdapter>(
                orders->adapterOf(QStringLiteral("OKX"), OrderMarketType::spot)))
            return adapter;
    return std::make_shared<OkxSpotAdapter>();
}

QCoro::Task<QVariantMap> amendOkxFuturesAlgoOrderByContext(QVariantMap account, std::optional<QString> algoId,
                                                           std::optional<QString> clientAlgoId,
                                                           TradePlatformService &service,
                                                           std::optional<double> newStopLoss, QString symbol,
                                                           std::optional<double> newTakeProfit)
{
    if (!dynamic_cast<OkxService *>(&service))
        co_return mismatchedService();
    co_return co_await amendOkxFuturesAlgoOrder(okxAccountFromMap(account), std::move(algoId), std::move(clientAlgoId),
                                                newStopLoss, std::move(symbol), newTakeProfit);
}

QCoro::Task<QVariantMap> amendOkxFuturesAlgoOrder(OrderAccount account, std::optional<QString> algoId,
                                                  std::optional<QString> clientAlgoId,
                                                  std::optional<double> newStopLoss, QString symbol,
                                                  std::optional<double> newTakeProfit)
{
    const std::shared_ptr<OkxFuturesAdapter> adapter = resolveSharedOkxFuturesAdapter();
    const std::shared_ptr<OkxTradeSocket> socket = adapter->tradeSocketHandle();
    const QString key = OkxTradeSocket::preferredKey(account.accountKey);
    const QString requestId = OkxOrderAdapterBase::newRequestId();
    const QString instIdCode = instIdCodeOf(*adapter, symbol);
    debugPrint(QStringLiteral(
                   "[OKX][amend-algos][prepare] accountKey=%1 wsKey=%2 symbol=%3 algoId=%4 algoClOrdId=%5 tp=%6 sl=%7 "
                   "triggerPriceType=last instIdCode=%8")
                   .arg(account.accountKey, key, symbol, trimmedId(algoId), trimmedId(clientAlgoId),
                        newTakeProfit ? CompactJson::numberText(*newTakeProfit) : QStringLiteral("-"),
                        newStopLoss ? CompactJson::numberText(*newStopLoss) : QStringLiteral("-"), instIdCode));

    OrderedJsonObject arg{{QStringLiteral("instId"), symbol}};
    if (!instIdCode.isEmpty())
        arg.add(QStringLiteral("instIdCode"), instIdCode);
    addIdentity(arg, QStringLiteral("algoId"), trimmedId(algoId), QStringLiteral("algoClOrdId"),
                trimmedId(clientAlgoId));
    for (const auto &[price, prefix] : {std::pair{newTakeProfit, "newTp"}, std::pair{newStopLoss, "newSl"}}) {
        if (!price)
            continue;
        const QString name = QLatin1String(prefix);
        arg.add(name + QStringLiteral("TriggerPx"), *price > 0 ? CompactJson::numberText(*price) : QStringLiteral("0"))
            .add(name + QStringLiteral("OrdPx"), *price > 0 ? QStringLiteral("-1") : QStringLiteral("0"))
            .add(name + QStringLiteral("TriggerPxType"), QStringLiteral("last"));
    }
    const OkxTradeOperation operation = co_await socket->send(key, QStringLiteral("amend-algos"), {arg.toVariant()},
                                                              requestId);
    // Only a change OKX never acted on goes over REST: the frame never left, or
    // OKX did not understand the operation. A refusal is final.
    const bool replied = operation.exchange.outcome == OrderWsExchange::Outcome::replied;
    const bool neverLeft = RowReaders::text(operation.result.value(QStringLiteral("code")))
                           == OrderResult::socketNotReadyCode();
    if (operation.success() || !(neverLeft || (replied && OkxTradeSocket::isNotUnderstood(operation.exchange.reply))))
        co_return socketResult(operation);
    debugPrint(QStringLiteral("[OKX][REST][amend-algos][fallback] requestId=%1 reason=%2")
                   .arg(requestId, operation.result.value(QStringLiteral("message")).toString()));
    co_return co_await amendOkxFuturesAlgoOrderByRest(account, algoId, clientAlgoId, newStopLoss, symbol,
                                                      newTakeProfit);
}

QCoro::Task<QVariantMap> amendOkxFuturesAlgoOrderByRest(OrderAccount account, std::optional<QString> algoId,
                                                        std::optional<QString> clientAlgoId,
                                                        std::optional<double> newStopLoss, QString symbol,
                                                        std::optional<double> newTakeProfit)
{
    const QString instId = symbol.trimmed().toUpper();
    const QString id = trimmedId(algoId);
    const QString clientId = trimmedId(clientAlgoId);
    if (instId.isEmpty() || (id.isEmpty() && clientId.isEmpty()) || (!newStopLoss && !newTakeProfit))
        co_return QVariantMap();
    OrderedJsonObject body{{QStringLiteral("instId"), instId}};
    addIdentity(body, QStringLiteral("algoId"), id, QStringLiteral("algoClOrdId"), clientId);
    for (const auto &[price, prefix] : {std::pair{newTakeProfit, "newTp"}, std::pair{newStopLoss, "newSl"}}) {
        if (!price)
            continue;
        const QString name = QLatin1String(prefix);
        body.add(name + QStringLiteral("TriggerPx"), okxNumberText(*price))
            .add(name + QStringLiteral("OrdPx"), QStringLiteral("-1"))
            .add(name + QStringLiteral("TriggerPxType"), QStringLiteral("last"));
    }
    const QByteArray text = CompactJson::orderedUtf8(body);
    debugPrint(QStringLiteral("[OKX][REST][amend-algos][send] body=") + QString::fromUtf8(text));
    const OkxRestPost post = co_await OkxOrderAdapterBase::postSigned(account,
                                                                      QStringLiteral("/api/v5/trade/amend-algos"),
                                                                      text);
    debugPrint(QStringLiteral("[OKX][REST][amend-algos][resp] statusCode=%1 ").arg(post.status)
               + CompactJson::text(post.reply));
    if (post.outcomeUnknown)
        co_return outcomeUnknown(post.reason);
    const TranslationParams platformArg{{QStringLiteral("platform"), QStringLiteral("OKX")}};
    if (post.reply.isEmpty() || (post.status != 200 && RowReaders::isMissing(post.reply.value(QStringLiteral("code")))))
        co_return failure(i18n(QStringLiteral("http_request_failed")));
    const QVariant code = post.reply.value(QStringLiteral("code"));
    if (RowReaders::text(code) != QLatin1String("0")) {
        const QString message = RowReaders::trimmed(
            RowReaders::firstPresent(post.reply, {QStringLiteral("msg"), QStringLiteral("message")}));
        QVariantMap result = failure(message.isEmpty()
                                         ? i18n(QStringLiteral("platform_modify_take_profit_stop_loss_failed"),
                                                platformArg)
                                         : message,
                                     post.reply);
        result.insert(QStringLiteral("code"), RowReaders::text(code));
        co_return result;
    }
    const QVariantMap item = firstItem(post.reply);
    if (item.isEmpty())
        co_return failure(i18n(QStringLiteral("platform_modify_take_profit_stop_loss_empty_response"), platformArg),
                          post.reply);
    QVariantMap result = item;
    const bool accepted = RowReaders::text(item.value(QStringLiteral("sCode"))) == QLatin1String("0");
    result.insert(QStringLiteral("success"), accepted);
    if (!accepted) {
        const QString message = RowReaders::text(
            RowReaders::firstPresent(item, {QStringLiteral("sMsg"), QStringLiteral("msg")}));
        result.insert(QStringLiteral("message"),
                      message.isEmpty()
                          ? i18n(QStringLiteral("platform_modify_take_profit_stop_loss_failed"), platformArg)
                          : message);
        result.insert(QStringLiteral("raw"), post.reply);
    }
    co_return result;
}

QCoro::Task<QVariantMap> amendOkxFuturesLimitOrder(QString accountKey, QString clientOrderId, QString orderId,
                                                   QString symbol, double newPrice)
{
    const std::shared_ptr<OkxFuturesAdapter> adapter = resolveSharedOkxFuturesAdapter();
    const std::shared_ptr<OkxTradeSocket> socket = adapter->tradeSocketHandle();
    const QString key = OkxTradeSocket::preferredKey(accountKey);
    const QString requestId = OkxOrderAdapterBase::newRequestId();
    const std::optional<OkxSymbolMeta> meta = adapter->symbolMeta(symbol.trimmed().toUpper(), {});
    OrderedJsonObject arg{{QStringLiteral("instId"), symbol}};
    if (meta && !meta->instIdCode.isEmpty())
        arg.add(QStringLiteral("instIdCode"), meta->instIdCode);
    addIdentity(arg, QStringLiteral("ordId"), orderId.trimmed(), QStringLiteral("clOrdId"), clientOrderId.trimmed());
    arg.add(QStringLiteral("newPx"), priceText(newPrice, meta ? meta->tickSz : 0.0));
    const OkxTradeOperation operation = co_await socket->send(key, QStringLiteral("amend-order"), {arg.toVariant()},
                                                              requestId);
    OrderService &orders = OrderService::to();
    const OrderAccount account = orders.toOrderAccount(accountKey,
                                                       orders.findAccount(accountKey).value_or(QVariantMap()));
    co_return co_await amendResult(*adapter, operation, account, symbol, orderId.trimmed(), clientOrderId.trimmed(),
                                   newPrice, requestId);
}

QVariantList buildOkxAmendAttachAlgoOrds(const QVariantMap &row, std::optional<double> newStopLoss,
                                         std::optional<double> newTakeProfit)
{
    QList<QVariantMap> legs;
    for (const QVariant &leg : row.value(QStringLiteral("attachAlgoOrds")).toList())
        if (leg.typeId() == QMetaType::QVariantMap)
            legs << leg.toMap();
    if (!legs.isEmpty()) {
        QVariantList entries;
        if (newTakeProfit)
            if (const std::optional<QVariantMap> leg = pickLeg(legs, true))
                entries << legEntry(*leg, true, row, *newTakeProfit);
        if (newStopLoss)
            if (const std::optional<QVariantMap> leg = pickLeg(legs, false))
                entries << legEntry(*leg, false, row, *newStopLoss);
        if (!entries.isEmpty())
            return entries;
    }
    return combinedEntry(legs, row, newStopLoss, newTakeProfit);
}

QCoro::Task<QVariantMap> amendOkxFuturesAttachedTpSlOrderByContext(QVariantMap account,
                                                                   std::optional<QString> clientOrderId,
                                                                   QVariantMap row, std::optional<QString> orderId,
                                                                   TradePlatformService &service,
                                                                   std::optional<double> newStopLoss, QString symbol,
                                                                   std::optional<double> newTakeProfit)
{
    if (!dynamic_cast<OkxService *>(&service))
        co_return mismatchedService();
    co_return co_await amendOkxFuturesAttachedTpSlOrder(okxAccountFromMap(account), std::move(clientOrderId),
                                                        std::move(row), std::move(orderId), newStopLoss,
                                                        std::move(symbol), newTakeProfit);
}

QCoro::Task<QVariantMap> amendOkxFuturesAttachedTpSlOrder(OrderAccount account, std::optional<QString> clientOrderId,
                                                          QVariantMap row, std::optional<QString> orderId,
                                                          std::optional<double> newStopLoss, QString symbol,
                                                          std::optional<double> newTakeProfit)
{
    const QString id = trimmedId(orderId);
    const QString clientId = trimmedId(clientOrderId);
    OrderedJsonObject body{{QStringLiteral("instId"), symbol}};
    addIdentity(body, QStringLiteral("ordId"), id, QStringLiteral("clOrdId"), clientId);
    body.add(QStringLiteral("attachAlgoOrds"), buildOkxAmendAttachAlgoOrds(row, newStopLoss, newTakeProfit));
    const QByteArray text = CompactJson::orderedUtf8(body);
    const QVariantMap first = co_await sendAmendAttach(account, text, id, clientId, QStringLiteral("primary"));
    if (first.value(QStringLiteral("success")).toBool() || first.contains(QStringLiteral("code")))
        co_return first; // accepted, or its outcome is unknown: never sent again
    const QString message = first.value(QStringLiteral("message")).toString();
    if (first.value(QStringLiteral("sCode")).toString() != QLatin1String("51527")
        && !message.contains(QLatin1String("does not exist")))
        co_return first;
    // OKX no longer knows one of the legs: the same change once more.
    debugPrint(QStringLiteral("[OKX][REST][amend-attach][retry-without-reset] reason=") + message);
    co_return co_await sendAmendAttach(account, text, id, clientId, QStringLiteral("retry_no_reset"));
}

QCoro::Task<QVariantMap> amendOkxSpotLimitOrder(OrderAccount account, QString clientOrderId, QString orderId,
                                                double newPrice, QString symbol)
{
    const std::shared_ptr<OkxSpotAdapter> adapter = resolveSharedOkxSpotAdapter();
    const std::shared_ptr<OkxTradeSocket> socket = adapter->tradeSocketHandle();
    const QString requestId = OkxOrderAdapterBase::newRequestId();
    const QString instId = resolveInstId(symbol.trimmed().toUpper(), false);
    const std::optional<QVariantMap> row = adapter->catalogRow(instId);
    const OkxSymbolMeta meta = row ? OkxSymbolMeta::fromRow(*row) : OkxSymbolMeta();
    OrderedJsonObject arg{{QStringLiteral("instId"), instId}};
    if (!meta.instIdCode.isEmpty())
        arg.add(QStringLiteral("instIdCode"), meta.instIdCode);
    addIdentity(arg, QStringLiteral("ordId"), orderId.trimmed(), QStringLiteral("clOrdId"), clientOrderId.trimmed());
    arg.add(QStringLiteral("newPx"), priceText(newPrice, meta.tickSz));
    const QString key = socket->connectionKey(account, OrderMarketType::spot);
    const OkxTradeOperation operation = co_await socket->send(key, QStringLiteral("amend-order"), {arg.toVariant()},
                                                              requestId, {}, account);
    co_return co_await amendResult(*adapter, operation, account, instId, orderId.trimmed(), clientOrderId.trimmed(),
                                   newPrice, requestId);
}

QCoro::Task<QVariantMap> amendOkxSpotAttachedTpSlOrder(OrderAccount account, std::optional<QString> clientOrderId,
                                                       QVariantMap row, std::optional<QString> orderId,
                                                       std::optional<double> newStopLoss, QString symbol,
                                                       std::optional<double> newTakeProfit,
                                                       std::optional<double> newPrice)
{
    const QVariantMap leg = mergedSpotLeg(row);
    if (leg.isEmpty())
        co_return failure(i18n(QStringLiteral("okx_spot_missing_attach_algo_context")));
    const std::shared_ptr<OkxSpotAdapter> adapter = resolveSharedOkxSpotAdapter();
    const QString instId = resolveInstId(symbol, false);
    const std::optional<QVariantMap> catalog = adapter->catalogRow(instId);
    const double tick = spotTick(row, catalog ? OkxSymbolMeta::fromRow(*catalog) : OkxSymbolMeta());

    OrderedJsonObject entry;
    addLegId(entry, leg);
    if (newTakeProfit && *newTakeProfit > 0) {
        const QString kind = RowReaders::trimmed(leg.value(QStringLiteral("tpOrdKind"))).toLower();
        const bool limit = kind == QLatin1String("limit")
                           || (kind != QLatin1String("condition") && number(leg.value(QStringLiteral("tpOrdPx"))) > 0
                               && !(number(leg.value(QStringLiteral("tpTriggerPx"))) > 0));
        entry.add(QStringLiteral("newTpOrdKind"), limit ? QStringLiteral("limit") : QStringLiteral("condition"))
            .add(QStringLiteral("newTpTriggerPx"), limit ? QString() : priceText(*newTakeProfit, tick))
            .add(QStringLiteral("newTpOrdPx"), limit ? priceText(*newTakeProfit, tick)
                                                     : spotOrderPriceText(leg.value(QStringLiteral("tpOrdPx")),
                                                                          number(leg.value(QStringLiteral("tickSz")))));
        if (!limit)
            entry.add(QStringLiteral("newTpTriggerPxType"),
                      spotTriggerType(leg.value(QStringLiteral("tpTriggerPxType"))));
    } else if (newTakeProfit) {
        entry.add(QStringLiteral("newTpTriggerPx"), QStringLiteral("0"))
            .add(QStringLiteral("newTpOrdPx"), QStringLiteral("0"));
    }
    if (newStopLoss && *newStopLoss > 0) {
        // A limit stop-loss keeps its order price.
        const QVariant orderPrice = leg.value(QStringLiteral("slOrdPx"));
        const bool limit = !RowReaders::trimmed(orderPrice).isEmpty() && number(orderPrice) > 0;
        entry.add(QStringLiteral("newSlTriggerPx"), priceText(*newStopLoss, tick))
            .add(QStringLiteral("newSlOrdPx"), limit ? priceText(number(orderPrice), tick) : QStringLiteral("-1"))
            .add(QStringLiteral("newSlTriggerPxType"), spotTriggerType(leg.value(QStringLiteral("slTriggerPxType"))));
    } else if (newStopLoss) {
        entry.add(QStringLiteral("newSlTriggerPx"), QStringLiteral("0"))
            .add(QStringLiteral("newSlOrdPx"), QStringLiteral("0"));
    }

    OrderedJsonObject body{{QStringLiteral("instId"), instId}};
    addIdentity(body, QStringLiteral("ordId"), trimmedId(orderId), QStringLiteral("clOrdId"), trimmedId(clientOrderId));
    const bool repriced = newPrice && *newPrice > 0;
    if (repriced)
        body.add(QStringLiteral("newPx"), priceText(*newPrice, tick));
    body.add(QStringLiteral("attachAlgoOrds"), QVariantList{entry.toVariant()});
    const QByteArray text = CompactJson::orderedUtf8(body);
    debugPrint(QStringLiteral("[OKX][Spot][REST][amend-order][send] body=") + QString::fromUtf8(text));
    const OkxRestPost post = co_await OkxOrderAdapterBase::postSigned(account,
                                                                      QStringLiteral("/api/v5/trade/amend-order"),
                                                                      text);
    debugPrint(QStringLiteral("[OKX][Spot][REST][amend-order][resp] status=%1 data=").arg(post.status)
               + CompactJson::text(post.reply));
    QVariantMap result = restAmendResult(post, QStringLiteral("amend-order"),
                                         i18n(QStringLiteral("okx_spot_amend_failed")));
    if (result.value(QStringLiteral("success")).toBool() && repriced)
        result.insert(QStringLiteral("__localNewPrice"), *newPrice);
    co_return result;
}

QCoro::Task<QVariantMap> amendOkxSpotAlgoTpSlOrder(OrderAccount account, std::optional<QString> algoId,
                                                   std::optional<QString> clientAlgoId, QVariantMap row,
                                                   std::optional<double> newStopLoss, QString symbol,
                                                   std::optional<double> newTakeProfit)
{
    const QString id = trimmedId(algoId);
    const QString clientId = trimmedId(clientAlgoId);
    if (id.isEmpty() && clientId.isEmpty())
        co_return failure(i18n(QStringLiteral("okx_spot_missing_algo_identifiers_modify_tpsl")));
    const std::shared_ptr<OkxSpotAdapter> adapter = resolveSharedOkxSpotAdapter();
    const QString instId = resolveInstId(symbol, false);
    const std::optional<QVariantMap> catalog = adapter->catalogRow(instId);
    const double tick = spotTick(row, catalog ? OkxSymbolMeta::fromRow(*catalog) : OkxSymbolMeta());
    // The side left alone goes again at its current price, so OKX keeps it.
    if (!newTakeProfit)
        if (const double current = spotRowTriggerPrice(row, "takeProfitPrice", "tpTriggerPx", "tpTriggerPx");
            current > 0)
            newTakeProfit = current;
    if (!newStopLoss)
        if (const double current = spotRowTriggerPrice(row, "stopLossPrice", "slTriggerPx", "slTriggerPx"); current > 0)
            newStopLoss = current;

    OrderedJsonObject body{{QStringLiteral("instId"), instId}};
    addIdentity(body, QStringLiteral("algoId"), id, QStringLiteral("algoClOrdId"), clientId);
    for (const auto &[price, prefix] : {std::pair{newTakeProfit, "tp"}, std::pair{newStopLoss, "sl"}}) {
        if (!price)
            continue;
        const QString side = QLatin1String(prefix);
        const QString upper = side.left(1).toUpper() + side.mid(1);
        if (*price > 0)
            body.add(QStringLiteral("new") + upper + QStringLiteral("TriggerPx"), priceText(*price, tick))
                .add(QStringLiteral("new") + upper + QStringLiteral("OrdPx"),
                     spotOrderPriceText(row.value(side + QStringLiteral("OrdPx")), tick))
                .add(QStringLiteral("new") + upper + QStringLiteral("TriggerPxType"),
                     spotTriggerType(row.value(side + QStringLiteral("TriggerPxType"))));
        else
            body.add(QStringLiteral("new") + upper + QStringLiteral("TriggerPx"), QStringLiteral("0"))
                .add(QStringLiteral("new") + upper + QStringLiteral("OrdPx"), QStringLiteral("0"));
    }
    const QByteArray text = CompactJson::orderedUtf8(body);
    debugPrint(QStringLiteral("[OKX][Spot][REST][amend-algos][send] body=") + QString::fromUtf8(text));
    const OkxRestPost post = co_await OkxOrderAdapterBase::postSigned(account,
                                                                      QStringLiteral("/api/v5/trade/amend-algos"),
                                                                      text);
    debugPrint(QStringLiteral("[OKX][Spot][REST][amend-algos][resp] status=%1 data=").arg(post.status)
               + CompactJson::text(post.reply));
    QVariantMap result = restAmendResult(post, QStringLiteral("amend-algos"),
                                         i18n(QStringLiteral("okx_spot_amend_failed")));
    if (result.value(QStringLiteral("success")).toBool()) {
        if (newTakeProfit)
            result.insert(QStringLiteral("__localTakeProfitPrice"), *newTakeProfit);
        if (newStopLoss)
            result.insert(QStringLiteral("__localStopLossPrice"), *newStopLoss);
    }
    co_return result;
}
