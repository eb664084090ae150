#include "core/trading/open_order_cancel_use_cases.h"

#include "core/exchange_kit/row_readers.h"
#include "core/i18n/translation.h"
#include "core/orders/service/order_service.h"
#include "core/trading/trading_row_policy.h"
#include "core/trading/trading_use_case_support.h"

#include <cmath>

namespace {

using Support = TradingUseCaseSupport;

constexpr double kEpsilon = 1e-8;

// Clears the caller's in-progress flag on every way out, also when the call throws.
class FlagReset {
public:
    explicit FlagReset(std::function<void()> reset) : m_reset(std::move(reset)) {}
    ~FlagReset() { m_reset(); }
    FlagReset(const FlagReset &) = delete;
    FlagReset &operator=(const FlagReset &) = delete;

private:
    std::function<void()> m_reset;
};

} // namespace

QCoro::Task<bool> OpenOrderCancelUseCase::execute(OpenOrderCancelIntent intent,
                                                  std::function<bool(const QVariantMap &)> isCanceling,
                                                  std::function<void(const QVariantMap &, bool)> setCanceling,
                                                  TradingAlert showAlert) const
{
    const QVariantMap row = intent.row;
    const QString title = i18n(QStringLiteral("cancel_failed"));
    const QString accountKey = Support::trimmed(row, QStringLiteral("accountKey"));
    if (accountKey.isEmpty()) {
        co_await showAlert(title, i18n(QStringLiteral("missing_account_info_cannot_cancel")));
        co_return false;
    }
    if (isCanceling(row))
        co_return false;
    setCanceling(row, true);
    const FlagReset reset([&] { setCanceling(row, false); });

    OrderService &orders = OrderService::to();
    OrderResult result;
    if (intent.kind == OpenOrderCancelKind::spot)
        result = co_await orders.cancelSpotOrderByAccountKey(accountKey, row);
    else
        result = co_await orders.cancelFuturesOrderByAccountKey(accountKey, row);
    if (result.success) {
        Support::playClosePosition();
        co_return true;
    }
    if (result.isOutcomeUnknown()) {
        // Not a failure: the lists, refreshed by the order service, settle it.
        co_await showAlert(i18n(QStringLiteral("cancel_order")), i18n(QStringLiteral("cancel_sent_confirming")));
        co_return false;
    }
    Support::playError();
    co_await showAlert(title, Support::messageOf(result, QStringLiteral("please_retry_later")));
    co_return false;
}

bool FuturesPositionCloseUseCase::isQuantityInContracts(const QVariantMap &row, double closeQuantity)
{
    const auto size = TradingRowPolicies::ofRow(row)->sizeClose(row, closeQuantity, true);
    return size && size->inContracts;
}

QCoro::Task<bool> FuturesPositionCloseUseCase::execute(FuturesPositionCloseIntent intent,
                                                       std::function<bool(const QVariantMap &)> isClosing,
                                                       SetClosing setClosing, TradingAlert showAlert) const
{
    const QVariantMap row = intent.row;
    const QString accountKey = Support::text(row, QStringLiteral("accountKey"));
    const QString symbol = Support::text(row, QStringLiteral("symbol"));
    const QString side = Support::text(row, QStringLiteral("side"));
    const QString positionSide = Support::text(row, QStringLiteral("positionSide"));
    const std::shared_ptr<TradingRowPolicy> policy = TradingRowPolicies::ofRow(row);
    const QString mode = RowReaders::firstNonEmptyText(row, {QStringLiteral("productType"), QStringLiteral("mode")});
    const double positionQty = std::abs(Support::number(row, QStringLiteral("qty")));
    const double closeQty = intent.quantityOverride ? std::abs(*intent.quantityOverride) : positionQty;
    const QString title = i18n(intent.closeAll ? QStringLiteral("close_position_failed")
                                               : QStringLiteral("partial_close_position_failed"));

    if (accountKey.isEmpty() || symbol.isEmpty() || !(closeQty > 0)) {
        co_await showAlert(title, i18n(QStringLiteral("missing_account_symbol_quantity_cannot_close")));
        co_return false;
    }
    if (closeQty - positionQty > kEpsilon) {
        co_await showAlert(title, i18n(QStringLiteral("close_quantity_cannot_exceed_position")));
        co_return false;
    }
    const bool whole = !intent.quantityOverride || std::abs(closeQty - positionQty) <= kEpsilon;
    const std::optional<TradingRowPolicy::CloseSize> size = policy->sizeClose(row, closeQty, whole);
    if (!size) {
        co_await showAlert(title, i18n(QStringLiteral("order_quantity_too_small_approx_less_than_one_contract"),
                                       {{QStringLiteral("raw"), RowReaders::formatOrderValue(closeQty)}}));
        co_return false;
    }
    if (isClosing(row))
        co_return false;
    setClosing(row, true, intent.fromPartialAction);
    const FlagReset reset([&] { setClosing(row, false, false); });

    OrderService::FuturesPositionClose close;
    close.accountKey = accountKey;
    close.closeAll = intent.closeAll;
    close.mode = mode.isEmpty() ? std::nullopt : std::optional(mode);
    close.positionSide = positionSide;
    close.quantityInContracts = size->inContracts;
    close.quantity = size->quantity;
    close.side = side;
    close.symbol = symbol;
    const OrderResult result = co_await OrderService::to().closeFuturesPositionByAccountKey(close);
    if (!result.success) {
        Support::playError();
        co_await showAlert(title, Support::messageOf(result, QStringLiteral("please_retry_later")));
        co_return false;
    }
    if (intent.closeAll)
        co_await policy->afterFullClose(row);
    Support::playClosePosition();
    co_return true;
}
