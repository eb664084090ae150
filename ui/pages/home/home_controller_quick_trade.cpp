#include "core/accounts/permission_service.h"
#include "core/format/general_utils.h"
#include "core/i18n/translation.h"
#include "core/orders/contract/order_result.h"
#include "core/orders/service/account_cache.h"
#include "core/orders/service/order_service.h"
#include "core/shell/audio_service.h"
#include "core/shell/chart_window_model.h"
#include "core/storage/config_service.h"
#include "core/storage/order_config_service.h"
#include "framework/async.h"
#include "framework/debug_printer.h"
#include "ui/pages/home/home_controller.h"
#include "ui/pages/home/home_quick_trade.h"

namespace {

template <class T>
T *findService()
{
    return ServiceLocator::instance().find<T>();
}

QString tr(const char *key)
{
    return Translation::text(QLatin1String(key));
}

} // namespace

void HomeController::quickTradeAlert(bool error, const QString &title, const QString &message)
{
    debugPrint(QStringLiteral("quick trade: ") + message);
    if (showQuickTradeAlert)
        showQuickTradeAlert(error, title, message);
}

void HomeController::submitQuickTradeOrder(const ChartTile &tile, OrderSide side)
{
    if (!tile)
        return;
    const QString key = chartWindowKey(*tile);
    if (quickTradeSubmittingKeys.contains(key)) {
        quickTradeAlert(false, QString(), tr("order_submitting_please_wait"));
        return;
    }
    quickTradeSubmittingKeys.insert(key);
    std::weak_ptr<int> alive = m_alive;
    runDetached([](HomeController *self, std::weak_ptr<int> alive, ChartTile tile, OrderSide side,
                   QString key) -> QCoro::Task<> {
        try {
            co_await self->runQuickTrade(tile, side);
        } catch (...) {
            if (!alive.expired())
                self->quickTradeSubmittingKeys.remove(key);
            throw;
        }
        if (!alive.expired())
            self->quickTradeSubmittingKeys.remove(key);
    }(this, alive, tile, side, key));
}

QCoro::Task<bool> HomeController::passQuickTradeGate()
{
    auto *permissions = findService<PermissionService>();
    if (!permissions)
        co_return true;
    if (permissionContext)
        co_return co_await permissions->ensure(permissionContext.data(), PermissionFeature::createOrder);
    const PermissionDecision decision = permissions->check(PermissionFeature::createOrder);
    if (!decision.allowed)
        quickTradeAlert(false, tr("permission_denied_title"), decision.message);
    co_return decision.allowed;
}

QCoro::Task<> HomeController::runQuickTrade(ChartTile tile, OrderSide side)
{
    std::weak_ptr<int> alive = m_alive;
    if (!co_await passQuickTradeGate() || alive.expired())
        co_return;
    const ChartWindowModel &model = *tile;
    if (GeneralUtils::normalizeSymbolPair(model.symbol).isEmpty()) {
        quickTradeAlert(false, QString(), tr("symbol_empty_cannot_place_order"));
        co_return;
    }

    // Only the current account trades: the one the gate checked and whose
    // lines the tile shows.
    auto *accounts = findService<AccountCache>();
    const std::optional<QVariantMap> account = accounts ? accounts->currentLoggedInAccount() : std::nullopt;
    if (!account) {
        quickTradeAlert(false, QString(), tr("no_available_accounts"));
        co_return;
    }
    auto *orderConfig = findService<OrderConfigService>();
    const int storedLeverage = orderConfig ? orderConfig->lever() : 10;
    if (auto *config = findService<ConfigService>()) {
        if (const auto reason = HomeQuickTrade::disableReason(*config, *account, model, storedLeverage)) {
            quickTradeAlert(false, QString(),
                            Translation::text(QStringLiteral("no_available_accounts_with_detail"),
                                              {{QStringLiteral("detail"), *reason}}));
            co_return;
        }
    }
    const QString platform = account->value(QStringLiteral("platform")).toString().trimmed();
    if (platform.isEmpty()) {
        quickTradeAlert(false, QString(), tr("account_platform_empty_cannot_place_order"));
        co_return;
    }
    const double price = HomeQuickTrade::referencePrice(model, side);
    if (price <= 0) {
        quickTradeAlert(false, QString(), tr("current_price_unavailable_cannot_place_order"));
        co_return;
    }
    auto *config = findService<ConfigService>();
    const OrderRequest request = HomeQuickTrade::buildRequest(model, side, platform, price, storedLeverage,
                                                              config ? config->defaultDataSource() : QString());

    auto *audio = findService<AudioService>();
    if (showOrderMask)
        showOrderMask(true);
    std::optional<OrderResult> result;
    QString failure;
    try {
        result = co_await OrderService::to().submitOrderByAccountKey(HomeQuickTrade::accountKey(*account), request);
    } catch (const std::exception &error) {
        failure = QString::fromUtf8(error.what());
    }
    if (alive.expired())
        co_return;
    if (result && result->success) {
        if (audio)
            audio->playOpenPosition();
    } else if (result) {
        if (audio)
            audio->playError();
        const QString message = result->message.value_or(QString());
        quickTradeAlert(true, tr("one_click_trade_order_failed"),
                        message.isEmpty() ? tr("please_retry_later") : message);
    } else {
        debugPrint(QStringLiteral("quick trade submit error: ") + failure);
        if (audio)
            audio->playError();
        quickTradeAlert(true, tr("one_click_trade_order_failed"), tr("order_request_exception_retry"));
    }
    if (showOrderMask)
        showOrderMask(false);
}
