#include "exchanges/bitget/orders/bitget_futures_adapter.h"
#include "exchanges/bitget/orders/bitget_plan_cancel.h"

#include "core/exchange_kit/row_readers.h"
#include "core/i18n/translation.h"
#include "exchanges/bitget/bitget_service.h"

namespace {

// A row's product type, else the symbol's suffix decides.
QString cancelProductTypeOf(const QVariantMap &row, const QString &symbol)
{
    const QString given = RowReaders::upper(row.value(QStringLiteral("productType")));
    if (!given.isEmpty())
        return given;
    if (symbol.endsWith(QLatin1String("USDC")))
        return QStringLiteral("USDC-FUTURES");
    if (symbol.endsWith(QLatin1String("USDT")))
        return QStringLiteral("USDT-FUTURES");
    return QStringLiteral("COIN-FUTURES");
}

// A row's margin coin, else the product type's; coin-margined rows send none.
QString cancelMarginCoinOf(const QVariantMap &row, const QString &productType)
{
    const QString given = RowReaders::trimmed(row.value(QStringLiteral("marginCoin")));
    if (!given.isEmpty())
        return given;
    if (productType == QLatin1String("USDT-FUTURES"))
        return QStringLiteral("USDT");
    if (productType == QLatin1String("USDC-FUTURES"))
        return QStringLiteral("USDC");
    return {};
}

} // namespace

QCoro::Task<QVariantMap> BitgetFuturesAdapter::cancelOrderByContext(OrderAccount account, QVariantMap row,
                                                                    TradePlatformService &)
{
    if (account.apiPassphrase.isEmpty())
        co_return QVariantMap{{QStringLiteral("success"), false},
                              {QStringLiteral("message"), i18n(QStringLiteral("missing_api_passphrase"))}};
    BitgetPlanCancel::Target target;
    target.symbol = RowReaders::upper(row.value(QStringLiteral("symbol")));
    target.productType = cancelProductTypeOf(row, target.symbol);
    target.marginCoin = cancelMarginCoinOf(row, target.productType);
    target.orderId = RowReaders::trimmed(row.value(QStringLiteral("orderId")));
    if (target.orderId.isEmpty())
        target.clientOid = RowReaders::firstNonEmptyText(row, {QStringLiteral("clientOrderId"),
                                                               QStringLiteral("clientOid")});
    if (target.orderId.isEmpty() && target.clientOid.isEmpty())
        co_return QVariantMap(); // nothing to cancel: the order service asks to retry later
    if (RowReaders::flag(row, QStringLiteral("isPlan")) || RowReaders::flag(row, QStringLiteral("isAlgo"))) {
        target.planType = RowReaders::trimmed(row.value(QStringLiteral("planType")));
        auto cancelling = BitgetPlanCancel::cancel(account, target);
        co_return co_await std::move(cancelling);
    }

    QVariantMap body{{QStringLiteral("symbol"), target.symbol}, {QStringLiteral("productType"), target.productType}};
    if (!target.marginCoin.isEmpty())
        body.insert(QStringLiteral("marginCoin"), target.marginCoin);
    if (!target.orderId.isEmpty())
        body.insert(QStringLiteral("orderId"), target.orderId);
    else
        body.insert(QStringLiteral("clientOid"), target.clientOid);
    auto posting = BitgetOrderRest::post(account, QStringLiteral("/api/v2/mix/order/cancel-order"), body);
    const BitgetOrderRest::Outcome outcome = co_await std::move(posting);
    QMap<QString, QString> query{{QStringLiteral("symbol"), target.symbol},
                                 {QStringLiteral("productType"), target.productType}};
    if (!target.orderId.isEmpty())
        query.insert(QStringLiteral("orderId"), target.orderId);
    else
        query.insert(QStringLiteral("clientOid"), target.clientOid);
    auto settling = BitgetOrderRest::settleCancel(account, outcome,
                                                  {QStringLiteral("/api/v2/mix/order/detail"), query});
    co_return co_await std::move(settling);
}
