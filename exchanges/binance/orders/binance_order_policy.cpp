#include "exchanges/binance/orders/binance_order_policy.h"

#include "core/exchange_kit/row_readers.h"
#include "core/orders/service/order_row_keys.h"
#include "exchanges/binance/orders/binance_spot_order_list_cancel.h"
#include "exchanges/binance/orders/binance_spot_trigger_rows.h"

namespace {

// How long a trade-line resubmit placeholder outlives the old order's removal.
constexpr qint64 kResubmitPlaceholderWindowMs = 20000;

} // namespace

QCoro::Task<std::optional<OrderResult>> BinanceOrderPolicy::cancelSpotGroup(OrderService &service, QVariantMap account,
                                                                            QString accountKey, QVariantMap row,
                                                                            bool suppressRefresh)
{
    if (!BinanceSpotOrderListCancel::shouldCancel(false, row, QStringLiteral("BINANCE")))
        co_return std::nullopt;
    co_return co_await BinanceSpotOrderListCancel::tryCancel(service, std::move(account), std::move(accountKey),
                                                             std::move(row), suppressRefresh);
}

QList<QVariantMap> BinanceOrderPolicy::foldSpotOpenOrders(const QList<QVariantMap> &rows) const
{
    return BinanceSpotTriggerRows::deduplicateOpenOrders(rows);
}

bool BinanceOrderPolicy::keepsSpotRowOnRemove(const QList<QVariantMap> &held, const QVariantMap &row,
                                              qint64 nowMs) const
{
    const QString symbol = RowReaders::rowSymbolPair(row).toUpper();
    const QSet<QString> tokens = BinanceSpotTriggerRows::identityTokens(row);
    if (OrderRowKeys::platformOf(row) != QLatin1String("BINANCE") || !BinanceSpotTriggerRows::isTriggerTradeLineRow(row)
        || symbol.isEmpty() || tokens.isEmpty())
        return false;
    for (const QVariantMap &candidate : held) {
        const qint64 time = RowReaders::rowTimeMs(candidate);
        if (RowReaders::flag(candidate, QStringLiteral("__preserveDuringTradeLineResubmit")) && time > 0
            && nowMs - time < kResubmitPlaceholderWindowMs
            && BinanceSpotTriggerRows::isSameTradeLineSlot(candidate, tokens, symbol))
            return true;
    }
    return false;
}
