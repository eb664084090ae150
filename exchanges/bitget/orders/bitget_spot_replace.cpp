// Replacing an open Bitget spot order with a new price, size and preset
// TP/SL through "cancel-replace-order", posted once.

#include "exchanges/bitget/orders/bitget_spot_adapter.h"

#include "core/exchange_kit/exchange_error_text.h"
#include "core/exchange_kit/row_readers.h"
#include "core/i18n/translation.h"
#include "exchanges/bitget/bitget_service.h"

QCoro::Task<OrderResult> BitgetSpotAdapter::cancelReplaceSpotOpenOrderPresetTpSl(OrderAccount account,
                                                                                 Replacement replacement)
{
    using namespace BitgetQuantize;
    const QString requestId = BitgetOrderRest::newRequestId();
    const QString platform = BitGetService::platformName();
    const auto refused = [&](const QString &message) { return OrderResult::fail(message, platform, requestId); };
    const QString symbol = replacement.symbol.trimmed().toUpper();
    const QString orderId = replacement.orderId.trimmed();
    const QString clientOrderId = replacement.clientOrderId.trimmed();
    if (account.apiPassphrase.isEmpty())
        co_return refused(i18n(QStringLiteral("bitget_spot_tpsl_no_passphrase")));
    if (symbol.isEmpty())
        co_return refused(i18n(QStringLiteral("bitget_spot_tpsl_no_symbol")));
    if (orderId.isEmpty() && clientOrderId.isEmpty())
        co_return refused(i18n(QStringLiteral("bitget_spot_tpsl_no_order_id")));
    if (!(replacement.price > 0) || !(replacement.size > 0))
        co_return refused(i18n(QStringLiteral("bitget_spot_tpsl_price_or_size_invalid")));

    OrderRequest::Fields probe;
    probe.platform = platform;
    probe.symbol = symbol;
    probe.type = OrderTypeKind::limit;
    probe.quantity = replacement.size;
    probe.price = replacement.price;
    const std::optional<BitgetSymbolMeta> catalog = m_meta.resolve(OrderRequest(probe));
    const std::optional<BitgetSymbolMeta> meta =
        catalog || replacement.priceScaleHint ? std::optional<BitgetSymbolMeta>(
            catalog.value_or(BitgetSymbolMeta()).withPriceScaleHint(replacement.priceScaleHint))
                                              : std::nullopt;
    const double priceOnGrid = price(meta, replacement.price);
    const double sizeOnGrid = spotSize(meta, false, replacement.size);
    if (!(priceOnGrid > 0) || !(sizeOnGrid > 0))
        co_return refused(i18n(QStringLiteral("bitget_spot_price_or_size_off_grid")));

    const QString newClientOid = BitgetOrderRest::stampedId(QStringLiteral("lm_spot_mod_"));
    QVariantMap body{{QStringLiteral("symbol"), symbol},
                     {QStringLiteral("newClientOid"), newClientOid},
                     {QStringLiteral("price"), format(priceOnGrid)},
                     {QStringLiteral("size"), format(sizeOnGrid)}};
    if (!orderId.isEmpty())
        body.insert(QStringLiteral("orderId"), orderId);
    else
        body.insert(QStringLiteral("clientOid"), clientOrderId);
    const auto putPrice = [&](const QString &key, const std::optional<double> &value) {
        if (const double onGrid = price(meta, value.value_or(0)); onGrid > 0)
            body.insert(key, format(onGrid));
    };
    putPrice(QStringLiteral("presetTakeProfitPrice"), replacement.takeProfitTrigger);
    putPrice(QStringLiteral("executeTakeProfitPrice"), replacement.takeProfitExecute);
    putPrice(QStringLiteral("presetStopLossPrice"), replacement.stopLossTrigger);
    putPrice(QStringLiteral("executeStopLossPrice"), replacement.stopLossExecute);

    const QVariantMap markers{{QStringLiteral("__localNewClientOid"), newClientOid},
                              {QStringLiteral("__localNewPrice"), priceOnGrid},
                              {QStringLiteral("__localNewSize"), sizeOnGrid}};
    auto posting = BitgetOrderRest::postChange(account, QStringLiteral("/api/v2/spot/trade/cancel-replace-order"), body,
                                               requestId, QStringLiteral("[Bitget][Spot][cancel-replace][preset-tpsl]"),
                                               markers);
    OrderResult result = co_await std::move(posting);
    if (result.isOutcomeUnknown()) {
        // The replacement may have been made: it carries the new client id,
        // and one read of that settles it; nothing is sent again.
        auto settling = BitgetOrderRest::settleChange(account, std::move(result),
                                                      {QStringLiteral("/api/v2/spot/trade/orderInfo"),
                                                       {{QStringLiteral("clientOid"), newClientOid}}},
                                                      priceOnGrid, requestId, markers);
        co_return co_await std::move(settling);
    }
    if (!result.success)
        co_return result;
    // An accepted call can still report that the replacement failed.
    const QVariantMap data = result.raw->value(QStringLiteral("data")).toMap();
    const QString state = RowReaders::trimmed(data.value(QStringLiteral("success"))).toLower();
    if (!state.isEmpty() && state != QLatin1String("success")) {
        const QString message = RowReaders::trimmed(data.value(QStringLiteral("msg")));
        co_return OrderResult::fail(exchangeErrorText(QStringLiteral("Bitget"), QString(),
                                                      message.isEmpty()
                                                          ? i18n(QStringLiteral("bitget_cancel_replace_failed"))
                                                          : message),
                                    platform, requestId, result.raw);
    }
    co_return result;
}
