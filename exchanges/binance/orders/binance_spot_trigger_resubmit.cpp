#include "exchanges/binance/orders/binance_spot_trigger_resubmit.h"

#include "core/exchange_kit/row_readers.h"
#include "core/orders/modify/trade_line_limit_modify.h"
#include "core/orders/modify/trade_line_resubmit.h"
#include "core/orders/service/order_row_keys.h"
#include "core/orders/service/order_row_prices.h"
#include "core/orders/service/order_service.h"
#include "exchanges/binance/orders/binance_spot_trigger_rows.h"
#include "framework/clock.h"
#include "framework/debug_printer.h"
#include "framework/service_locator.h"
#include "framework/service_sleeps.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <array>
#include <cmath>

namespace {

QString key(const char *name)
{
    return QString::fromLatin1(name);
}

QString number(double value)
{
    return QString::number(value, 'g', 17);
}

QString firstIdText(const QVariantMap &row, const char *first, const char *second)
{
    return RowReaders::text(RowReaders::firstPresent(row, {key(first), key(second)}));
}

QString slotSymbol(const QVariant &symbol)
{
    return RowReaders::normalizeSymbolPair(symbol).toUpper();
}

// The tokens a row of the dragged order's slot is recognised by.
QSet<QString> slotTokens(const QString &groupKey, const QVariantMap &first, const QVariantMap &second)
{
    QSet<QString> tokens;
    for (const QString &token : QStringList(groupKey) + BinanceSpotTriggerRows::identityTokens(first).values()
                                    + BinanceSpotTriggerRows::identityTokens(second).values()) {
        if (!token.trimmed().isEmpty())
            tokens.insert(token.trimmed());
    }
    return tokens;
}

// The waits before each look at the list after Binance no longer knew the order.
constexpr std::array<int, 8> kRetryPollWaitsMs{200, 200, 200, 350, 350, 350, 350, 350};

} // namespace

QVariantMap BinanceSpotTriggerResubmit::preserveRow(const TradeLineLimitModifyContext &context, bool preserve,
                                                    double triggerPrice, qint64 nowMs)
{
    QVariantMap row = context.row;
    row.insert(key("accountKey"), context.accountKey);
    row.insert(key("platform"), context.platform);
    const QString groupKey = BinanceSpotTriggerRows::mainTradeLineGroupKey(context.row);
    if (!groupKey.isEmpty())
        row.insert(key("groupKey"), groupKey);
    TradeLineLimitModify::writeOrderPrice(row, context.typeKind == OrderTypeKind::marketStopLoss
                                                   ? 0.0
                                                   : OrderRowPrices::openOrderPriceForModify(context.row));
    TradeLineLimitModify::writeTriggerPrice(row, triggerPrice, true);
    row.insert(key("isPlan"), true);
    row.insert(key("isAlgo"), true);
    row.insert(key("__localOptimisticAmend"), preserve);
    row.insert(key("__preserveDuringTradeLineResubmit"), preserve);
    row.insert(key("updateTime"), nowMs);
    return row;
}

void BinanceSpotTriggerResubmit::upsertPreserveRow(OrderService &service, const TradeLineLimitModifyContext &context,
                                                   bool preserve, double triggerPrice)
{
    const qint64 now = Clock::current().nowMs();
    const QVariantMap preserved = preserveRow(context, preserve, triggerPrice, now);
    const QString symbol = slotSymbol(RowReaders::firstPresent(context.row, {key("symbol"), key("rawSymbol")}));
    const QString groupKey = BinanceSpotTriggerRows::mainTradeLineGroupKey(context.row);
    const QSet<QString> tokens = slotTokens(groupKey, context.row, preserved);
    const QString orderKey = OrderRowKeys::identityKey(context.row);

    QList<QVariantMap> rows = service.currentAccountOrders(OrderListKind::spotOpenOrders, context.accountKey);
    const auto match = std::find_if(rows.begin(), rows.end(), [&](const QVariantMap &row) {
        return (!symbol.isEmpty() && BinanceSpotTriggerRows::isSameTradeLineSlot(row, tokens, symbol))
               || OrderRowKeys::identityKey(row) == orderKey;
    });
    const bool replaced = match != rows.end();
    if (replaced) {
        for (auto it = preserved.cbegin(); it != preserved.cend(); ++it)
            match->insert(it.key(), it.value());
    } else {
        rows.append(preserved);
    }
    debugPrint(
        QStringLiteral("[TradeLine][modify][binance-spot-trigger-preserve] accountKey=%1 symbol=%2 trigger=%3 "
                       "preserve=%4 replaced=%5 group=%6")
            .arg(context.accountKey, symbol, number(triggerPrice), boolText(preserve), boolText(replaced), groupKey));
    service.cueBook().rememberRecentAmendedOpenOrderPrice(context.accountKey, context.row, triggerPrice);
    service.stampOpenOrdersChangedLocally(context.accountKey);
    service.replaceByAccount(OrderListKind::spotOpenOrders, context.accountKey, rows, false);
}

