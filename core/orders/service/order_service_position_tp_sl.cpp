#include "core/orders/service/order_service.h"

#include "core/exchange_kit/row_readers.h"
#include "core/i18n/translation.h"
#include "core/orders/contract/position_tp_sl_operations.h"
#include "core/orders/contract/trade_platform_router.h"
#include "core/orders/modify/trade_line_modifier.h"
#include "framework/app_error.h"
#include "framework/async.h"
#include "framework/debug_printer.h"

// A position's take-profit and stop-loss set in one exchange request (where
// the exchange's trade-line modifier says it sets them so), and prices other
// paths have just sent shown at once.

namespace {

const QString kTpSlUpdateFailed = QStringLiteral("tpsl-update-failed");

std::optional<double> currentPrice(const QVariantMap &row, std::initializer_list<const char *> keys)
{
    for (const char *key : keys) {
        const QVariant value = row.value(QLatin1String(key));
        if (RowReaders::isMissing(value))
            continue;
        const double price = RowReaders::toDouble(value);
        return price > 0 ? std::optional<double>(price) : std::nullopt;
    }
    return std::nullopt;
}

// A price as the position shows it: a side that is not above 0 shows 0 (removed).
std::optional<double> shownPrice(std::optional<double> price)
{
    if (!price)
        return std::nullopt;
    return *price > 0 ? *price : 0.0;
}

bool replyAccepted(const QVariantMap &reply)
{
    if (reply.isEmpty())
        return false;
    const QVariant success = reply.value(QStringLiteral("success"));
    return !(success.typeId() == QMetaType::Bool && !success.toBool());
}

} // namespace

QCoro::Task<OrderResult> OrderService::updateFuturesPositionTpSlByAccountKey(
    QString accountKey, QVariantMap position, QString positionSide, std::optional<double> stopLoss, QString symbol,
    std::optional<double> takeProfit, std::optional<QString> category)
{
    const std::optional<QVariantMap> account = findAccount(accountKey);
    if (!account)
        co_return OrderResult::fail(i18n(QStringLiteral("account_not_found")), QString(),
                                    QStringLiteral("account-not-found"));
    if (!stopLoss && !takeProfit) {
        co_return OrderResult::fail(i18n(QStringLiteral("missing_take_profit_stop_loss_params")),
                                    RowReaders::text(account->value(QStringLiteral("platform"))),
                                    QStringLiteral("tpsl-empty"));
    }
    const QString platform = RowReaders::trimmed(account->value(QStringLiteral("platform")));
    // Both sides go in one request: the side not given keeps its current price.
    const bool oneRequest = TradeLineModifiers::of(platform)->setsPositionTpSlInOneRequest();
    const std::weak_ptr<int> alive = m_alive;
    QVariantMap reply;
    try {
        // An exchange the router does not serve fails like any other error.
        TradePlatformService &service = TradePlatformRouter::getService(platform);
        PositionTpSlOperations *operations = ServiceLocator::instance().find<PositionTpSlOperations>();
        if (oneRequest) {
            if (!takeProfit)
                takeProfit = currentPrice(position, {"takeProfitPrice", "tpOrdPx", "tpTriggerPx"});
            if (!stopLoss)
                stopLoss = currentPrice(position, {"stopLossPrice", "slTriggerPx", "slOrdPx"});
            if (operations) {
                if (const std::optional<QString> invalid = operations->validateFuturesPositionTpSl(position, stopLoss,
                                                                                                   takeProfit))
                    co_return OrderResult::fail(*invalid, platform, QStringLiteral("tpsl-direction-invalid"));
            }
        }
        if (operations) {
            const std::optional<QString> side = positionSide.trimmed().isEmpty() ? std::nullopt
                                                                                 : std::optional<QString>(positionSide);
            auto updating = operations->updateFuturesPositionTpSlByContext(*account, category, side, service, stopLoss,
                                                                           symbol, takeProfit);
            reply = co_await std::move(updating);
        } else {
            reply = {{QStringLiteral("success"), false},
                     {QStringLiteral("message"), i18n(QStringLiteral("platform_service_type_mismatch"),
                                                      {{QStringLiteral("platform"), platform}})}};
        }
    } catch (...) {
        const QString error = UnhandledErrors::describe(std::current_exception());
        debugPrint(QStringLiteral("[OrderService][position-tpsl][error] accountKey=%1 platform=%2 error=%3\n")
                       .arg(accountKey, platform, error));
        co_return OrderResult::fail(error, platform, kTpSlUpdateFailed);
    }

    if (!replyAccepted(reply)) {
        QString message = RowReaders::text(reply.value(QStringLiteral("message")));
        if (message.isEmpty())
            message = i18n(QStringLiteral("platform_modify_take_profit_stop_loss_failed"),
                           {{QStringLiteral("platform"), platform}});
        co_return OrderResult::fail(message, platform, kTpSlUpdateFailed, reply);
    }
    if (!alive.expired()) {
        if (oneRequest) {
            if (takeProfit && *takeProfit > 0)
                m_cues.rememberPendingPositionTpSlCue(accountKey, true, position, *takeProfit);
            if (stopLoss && *stopLoss > 0)
                m_cues.rememberPendingPositionTpSlCue(accountKey, false, position, *stopLoss);
            optimisticallyUpdateFuturesPositionTpSl(accountKey, position, shownPrice(stopLoss), shownPrice(takeProfit));
        }
        runDetached(
            m_refresher.refreshRecordsAfterAction(toOrderAccount(accountKey, *account), OrderMarketType::futures));
        m_refresher.scheduleFuturesSnapshotRefresh(accountKey);
        m_refresher.scheduleFuturesOpenOrdersRefresh(accountKey, true);
    }
    const QString requestId = RowReaders::text(reply.value(QStringLiteral("requestId")));
    co_return OrderResult::ok(platform, reply,
                              requestId.isEmpty() ? platform.toLower() + QStringLiteral("-position-trading-stop")
                                                  : requestId);
}

void OrderService::registerPendingFuturesPositionTpSlProtection(const QString &accountKey, const QVariantMap &position,
                                                                std::optional<double> stopLoss,
                                                                std::optional<double> takeProfit)
{
    if (accountKey.trimmed().isEmpty() || (!stopLoss && !takeProfit))
        return;
    if (takeProfit && *takeProfit > 0)
        m_cues.rememberPendingPositionTpSlCue(accountKey, true, position, *takeProfit);
    if (stopLoss && *stopLoss > 0)
        m_cues.rememberPendingPositionTpSlCue(accountKey, false, position, *stopLoss);
    optimisticallyUpdateFuturesPositionTpSl(accountKey, position, shownPrice(stopLoss), shownPrice(takeProfit));
}
