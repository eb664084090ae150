#include "exchanges/binance/orders/binance_spot_adapter.h"

#include "core/exchange_kit/compact_json.h"
#include "core/exchange_kit/row_readers.h"
#include "core/i18n/translation.h"
#include "core/orders/contract/change_settlement.h"
#include "exchanges/binance/binance_service.h"
#include "exchanges/binance/orders/binance_spot_cancels.h"
#include "exchanges/binance/signing/binance_signing.h"
#include "exchanges/binance/signing/binance_time_sync.h"
#include "framework/app_error.h"
#include "framework/debug_printer.h"
#include "framework/service_locator.h"

#include <QJsonDocument>

namespace {

const QString kSpotBaseKey = QStringLiteral("spot_http");

std::optional<QString> presentId(const QString &id)
{
    return id.trimmed().isEmpty() ? std::nullopt : std::optional<QString>(id.trimmed());
}

OrderResult invalidAmend(const QString &platform, const QString &requestId)
{
    return OrderResult::fail(i18n(QStringLiteral("platform_amend_invalid_params"),
                                  {{QStringLiteral("platform"), platform}}),
                             platform, requestId);
}

} // namespace

QCoro::Task<QVariantMap> BinanceSpotAdapter::cancelOrderByContext(OrderAccount account, QVariantMap row,
                                                                  TradePlatformService &service)
{
    BinanceService *binance = dynamic_cast<BinanceService *>(&service);
    if (!binance) {
        co_return QVariantMap{{QStringLiteral("success"), false},
                              {QStringLiteral("message"), i18n(QStringLiteral("platform_service_type_mismatch"),
                                                               {{QStringLiteral("platform"), platform()}})}};
    }
    const QString symbol = RowReaders::trimmed(
        RowReaders::firstPresent(row, {QStringLiteral("rawSymbol"), QStringLiteral("symbol")}));
    const std::optional<QString> orderId = presentId(RowReaders::text(row.value(QStringLiteral("orderId"))));
    const std::optional<QString> clientOrderId = orderId ? std::nullopt
                                                         : presentId(RowReaders::text(
                                                             row.value(QStringLiteral("clientOrderId"))));
    auto cancelling = BinanceSpotCancels::cancelOrder(*binance, account.apiKey, account.apiSecret, symbol, orderId,
                                                      clientOrderId);
    co_return co_await std::move(cancelling);
}

