#include "core/trading/trading_row_policy.h"

#include "core/exchange_kit/row_readers.h"
#include "core/exchange_kit/venue_keyed_table.h"
#include "core/trading/futures_quantity_validation.h"

FuturesQuantityValidationResult TradingRowPolicy::checkFuturesQuantity(const FuturesQuantityFacts &facts) const
{
    return FuturesQuantityRules::byLotStep(facts);
}

bool TradingRowPolicy::sizesRowCloseInContracts(const QVariantMap &row, double) const
{
    return row.value(QStringLiteral("quantityInContract")).toBool()
           || row.value(QStringLiteral("qtyUnit")).toString().trimmed().toLower() == QLatin1String("contract");
}

QCoro::Task<> TradingRowPolicy::afterFullClose(QVariantMap)
{
    co_return;
}

namespace {

VenueKeyedTable<TradingRowPolicy> &table()
{
    static VenueKeyedTable<TradingRowPolicy> policies;
    return policies;
}

} // namespace

std::shared_ptr<TradingRowPolicy> TradingRowPolicies::install(const QString &platform,
                                                              std::shared_ptr<TradingRowPolicy> policy)
{
    return table().install(platform, std::move(policy));
}

std::shared_ptr<TradingRowPolicy> TradingRowPolicies::of(const QString &platform)
{
    if (std::shared_ptr<TradingRowPolicy> policy = table().find(platform))
        return policy;
    static const std::shared_ptr<TradingRowPolicy> none = std::make_shared<TradingRowPolicy>();
    return none;
}

std::shared_ptr<TradingRowPolicy> TradingRowPolicies::ofRow(const QVariantMap &row)
{
    return of(RowReaders::text(row.value(QStringLiteral("platform"))));
}

std::vector<std::shared_ptr<TradingRowPolicy>> TradingRowPolicies::all()
{
    return table().all();
}
