// Bybit trading over REST: leverage, position take-profit/stop-loss, the spot amend
// and the REST cancel.

#include "exchanges/bybit/bybit_service.h"

#include "core/exchange_kit/cancel_settlement.h"
#include "core/exchange_kit/row_readers.h"
#include "core/exchange_kit/unconfirmed_request.h"
#include "core/format/general_utils.h"
#include "core/i18n/translation.h"
#include "core/net/http_service.h"
#include "core/orders/contract/change_settlement.h"
#include "core/storage/config_service.h"
#include "exchanges/bybit/orders/bybit_order_message.h"
#include "exchanges/bybit/orders/bybit_rows.h"
#include "exchanges/bybit/orders/bybit_sizing.h"
#include "framework/app_error.h"
#include "framework/clock.h"
#include "framework/debug_printer.h"
#include "framework/service_sleeps.h"

#include <QLocale>

#include <chrono>
#include <cmath>

namespace {

constexpr int kCancelVerifyLookups = 8;
constexpr std::chrono::milliseconds kCancelVerifyPause{250};

QString describeCurrent()
{
    return UnhandledErrors::describe(std::current_exception());
}

// The reply of a signed POST, whatever its status: a 4xx body is Bybit's answer too.
struct PostAnswer {
    int status = 0;
    QVariantMap reply;
    std::optional<QString> unconfirmed; // it may have acted unanswered (UnconfirmedRequest)
};

QCoro::Task<PostAnswer> postJson(ByBitService &service, SecretText apiKey, SecretText apiSecret, QByteArray json,
                                 QString path)
{
    try {
        auto posting = service.signedPostJson(std::move(apiKey), std::move(apiSecret), std::move(json),
                                              std::move(path));
        const HttpServiceResponse<QJsonObject> response = co_await std::move(posting);
        co_return PostAnswer{response.statusCode, response.data ? response.data->toVariantMap() : QVariantMap()};
    } catch (const HttpServiceError &error) {
        co_return PostAnswer{error.statusCode(),
                             BybitRows::asMap(GeneralUtils::decodeErrorBody(error.body())).value_or(QVariantMap()),
                             UnconfirmedRequest::reasonOf(std::current_exception())};
    }
}

int positionIdxOf(const QString &positionSide)
{
    const QString side = positionSide.trimmed().toUpper();
    if (side == QLatin1String("LONG") || side == QLatin1String("BUY"))
        return 1;
    if (side == QLatin1String("SHORT") || side == QLatin1String("SELL"))
        return 2;
    return 0;
}

} // namespace