QCoro::Task<OrderResult> BinanceSpotAdapter::cancelReplaceSpotLimitOrderByWs(OrderAccount account, LimitMove move)
{
    using Outcome = OrderWsExchange::Outcome;
    const QString requestId = buildRequestId();
    const QString clientOrderId = move.clientOrderId.trimmed();
    const QString orderId = move.orderId.trimmed();
    const QString symbol = move.symbol.trimmed().toUpper();
    if (symbol.isEmpty())
        co_return OrderResult::fail(i18n(QStringLiteral("amend_missing_symbol")), platform(), requestId);
    if (clientOrderId.isEmpty() && orderId.isEmpty())
        co_return OrderResult::fail(i18n(QStringLiteral("amend_missing_order_id")), platform(), requestId);
    const QString url = resolveWsUrl(OrderMarketType::spot);
    if (url.trimmed().isEmpty())
        co_return socketNotReadyResult(true, OrderMarketType::spot);
    const std::optional<BinanceSpotSymbolMeta> meta = m_rules.symbolMeta(symbol);
    const double quantity = BinanceSpotRules::quantizeQuantity(meta, OrderTypeKind::limit, move.quantity);
    const double price = BinanceSpotRules::quantizePrice(meta, move.price);
    if (!(quantity > 0) || !(price > 0))
        co_return invalidAmend(platform(), requestId);

    const QString key = buildConnectionKey(account, OrderMarketType::spot);
    const QString timeInForce = move.timeInForce.trimmed();
    QVariantMap params{
        {QStringLiteral("symbol"), symbol},
        {QStringLiteral("cancelReplaceMode"), QStringLiteral("STOP_ON_FAILURE")},
        {QStringLiteral("side"), move.side == OrderSide::buy ? QStringLiteral("BUY") : QStringLiteral("SELL")},
        {QStringLiteral("type"), QStringLiteral("LIMIT")},
        {QStringLiteral("timeInForce"), timeInForce.isEmpty() ? QStringLiteral("GTC") : timeInForce},
        {QStringLiteral("price"), BinanceSpotRules::fmtNum(price)},
        {QStringLiteral("quantity"), BinanceSpotRules::fmtNum(quantity)},
        {QStringLiteral("newOrderRespType"), QStringLiteral("FULL")},
        {QStringLiteral("recvWindow"), 60000},
    };
    if (!orderId.isEmpty())
        params.insert(QStringLiteral("cancelOrderId"), orderId);
    else
        params.insert(QStringLiteral("cancelOrigClientOrderId"), clientOrderId);
    const QString newClientOrderId = clientOrderId.isEmpty() ? QString()
                                                             : BinanceSpotRules::normalizeClientOrderId(clientOrderId);
    if (!newClientOrderId.isEmpty())
        params.insert(QStringLiteral("newClientOrderId"), newClientOrderId);
    // What a move whose answer never came is settled by.
    const UnknownReplace unknown{symbol, orderId, clientOrderId, newClientOrderId, price, requestId, QString()};

    const QString tag = QStringLiteral("[Binance][Spot][WS][order.cancelReplace]");
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            auto syncing = BinanceTimeSync::ensureSynchronized(kSpotBaseKey, attempt > 0);
            co_await std::move(syncing);
        } catch (...) {
            co_return OrderResult::fail(UnhandledErrors::describe(std::current_exception()), platform(), requestId);
        }
        auto build = [&]() {
            QVariantMap signedParams = params;
            signedParams.insert(QStringLiteral("apiKey"), account.apiKey.reveal());
            signedParams.insert(QStringLiteral("timestamp"), BinanceTimeSync::currentTimestampMsCached(kSpotBaseKey));
            debugPrint(QStringLiteral("%1[send][%2] requestId=%3 params=%4")
                           .arg(tag, key, requestId, CompactJson::textOrPlain(params)));
            return QVariantMap{{QStringLiteral("id"), requestId},
                               {QStringLiteral("method"), QStringLiteral("order.cancelReplace")},
                               {QStringLiteral("params"),
                                BinanceSigning::signWsParams(signedParams, account.apiSecret)}};
        };
        auto exchanging = exchangeOverSocket(key, url, requestId, build);
        const OrderWsExchange exchange = co_await std::move(exchanging);
        switch (exchange.outcome) {
        case Outcome::notConfigured:
            co_return socketNotReadyResult(true, OrderMarketType::spot);
        case Outcome::notSent:
            co_return socketNotReadyResult(false, OrderMarketType::spot);
        case Outcome::buildFailed:
        case Outcome::held:
            co_return OrderResult::fail(exchange.error, platform(), requestId);
        case Outcome::timedOut:
        case Outcome::lost: {
            // The move may have happened: the orders are read; it is never sent again.
            const bool lost = exchange.outcome == Outcome::lost;
            debugPrint(QStringLiteral("%1[%2] %3")
                           .arg(tag, lost ? QStringLiteral("error") : QStringLiteral("timeout"), exchange.error));
            UnknownReplace settle = unknown;
            settle.reason = lost ? QStringLiteral("connection-lost") : QStringLiteral("timeout");
            auto settling = settleUnknownReplace(account, settle);
            co_return co_await std::move(settling);
        }
        case Outcome::replied:
            break;
        }
        debugPrint(QStringLiteral("%1[resp][%2] requestId=%3 resp=%4")
                       .arg(tag, key, requestId, CompactJson::textOrPlain(exchange.reply)));
        if (isSuccess(exchange.reply))
            co_return OrderResult::ok(platform(), exchange.replyMap(), requestId);
        // A 5xx: Binance itself does not know whether the move was made.
        if (RowReaders::number(exchange.replyMap().value(QStringLiteral("status"))).value_or(0) >= 500) {
            UnknownReplace settle = unknown;
            settle.reason = QStringLiteral("server-error");
            auto settling = settleUnknownReplace(account, settle);
            co_return co_await std::move(settling);
        }
        if (attempt == 0 && BinanceTimeSync::isTimestampError(exchange.reply)) {
            BinanceTimeSync::recordTimestampError(kSpotBaseKey, exchange.reply);
            debugPrint(QStringLiteral("%1[retry-sync-time] requestId=%2 symbol=%3 resp=%4")
                           .arg(tag, requestId, symbol, CompactJson::textOrPlain(exchange.reply)));
            continue;
        }
        co_return OrderResult::fail(extractMessage(exchange.reply), platform(), requestId, exchange.replyMap());
    }
    co_return invalidAmend(platform(), requestId); // not reached
}