void BinanceSpotTriggerResubmit::patchDuringResubmit(OrderService &service, const TradeLineLimitModifyContext &context)
{
    const double trigger = context.submitTriggerPrice > 0 ? context.submitTriggerPrice : context.newPrice;
    if (trigger > 0 && !context.accountKey.trimmed().isEmpty())
        upsertPreserveRow(service, context, true, trigger);
}

void BinanceSpotTriggerResubmit::restoreAfterPreserveFailed(OrderService &service,
                                                            const TradeLineLimitModifyContext &context)
{
    const double trigger = context.originalTriggerPrice > 0
                               ? context.originalTriggerPrice
                               : OrderRowPrices::openOrderTriggerPriceForModify(context.row);
    if (trigger > 0 && !context.accountKey.trimmed().isEmpty())
        upsertPreserveRow(service, context, false, trigger);
}

bool BinanceSpotTriggerResubmit::isUnknownOrderCancelFailure(const OrderResult &cancel)
{
    const QString reply = cancel.raw ? QString::fromUtf8(
                              QJsonDocument(QJsonObject::fromVariantMap(*cancel.raw)).toJson(QJsonDocument::Compact))
                                     : QString();
    const QString text = (cancel.message.value_or(QString()) + QLatin1Char(' ') + reply).toLower();
    return text.contains(QLatin1String("-2011")) || text.contains(QLatin1String("unknown order"));
}

QVariantMap BinanceSpotTriggerResubmit::normalizeRetryOrderIdentity(const QVariantMap &row)
{
    QVariantMap normalized = row;
    const auto fill = [&](const char *target, const char *source) {
        const QString fallback = RowReaders::trimmed(row.value(key(source)));
        if (RowReaders::trimmed(row.value(key(target))).isEmpty() && !fallback.isEmpty())
            normalized.insert(key(target), row.value(key(source)));
    };
    fill("orderId", "ordId");
    fill("clientOrderId", "clOrdId");
    return normalized;
}

bool BinanceSpotTriggerResubmit::isRetryPriceNear(double found, double target)
{
    return std::abs(found - target) <= std::abs(found) * 0.000001 + 0.00000001;
}

std::optional<QVariantMap> BinanceSpotTriggerResubmit::latestOrderForRetry(const QList<QVariantMap> &spotOpenOrders,
                                                                           const TradeLineLimitModifyContext &context)
{
    QVariant symbolValue = RowReaders::firstPresent(context.row, {key("symbol"), key("rawSymbol")});
    if (RowReaders::isMissing(symbolValue))
        symbolValue = context.symbol;
    const QString symbol = slotSymbol(symbolValue);
    const QSet<QString> oldTokens = BinanceSpotTriggerRows::identityTokens(context.row);
    const QSet<QString> oldServerIds = BinanceSpotTriggerRows::serverIdentityTokens(context.row);
    if (symbol.isEmpty() || oldTokens.isEmpty() || oldServerIds.isEmpty())
        return std::nullopt;

    std::optional<QVariantMap> best;
    qint64 bestScore = -1;
    for (const QVariantMap &row : spotOpenOrders) {
        if (RowReaders::trimmed(row.value(key("accountKey"))) != context.accountKey)
            continue;
        const QVariantMap candidate = normalizeRetryOrderIdentity(row);
        if (!BinanceSpotTriggerRows::isSameTradeLineSlot(candidate, oldTokens, symbol))
            continue;
        // Only a row carrying an id the dragged order never had is the newer order.
        QSet<QString> newIds = BinanceSpotTriggerRows::serverIdentityTokens(candidate);
        if (newIds.subtract(oldServerIds).isEmpty())
            continue;
        const qint64 score = BinanceSpotTriggerRows::winnerScore(candidate, context.row);
        if (score > bestScore) {
            bestScore = score;
            best = candidate;
        }
    }
    return best;
}