QString ByBitService::tradeNumberText(double value)
{
    if (!(value > 0) || !std::isfinite(value))
        return QStringLiteral("0");
    if (value == std::round(value) && value < 9.0e15)
        return QString::number(static_cast<qint64>(value));
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

QString ByBitService::translateTradingStopError(const QString &message)
{
    const QString lower = message.toLower();
    const bool takeProfit = lower.contains(QLatin1String("takeprofit")) || lower.contains(QLatin1String("take profit"));
    const bool stopLoss = lower.contains(QLatin1String("stoploss")) || lower.contains(QLatin1String("stop loss"));
    // "TakeProfit:7000000 set for Buy position should greater than base_price:6500000??LastPrice"
    const bool side = lower.contains(QLatin1String("should"))
                      && (lower.contains(QLatin1String("greater")) || lower.contains(QLatin1String("higher"))
                          || lower.contains(QLatin1String("lower")));
    if (!side || (!takeProfit && !stopLoss))
        return {};
    return i18n(takeProfit ? QStringLiteral("invalid_take_profit_price") : QStringLiteral("invalid_stop_loss_price"));
}

QCoro::Task<QVariantMap> ByBitService::setFuturesLeverage(SecretText apiKey, SecretText apiSecret, QString symbol,
                                                          double leverage, QString category)
{
    symbol = symbol.trimmed().toUpper();
    if (symbol.isEmpty() || !(leverage > 0) || !std::isfinite(leverage))
        co_return QVariantMap{{QStringLiteral("success"), false},
                              {QStringLiteral("message"),
                               i18n(QStringLiteral("platform_leverage_invalid"),
                                    {{QStringLiteral("platform"), QStringLiteral("Bybit")}})}};
    const QString lever = tradeNumberText(leverage);
    const QByteArray body = BybitOrderMessage::objectText(
        {{QStringLiteral("category"), BybitRows::resolveCancelCategory(category)},
         {QStringLiteral("symbol"), symbol},
         {QStringLiteral("buyLeverage"), lever},
         {QStringLiteral("sellLeverage"), lever}});
    try {
        auto posting = postJson(*this, apiKey, apiSecret, body, QStringLiteral("/v5/position/set-leverage"));
        const PostAnswer answer = co_await std::move(posting);
        if (isBybitOkResponse(answer.reply))
            co_return QVariantMap{{QStringLiteral("success"), true}};
        const QString message = resolveApiError(answer.reply);
        const QVariant code = answer.reply.value(QStringLiteral("retCode"));
        // 110043: "leverage not modified" — already as asked.
        if (message.toLower().contains(QLatin1String("not modified")) || BybitRows::toInt(code) == 110043) {
            co_return QVariantMap{{QStringLiteral("success"), true},
                                  {QStringLiteral("message"), message},
                                  {QStringLiteral("noop"), true},
                                  {QStringLiteral("retCode"), code}};
        }
        co_return QVariantMap{{QStringLiteral("success"), false},
                              {QStringLiteral("message"), message},
                              {QStringLiteral("retCode"), code}};
    } catch (...) {
        co_return QVariantMap{{QStringLiteral("success"), false}, {QStringLiteral("message"), describeCurrent()}};
    }
}

QCoro::Task<QVariantMap> ByBitService::updateFuturesPositionTpSl(SecretText apiKey, SecretText apiSecret,
                                                                 PositionTpSl request)
{
    const QString symbol = request.symbol.trimmed().toUpper();
    if (symbol.isEmpty() || (!request.takeProfit && !request.stopLoss))
        co_return QVariantMap();
    for (const std::optional<double> &price : {request.takeProfit, request.stopLoss})
        if (price && std::isnan(*price))
            co_return QVariantMap{{QStringLiteral("success"), false},
                                  {QStringLiteral("message"), i18n(QStringLiteral("order_price_invalid"))}};
    const QString basis = request.triggerBy.trimmed().toLower() == QLatin1String("markprice")
                              ? QStringLiteral("MarkPrice")
                              : QStringLiteral("LastPrice");
    BybitOrderMessage::Fields fields{{QStringLiteral("category"), BybitRows::resolveCancelCategory(request.category)},
                                     {QStringLiteral("symbol"), symbol},
                                     {QStringLiteral("tpslMode"), QStringLiteral("Full")},
                                     {QStringLiteral("positionIdx"), positionIdxOf(request.positionSide)}};
    if (request.takeProfit) {
        fields.append({QStringLiteral("takeProfit"), tradeNumberText(*request.takeProfit)});
        fields.append({QStringLiteral("tpTriggerBy"), basis});
    }
    if (request.stopLoss) {
        fields.append({QStringLiteral("stopLoss"), tradeNumberText(*request.stopLoss)});
        fields.append({QStringLiteral("slTriggerBy"), basis});
    }
    try {
        auto posting = postJson(*this, apiKey, apiSecret, BybitOrderMessage::objectText(fields),
                                QStringLiteral("/v5/position/trading-stop"));
        const PostAnswer answer = co_await std::move(posting);
        if (isBybitOkResponse(answer.reply)) {
            QVariantMap result = BybitRows::asMap(answer.reply.value(QStringLiteral("result"))).value_or(QVariantMap());
            result.insert(QStringLiteral("success"), true);
            co_return result;
        }
        const QString raw = resolveApiError(answer.reply);
        const QString translated = translateTradingStopError(raw);
        co_return QVariantMap{{QStringLiteral("success"), false},
                              {QStringLiteral("message"), translated.isEmpty() ? raw : translated},
                              {QStringLiteral("retCode"), answer.reply.value(QStringLiteral("retCode"))}};
    } catch (...) {
        co_return QVariantMap{{QStringLiteral("success"), false}, {QStringLiteral("message"), describeCurrent()}};
    }
}

QCoro::Task<QVariantMap> ByBitService::cancelFuturesOrder(SecretText apiKey, SecretText apiSecret, QString symbol,
                                                          QString orderId, QString clientOrderId, QString category,
                                                          bool strictVerify)
{
    symbol = symbol.trimmed().toUpper();
    orderId = orderId.trimmed();
    clientOrderId = clientOrderId.trimmed();
    if (symbol.isEmpty() || (orderId.isEmpty() && clientOrderId.isEmpty()))
        co_return QVariantMap();
    category = BybitRows::resolveCancelCategory(category);
    BybitOrderMessage::Fields fields{{QStringLiteral("category"), category}, {QStringLiteral("symbol"), symbol}};
    if (!orderId.isEmpty())
        fields.append({QStringLiteral("orderId"), orderId});
    else
        fields.append({QStringLiteral("orderLinkId"), clientOrderId});
    try {
        auto posting = signedPostJson(apiKey, apiSecret, BybitOrderMessage::objectText(fields),
                                      QStringLiteral("/v5/order/cancel"));
        const HttpServiceResponse<QJsonObject> response = co_await std::move(posting);
        if (response.statusCode != 200 || !response.data || !isBybitOkResponse(response.data->toVariantMap()))
            co_return QVariantMap();
        const QVariantMap result =
            BybitRows::asMap(response.data->toVariantMap().value(QStringLiteral("result"))).value_or(QVariantMap());
        if (!strictVerify)
            co_return result;
        for (int attempt = 0; attempt < kCancelVerifyLookups; ++attempt) {
            auto lookup = lookupFuturesOrder(apiKey, apiSecret,
                                             {symbol, orderId, orderId.isEmpty() ? clientOrderId : QString(),
                                              category});
            const FuturesOrderLookup found = co_await std::move(lookup);
            // Gone only when every request answered; a failed lookup is not known.
            if (!found.record && !found.incomplete)
                co_return result;
            if (found.record
                && !BybitRows::isActiveOrderStatus(BybitRows::text(
                    BybitRows::firstPresent(*found.record, {QStringLiteral("orderStatus"), QStringLiteral("status")}))))
                co_return result;
            if (attempt + 1 < kCancelVerifyLookups && !co_await ServiceSleeps::sleep(kCancelVerifyPause))
                break; // the services went: the cancel stays unconfirmed
        }
        co_return QVariantMap{{QStringLiteral("success"), false},
                              {QStringLiteral("message"),
                               i18n(QStringLiteral("cancel_pending_confirmation_retry_later"),
                                    {{QStringLiteral("platform"), QStringLiteral("Bybit")}})},
                              {QStringLiteral("raw"), result}};
    } catch (...) {
        debugPrint(QStringLiteral("Bybit cancel futures order error: ") + describeCurrent() + QLatin1Char('\n'));
        // A cancel that may have acted unanswered is not a failure: the refreshed lists settle it.
        if (const std::optional<QString> unconfirmed = UnconfirmedRequest::reasonOf(std::current_exception()))
            co_return CancelSettlement::unknown(QString(), *unconfirmed);
        co_return QVariantMap();
    }
}

namespace {

QString amendTriggerBy(const QVariant &value)
{
    const QString text = BybitRows::text(value).trimmed().toLower();
    if (text == QLatin1String("last") || text == QLatin1String("latest") || text == QLatin1String("lastprice"))
        return QStringLiteral("LastPrice");
    if (text == QLatin1String("mark") || text == QLatin1String("markprice"))
        return QStringLiteral("MarkPrice");
    if (text == QLatin1String("index") || text == QLatin1String("indexprice"))
        return QStringLiteral("IndexPrice");
    return {};
}

// The spot tick of a symbol from the catalog; 0 when unknown.
double spotTickOf(const QString &symbol)
{
    const ConfigService *config = ServiceLocator::instance().find<ConfigService>();
    const std::optional<BybitSymbolMeta> meta = BybitSizing::metaFromRow(
        config ? config->findSymbolCatalogItem(false, ByBitService::platformName(), symbol) : std::nullopt);
    return meta && meta->tickSize.value_or(0.0) > 0 ? *meta->tickSize : 0.0;
}

} // namespace

QCoro::Task<QVariantMap> ByBitService::settleUnconfirmedSpotAmend(SecretText apiKey, SecretText apiSecret,
                                                                  OrderDetailQuery query, QVariantMap markers,
                                                                  QString reason)
{
    auto lookup = lookupFuturesOrder(apiKey, apiSecret, query);
    const FuturesOrderLookup found = co_await std::move(lookup);
    ChangeSettlement::Read read;
    read.order = found.record;
    if (found.record) {
        read.state = RowReaders::trimmed(found.record->value(QStringLiteral("orderStatus")));
        read.open = read.state.compare(QLatin1String("New"), Qt::CaseInsensitive) == 0
                    || read.state.compare(QLatin1String("PartiallyFilled"), Qt::CaseInsensitive) == 0
                    || read.state.compare(QLatin1String("Untriggered"), Qt::CaseInsensitive) == 0;
    }
    // What the amend moved is what the read is judged by: the price, else the trigger.
    const char *field = markers.contains(QStringLiteral("__effectivePrice")) ? "price" : "triggerPrice";
    const QString marker = markers.contains(QStringLiteral("__effectivePrice"))
                               ? QStringLiteral("__effectivePrice")
                               : QStringLiteral("__effectiveTriggerPrice");
    if (found.record)
        read.price = RowReaders::number(found.record->value(QLatin1String(field)));
    const QString requestId;
    debugPrint(QStringLiteral("[Bybit][Spot][order.amend][outcome-unknown] symbol=%1 reason=%2 state=%3")
                   .arg(query.symbol, reason, read.state.isEmpty() ? QStringLiteral("?") : read.state));
    OrderResult settled = markers.contains(marker)
                              ? ChangeSettlement::fromRead(platformName(), read, markers.value(marker).toDouble(),
                                                           requestId, reason)
                              : ChangeSettlement::unknown(platformName(), requestId, reason);
    QVariantMap result = settled.raw.value_or(QVariantMap());
    result.insert(QStringLiteral("success"), settled.success);
    if (settled.success)
        result.insert(markers);
    else
        result.insert(QStringLiteral("message"), settled.message.value_or(QString()));
    co_return result;
}

QCoro::Task<QVariantMap> ByBitService::amendSpotOrderByMap(SecretText apiKey, SecretText apiSecret, QVariantMap row,
                                                           SpotAmend amend)
{
    const auto failure = [](const QString &message) {
        return QVariantMap{{QStringLiteral("success"), false}, {QStringLiteral("message"), message}};
    };
    const QString symbol = BybitRows::text(row.value(QStringLiteral("symbol"))).trimmed();
    const QString orderId = BybitRows::text(row.value(QStringLiteral("orderId"))).trimmed();
    const QString linkId = BybitRows::text(row.value(QStringLiteral("clientOrderId"))).trimmed();
    if (symbol.isEmpty())
        co_return failure(i18n(QStringLiteral("missing_trading_pair")));
    if (orderId.isEmpty() && linkId.isEmpty())
        co_return failure(i18n(QStringLiteral("missing_order_identifier")));
    if (!amend.price && !amend.triggerPrice && !amend.takeProfit && !amend.stopLoss)
        co_return failure(i18n(QStringLiteral("modify_order_failed")));
    for (const std::optional<double> &value : {amend.price, amend.triggerPrice, amend.takeProfit, amend.stopLoss})
        if (value && !std::isfinite(*value))
            co_return failure(i18n(QStringLiteral("order_price_invalid")));

    // Without a known tick the price goes as entered: flooring to a guessed
    // grid would move it, and Bybit refuses an off-grid price by itself.
    const double tick = spotTickOf(symbol);
    const auto onGrid = [tick](double price) {
        return tick > 0 && price > 0 ? BybitSizing::floorToStep(price, tick) : price;
    };
    BybitOrderMessage::Fields fields{{QStringLiteral("category"), QStringLiteral("spot")},
                                     {QStringLiteral("symbol"), symbol}};
    if (!orderId.isEmpty())
        fields.append({QStringLiteral("orderId"), orderId});
    else
        fields.append({QStringLiteral("orderLinkId"), linkId});
    QVariantMap markers;
    if (amend.price && *amend.price > 0) {
        const double price = onGrid(*amend.price);
        fields.append({QStringLiteral("price"), BybitSizing::fmtNum(price)});
        markers.insert(QStringLiteral("__effectivePrice"), price);
    }
    if (amend.triggerPrice && *amend.triggerPrice > 0) {
        const double trigger = onGrid(*amend.triggerPrice);
        fields.append({QStringLiteral("triggerPrice"), BybitSizing::fmtNum(trigger)});
        markers.insert(QStringLiteral("__effectiveTriggerPrice"), trigger);
        if (const QString basis = amendTriggerBy(
                BybitRows::firstPresent(row, {QStringLiteral("triggerBy"), QStringLiteral("triggerPriceType")}));
            !basis.isEmpty())
            fields.append({QStringLiteral("triggerBy"), basis});
    }
    for (const auto &[given, key, basisKey, limitKey, marker, basisKeys, limitKeys] :
         {std::tuple{amend.takeProfit, "takeProfit", "tpTriggerBy", "tpLimitPrice", "__effectiveTakeProfitPrice",
                     QStringList{QStringLiteral("tpTriggerBy"), QStringLiteral("tpTriggerPriceType"),
                                 QStringLiteral("triggerBy")},
                     QStringList{QStringLiteral("tpLimitPrice"), QStringLiteral("tpOrdPx")}},
          std::tuple{amend.stopLoss, "stopLoss", "slTriggerBy", "slLimitPrice", "__effectiveStopLossPrice",
                     QStringList{QStringLiteral("slTriggerBy"), QStringLiteral("slTriggerPriceType"),
                                 QStringLiteral("triggerBy")},
                     QStringList{QStringLiteral("slLimitPrice"), QStringLiteral("slOrdPx")}}}) {
        if (!given)
            continue;
        const double level = *given > 0 ? onGrid(*given) : 0.0;
        fields.append({QLatin1String(key), BybitSizing::fmtNum(level)});
        markers.insert(QLatin1String(marker), level);
        if (level <= 0)
            continue;
        if (const QString basis = amendTriggerBy(BybitRows::firstPresent(row, basisKeys)); !basis.isEmpty())
            fields.append({QLatin1String(basisKey), basis});
        if (const double limit = BybitRows::toDouble(BybitRows::firstPresent(row, limitKeys)); limit > 0)
            fields.append({QLatin1String(limitKey), BybitSizing::fmtNum(onGrid(limit))});
    }
    const QByteArray body = BybitOrderMessage::objectText(fields);
    debugPrint(QStringLiteral("[Bybit][Spot][REST][order.amend][send] body=") + QString::fromUtf8(body));
    try {
        auto posting = postJson(*this, apiKey, apiSecret, body, QStringLiteral("/v5/order/amend"));
        const PostAnswer answer = co_await std::move(posting);
        if (answer.unconfirmed) {
            // The amend may have acted: Bybit's record settles it, and it is never sent again.
            auto settling = settleUnconfirmedSpotAmend(apiKey, apiSecret,
                                                       {symbol, orderId, linkId, QStringLiteral("spot")}, markers,
                                                       *answer.unconfirmed);
            co_return co_await std::move(settling);
        }
        if (answer.status != 200 || answer.reply.isEmpty())
            co_return failure(i18n(QStringLiteral("modify_order_failed")));
        QVariantMap result = answer.reply;
        // "retCode" 0, 0.0 or "0" is success.
        if (!isBybitOkResponse(answer.reply)) {
            result.insert(QStringLiteral("success"), false);
            result.insert(QStringLiteral("message"), resolveApiError(answer.reply));
            co_return result;
        }
        result.insert(QStringLiteral("success"), true);
        result.insert(markers);
        co_return result;
    } catch (...) {
        debugPrint(QStringLiteral("Bybit amend spot order error: ") + describeCurrent() + QLatin1Char('\n'));
        co_return failure(describeCurrent());
    }
}