QCoro::Task<OrderResult> BinanceSpotAdapter::settleUnknownReplace(OrderAccount account, UnknownReplace replace)
{
    // The open orders tell both halves apart: the old order still open means
    // nothing happened (STOP_ON_FAILURE places nothing after a failed
    // cancel); the new client id open at the new price means the move was made.
    QVariantList open;
    if (BinanceService *service = ServiceLocator::instance().find<BinanceService>()) {
        BinanceSignedListOptions options;
        options.query.insert(QStringLiteral("symbol"), replace.symbol);
        try {
            auto listing = service->signedGetList(account.apiKey, account.apiSecret, kSpotBaseKey,
                                                  QStringLiteral("/api/v3/openOrders"), options);
            open = co_await std::move(listing);
        } catch (...) {
            open.clear();
        }
    }
    std::optional<QVariantMap> oldOrder;
    std::optional<QVariantMap> newOrder;
    for (const QVariant &entry : open) {
        if (entry.typeId() != QMetaType::QVariantMap)
            continue;
        const QVariantMap order = entry.toMap();
        const QString id = RowReaders::trimmed(order.value(QStringLiteral("orderId")));
        const QString clientId = RowReaders::trimmed(order.value(QStringLiteral("clientOrderId")));
        const std::optional<double> price = RowReaders::number(order.value(QStringLiteral("price")));
        const bool atNewPrice = price && ChangeSettlement::samePrice(*price, replace.price);
        const bool isOld = !replace.orderId.isEmpty() ? id == replace.orderId
                                                      : clientId == replace.clientOrderId && !atNewPrice;
        if (isOld)
            oldOrder = order;
        else if (!replace.newClientOrderId.isEmpty() && clientId == replace.newClientOrderId && atNewPrice)
            newOrder = order;
    }
    const QString found = oldOrder   ? QStringLiteral("old-open")
                          : newOrder ? QStringLiteral("new-open")
                                     : QStringLiteral("?");
    debugPrint(QStringLiteral("[Binance][Spot][order.cancelReplace][outcome-unknown] requestId=%1 reason=%2 found=%3")
                   .arg(replace.requestId, replace.reason, found));
    if (oldOrder) {
        const QString state = RowReaders::trimmed(oldOrder->value(QStringLiteral("status"))).toUpper();
        co_return ChangeSettlement::notApplied(platform(), state.isEmpty() ? QStringLiteral("NEW") : state, *oldOrder,
                                               replace.requestId);
    }
    if (newOrder) {
        // Shaped as Binance's own answer to the move.
        const QVariantMap result{{QStringLiteral("cancelResult"), QStringLiteral("SUCCESS")},
                                 {QStringLiteral("newOrderResult"), QStringLiteral("SUCCESS")},
                                 {QStringLiteral("newOrderResponse"), *newOrder}};
        co_return ChangeSettlement::applied(platform(),
                                            {{QStringLiteral("result"), result},
                                             {QStringLiteral("requestId"), replace.requestId}},
                                            replace.requestId);
    }
    co_return ChangeSettlement::unknown(platform(), replace.requestId, replace.reason);
}