TradeLineLimitModifyContext BinanceSpotTriggerResubmit::retryContext(const TradeLineLimitModifyContext &context,
                                                                     const QVariantMap &latest,
                                                                     std::optional<double> lastClose)
{
    TradeLineLimitModifyContext retry = context;
    retry.row = latest;
    const double trigger = OrderRowPrices::openOrderTriggerPriceForModify(latest);
    if (trigger > 0)
        retry.originalTriggerPrice = trigger;
    if (TradeLineLimitModify::isStopKind(context.typeKind))
        retry.referencePrice = OrderRowPrices::referencePriceForModify(latest, context.newPrice, lastClose);
    return retry;
}

QCoro::Task<std::optional<OrderResult>> BinanceSpotTriggerResubmit::retryAfterUnknownOrder(
    OrderService &service, TradeLineLimitModifyContext context)
{
    const double target = context.submitTriggerPrice > 0 ? context.submitTriggerPrice : context.newPrice;
    debugPrint(
        QStringLiteral("[TradeLine][modify][binance-spot-trigger-unknown-order][wait] accountKey=%1 symbol=%2 "
                       "oldOrderId=%3 target=%4")
            .arg(context.accountKey, context.symbol, firstIdText(context.row, "orderId", "ordId"), number(target)));
    std::optional<QVariantMap> latest;
    int attempt = 0;
    for (; attempt < static_cast<int>(kRetryPollWaitsMs.size()); ++attempt) {
        // The service may have closed while this waited.
        if (!co_await ServiceSleeps::sleep(std::chrono::milliseconds(kRetryPollWaitsMs[attempt]))
            || ServiceLocator::instance().find<OrderService>() != &service)
            co_return std::nullopt;
        latest = latestOrderForRetry(service.spotOpenOrders.value(), context);
        if (latest)
            break;
    }
    if (!latest) {
        debugPrint(
            QStringLiteral("[TradeLine][modify][binance-spot-trigger-unknown-order][miss] accountKey=%1 symbol=%2")
                .arg(context.accountKey, context.symbol));
        co_return std::nullopt;
    }

    const double foundTrigger = OrderRowPrices::openOrderTriggerPriceForModify(*latest);
    if (foundTrigger > 0 && isRetryPriceNear(foundTrigger, target)) {
        debugPrint(
            QStringLiteral("[TradeLine][modify][binance-spot-trigger-unknown-order][already-updated] "
                           "accountKey=%1 symbol=%2 target=%3 orderId=%4")
                .arg(context.accountKey, context.symbol, number(target), firstIdText(*latest, "orderId", "ordId")));
        co_return OrderResult::ok(context.platform, QVariantMap{{key("__localNewPrice"), target}},
                                  QStringLiteral("binance-spot-trigger-already-updated"));
    }
    const TradeLineLimitModifyContext retry = retryContext(context, *latest, service.wsLastKlineClose(context.symbol));
    debugPrint(QStringLiteral("[TradeLine][modify][binance-spot-trigger-unknown-order][retry] accountKey=%1 symbol=%2 "
                              "attempt=%3 newOrderId=%4 newClientOrderId=%5")
                   .arg(context.accountKey, context.symbol, QString::number(attempt),
                        firstIdText(*latest, "orderId", "ordId"), firstIdText(*latest, "clientOrderId", "clOrdId")));
    co_return co_await TradeLineResubmit::run(service, retry, false);
}

void BinanceSpotTriggerResubmit::collapse(OrderService &service, const QString &accountKey, const QVariantMap &newRow,
                                          const QVariantMap &oldRow, const QString &groupKey)
{
    if (accountKey.trimmed().isEmpty())
        return;
    const QList<QVariantMap> rows = service.currentAccountOrders(OrderListKind::spotOpenOrders, accountKey);
    const std::optional<QList<QVariantMap>> kept = BinanceSpotTriggerRows::collapseSlot(rows, newRow, oldRow, groupKey);
    if (!kept)
        return;
    const qsizetype removed = rows.size() - kept->size();
    debugPrint(QStringLiteral("[TradeLine][modify][binance-spot-trigger-collapse] accountKey=%1 symbol=%2 matched=%3 "
                              "removed=%4 group=%5")
                   .arg(accountKey, RowReaders::rowSymbolPair(newRow).toUpper(), QString::number(removed + 1),
                        QString::number(removed), groupKey));
    service.replaceByAccount(OrderListKind::spotOpenOrders, accountKey, *kept, false);
}
