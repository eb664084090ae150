#include "exchanges/htx/orders/htx_futures_order_rules.h"

#include "core/exchange_kit/decimal_step.h"
#include "core/exchange_kit/row_readers.h"
#include "core/i18n/translation.h"
#include "core/storage/config_service.h"

#include <bit>
#include <charconv>
#include <cmath>

namespace HtxFuturesOrderRules {

namespace {

// A coin value within a billionth of a whole contract counts as on it.
constexpr double kGridTolerance = 1e-9;
// 2^63: the first whole number a contract count no longer holds.
constexpr double kVolumeLimit = 9223372036854775808.0;
// The most decimals a tick is counted with.
constexpr int kMaxTickDecimals = 16;

QString lowerText(const QVariantMap &extra, const QStringList &keys)
{
    return RowReaders::firstNonEmptyText(extra, keys).toLower();
}

QString upperText(const QVariantMap &extra, const QString &key)
{
    return RowReaders::upper(extra.value(key)).trimmed();
}

// "0.5" for 0.5, "2" for 2.0: eight decimals without trailing zeros.
QString compactNumber(double value)
{
    QString text = QString::number(value, 'f', 8);
    while (text.contains(QLatin1Char('.')) && (text.endsWith(QLatin1Char('0')) || text.endsWith(QLatin1Char('.'))))
        text.chop(1);
    return text;
}

bool quantityInContracts(const OrderRequest &request)
{
    const QVariantMap &extra = request.extra();
    const QVariant flag = RowReaders::firstPresent(extra, {QStringLiteral("htxQuantityInContract"),
                                                           QStringLiteral("quantityInContract")});
    return flag.typeId() == QMetaType::Bool && flag.toBool();
}

bool canPromoteCloseAll(const OrderRequest &request)
{
    return !quantityInContracts(request) && request.isFutures() && request.isReduceOnly()
           && RowReaders::flag(request.extra(), QStringLiteral("closeAll")) && request.quantity() > 0;
}

bool canPromoteStrategyPercentOrder(const OrderRequest &request, const ContractMeta &meta, bool usdt)
{
    const QVariantMap &extra = request.extra();
    if (quantityInContracts(request) || !request.isFutures() || request.isReduceOnly())
        return false;
    if (RowReaders::trimmed(extra.value(QStringLiteral("source"))).toLower() != QLatin1String("blueprint"))
        return false;
    const QString qtyMode = RowReaders::trimmed(extra.value(QStringLiteral("qtyMode"))).toLower();
    if (qtyMode != QLatin1String("percent") && qtyMode != QLatin1String("percentage"))
        return false;
    const bool fromQuote = RowReaders::trimmed(extra.value(QStringLiteral("submitQuantityUnit"))).toLower()
                               == QLatin1String("quote")
                           || RowReaders::trimmed(extra.value(QStringLiteral("inputQuantityUnit"))).toLower()
                                  == QLatin1String("quote")
                           || RowReaders::flag(extra, QStringLiteral("normalizedFromQuote"));
    if (!fromQuote)
        return false;
    const std::optional<double> reference = request.referencePrice() ? request.referencePrice()
                                            : request.price()        ? request.price()
                                                                     : request.triggerPrice();
    if (!reference || *reference <= 0 || meta.contractSize <= 0)
        return false;
    const double capital = RowReaders::toDouble(extra.value(QStringLiteral("availableCapital")));
    // A coin-margined contract's size is its value already (USD).
    const double oneContract = usdt ? meta.contractSize * *reference : meta.contractSize;
    if (capital <= 0 || oneContract > capital)
        return false;
    const double riskMax = RowReaders::toDouble(extra.value(QStringLiteral("riskMaxOrderValue")));
    return riskMax <= 0 || oneContract <= riskMax;
}

// value written with that many decimals and read back, as
// QString::number(value, 'f', decimals).toDouble() does, without the text:
// both round the exact binary value, and differ only on an exact half (Qt
// rounds it away from zero), which is left to Qt.
double roundToDecimals(double value, int decimals)
{
    if (!std::isfinite(value) || value == 0)
        return QString::number(value, 'f', decimals).toDouble();
    int exponent = 0;
    const double fraction = std::frexp(value, &exponent);
    const auto mantissa = static_cast<quint64>(std::ldexp(std::fabs(fraction), 53));
    // value = odd * 2^lowestBit; an exact half at these decimals has lowestBit == -(decimals + 1).
    const int lowestBit = exponent - 53 + std::countr_zero(mantissa);
    if (lowestBit == -(decimals + 1))
        return QString::number(value, 'f', decimals).toDouble();
    char text[400];
    const std::to_chars_result written = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed,
                                                       decimals);
    double rounded = 0.0;
    if (written.ec != std::errc() || std::from_chars(text, written.ptr, rounded).ec != std::errc())
        return QString::number(value, 'f', decimals).toDouble();
    return rounded;
}

VolumeCheck invalid(const QString &message)
{
    VolumeCheck check;
    check.message = message;
    return check;
}

} // namespace

std::optional<ContractMeta> contractMetaFromCatalogRow(const std::optional<QVariantMap> &row)
{
    if (!row)
        return std::nullopt;
    const QVariantMap extra = ConfigService::parseSymbolExtra(row->value(QStringLiteral("extra")));
    const QVariantMap priceFilter = extra.value(QStringLiteral("PRICE_FILTER")).toMap();
    ContractMeta meta;
    const double size = RowReaders::toDouble(
        RowReaders::firstPresent(extra, {QStringLiteral("contract_size"), QStringLiteral("contractSize"),
                                         QStringLiteral("ctVal"), QStringLiteral("sizeMultiplier")}));
    meta.contractSize = size > 0 ? size : 1.0;
    QVariant tickValue = RowReaders::firstPresent(extra, {QStringLiteral("price_tick"), QStringLiteral("priceTick"),
                                                          QStringLiteral("tickSize"), QStringLiteral("tickSz")});
    if (RowReaders::isMissing(tickValue))
        tickValue = priceFilter.value(QStringLiteral("tickSize"));
    double tick = RowReaders::toDouble(tickValue);
    if (tick <= 0) {
        bool ok = false;
        const int place = RowReaders::trimmed(row->value(QStringLiteral("price_place"))).toInt(&ok);
        if (ok && place >= 0)
            tick = std::pow(10.0, -place);
    }
    meta.priceTick = tick > 0 ? tick : 0.0001;
    return meta;
}

bool isUsdtContract(const OrderRequest &request)
{
    const QString mode = request.mode() ? request.mode()->toUpper()
                                        : upperText(request.extra(), QStringLiteral("mode"));
    if (mode.contains(QLatin1String("USDT")) || mode.contains(QLatin1String("USDC")))
        return true;
    if (mode.contains(QLatin1String("COIN")))
        return false;
    const QString symbol = request.symbol().toUpper();
    return symbol.contains(QLatin1String("USDT")) || symbol.contains(QLatin1String("USDC"));
}

QString restPath(bool usdt, const QString &name)
{
    return (usdt ? QStringLiteral("/linear-swap-api/v1/swap_cross_") : QStringLiteral("/swap-api/v1/swap_")) + name;
}

VolumeCheck checkOrderVolume(const std::optional<ContractMeta> &meta, const OrderRequest &request, bool usdt)
{
    if (!(request.quantity() > 0))
        return invalid(i18n(QStringLiteral("order_quantity_invalid")));
    if (!meta || meta->contractSize <= 0)
        return invalid(i18n(QStringLiteral("contract_face_value_fetch_failed")));
    // What is counted in contracts: the contracts themselves, the base
    // quantity (USDT-margined) or its value in the coin (coin-margined).
    double dividend = request.quantity();
    double divisor = meta->contractSize;
    const bool valueInCoin = !usdt && !quantityInContracts(request);
    double price = 0.0; // of a coin value
    if (quantityInContracts(request)) {
        divisor = 1.0;
    } else if (valueInCoin) {
        for (const std::optional<double> &candidate :
             {request.referencePrice(), request.price(), request.triggerPrice()})
            if (price <= 0 && candidate && *candidate > 0)
                price = *candidate;
        if (!(price > 0))
            return invalid(i18n(QStringLiteral("current_price_unavailable_cannot_place_order")));
        dividend = request.quantity() * price;
    }
    const double raw = dividend / divisor;
    if (!(raw > 0))
        return invalid(i18n(QStringLiteral("order_quantity_too_small_cannot_form_valid_contracts")));
    const QString tooSmall = i18n(QStringLiteral("order_quantity_too_small_approx_less_than_one_contract"),
                                  {{QStringLiteral("raw"), compactNumber(raw)}});
    if (raw >= 0.99999999) {
        // Contracts are counted in exact decimal from the typed digits:
        // 1234567.89 at 0.01 a contract is 123456789 contracts, though the
        // binary quotient is 123456788.99999999, and 0.29 BTC at 40000 USD in
        // contracts of 100 USD is 116, though the binary value is 11599.999….
        // A coin quantity derived from a USD amount (100 / 45913.7 BTC) is
        // binary already: within a billionth of the next whole contract it is on it.
        double whole = DecimalStep::floorQuotient(dividend, divisor, 1.0);
        bool onNextContract = false;
        if (valueInCoin) {
            whole = DecimalStep::floorProductQuotient(request.quantity(), price, divisor, 1.0);
            onNextContract = std::abs(raw - (whole + 1)) <= kGridTolerance;
            if (onNextContract)
                whole += 1;
        }
        if (whole < 1)
            return invalid(tooSmall);
        // Beyond a 64-bit count (or infinite) the volume cannot be written.
        if (!(whole < kVolumeLimit))
            return invalid(i18n(QStringLiteral("order_quantity_invalid")));
        VolumeCheck check;
        check.valid = true;
        check.volume = static_cast<qint64>(whole);
        check.rawVolume = raw;
        // Rounded when the exact count has a fraction: its floor and its ceiling differ.
        check.rounded = valueInCoin
                            ? !onNextContract
                                  && whole
                                         != -DecimalStep::floorProductQuotient(-request.quantity(), price, divisor, 1.0)
                            : DecimalStep::floor(dividend, divisor) != dividend;
        return check;
    }
    if (canPromoteCloseAll(request) || canPromoteStrategyPercentOrder(request, *meta, usdt)) {
        VolumeCheck check;
        check.valid = true;
        check.volume = 1;
        check.rawVolume = raw;
        check.rounded = true;
        check.promotedToMinVolume = true;
        return check;
    }
    return invalid(tooSmall);
}

int tickDecimals(double tick)
{
    if (!(tick > 0))
        return 8;
    for (int i = 0; i <= kMaxTickDecimals; ++i) {
        // At least one whole unit: a tick of 1e-9 is not "0 decimals".
        const double scaled = tick * std::pow(10.0, i);
        if (std::round(scaled) >= 1 && std::abs(scaled - std::round(scaled)) <= 1e-8)
            return i;
    }
    return 8;
}

double normalizePrice(const std::optional<ContractMeta> &meta, double price)
{
    if (!(price > 0))
        return 0.0;
    if (!meta || !(meta->priceTick > 0))
        return price;
    if (!std::isfinite(price))
        return 0.0;
    const double steps = std::round(price / meta->priceTick);
    // A price too large to count in ticks is on the grid as far as a double tells.
    if (!std::isfinite(steps))
        return price;
    return roundToDecimals(steps * meta->priceTick, tickDecimals(meta->priceTick));
}

QString resolveOffset(const OrderRequest &request)
{
    if (request.isReduceOnly())
        return QStringLiteral("close");
    const QString offset = lowerText(request.extra(), {QStringLiteral("offset"), QStringLiteral("tradeSide")});
    return offset == QLatin1String("close") ? offset : QStringLiteral("open");
}

QString resolveDirection(const OrderRequest &request)
{
    return request.side() == OrderSide::buy ? QStringLiteral("buy") : QStringLiteral("sell");
}

QString resolveOrderPriceType(const OrderRequest &request)
{
    if (request.type() != OrderTypeKind::limit && request.type() != OrderTypeKind::limitStopLoss)
        return QStringLiteral("opponent");
    const QString tif = request.timeInForce().value_or(QString()).trimmed().toUpper();
    return tif == QLatin1String("IOC")   ? QStringLiteral("ioc")
           : tif == QLatin1String("FOK") ? QStringLiteral("fok")
                                         : QStringLiteral("limit");
}

QString resolveTriggerOrderPriceType(const OrderRequest &request)
{
    const QString explicitType = RowReaders::trimmed(request.extra().value(QStringLiteral("orderPriceType")));
    if (!explicitType.isEmpty())
        return explicitType;
    return request.type() == OrderTypeKind::limitStopLoss ? QStringLiteral("limit") : QStringLiteral("optimal_20");
}

QString resolveTriggerType(const OrderRequest &request)
{
    const QVariantMap &extra = request.extra();
    const QString given = lowerText(extra, {QStringLiteral("trigger_type"), QStringLiteral("triggerType")});
    if (given == QLatin1String("ge") || given == QLatin1String("le"))
        return given;
    const bool sell = request.side() == OrderSide::sell;
    const QString algo = upperText(extra, QStringLiteral("algoOrderType"));
    if (algo.contains(QLatin1String("TAKE_PROFIT")))
        return sell ? QStringLiteral("ge") : QStringLiteral("le");
    if (algo == QLatin1String("STOP") || algo == QLatin1String("STOP_MARKET"))
        return sell ? QStringLiteral("le") : QStringLiteral("ge");
    const double trigger = request.triggerPrice().value_or(0.0);
    const double reference = request.referencePrice().value_or(0.0);
    return reference <= 0 || trigger >= reference ? QStringLiteral("ge") : QStringLiteral("le");
}

int resolveLeverage(const OrderRequest &request, int defaultLeverage)
{
    bool ok = false;
    const int lever = RowReaders::trimmed(request.extra().value(QStringLiteral("lever"))).toInt(&ok);
    const int value = ok ? lever : defaultLeverage;
    return value <= 0 ? 1 : value;
}

bool isConditional(const OrderRequest &request)
{
    return request.type() == OrderTypeKind::marketStopLoss || request.type() == OrderTypeKind::limitStopLoss;
}

bool isTpSlOrderRequest(const OrderRequest &request)
{
    if (!isConditional(request))
        return false;
    const QVariantMap &extra = request.extra();
    const QString kind = upperText(extra, QStringLiteral("htxOrderKind"));
    if (kind == QLatin1String("TRIGGER") || kind == QLatin1String("PLAN"))
        return false;
    if (kind == QLatin1String("TPSL"))
        return true;
    const QString tpsl = lowerText(extra, {QStringLiteral("tpsl_order_type"), QStringLiteral("tpslOrderType")});
    if (tpsl == QLatin1String("tp") || tpsl == QLatin1String("sl"))
        return true;
    if (!request.isReduceOnly())
        return false;
    const QString algo = upperText(extra, QStringLiteral("algoOrderType"));
    return algo.contains(QLatin1String("TAKE_PROFIT")) || algo.contains(QLatin1String("STOP"))
           || algo.contains(QLatin1String("LOSS"));
}

QString resolveTpSlOrderSide(const OrderRequest &request)
{
    const QVariantMap &extra = request.extra();
    const QString tpsl = lowerText(extra, {QStringLiteral("tpsl_order_type"), QStringLiteral("tpslOrderType")});
    if (tpsl == QLatin1String("tp") || tpsl == QLatin1String("sl"))
        return tpsl;
    const QString algo = upperText(extra, QStringLiteral("algoOrderType"));
    if (algo.contains(QLatin1String("TAKE_PROFIT")))
        return QStringLiteral("tp");
    if (algo.contains(QLatin1String("STOP")) || algo.contains(QLatin1String("LOSS")))
        return QStringLiteral("sl");
    const bool ge = resolveTriggerType(request) == QLatin1String("ge");
    const bool sell = request.side() == OrderSide::sell;
    return (sell && ge) || (!sell && !ge) ? QStringLiteral("tp") : QStringLiteral("sl");
}

QVariant clientOrderIdValue(const QString &clientOrderId)
{
    bool ok = false;
    const qint64 number = clientOrderId.trimmed().toLongLong(&ok);
    return ok ? QVariant(number) : QVariant(clientOrderId.trimmed());
}

QString orderPath(const OrderRequest &request, bool usdt)
{
    if (!isConditional(request))
        return restPath(usdt, QStringLiteral("order"));
    return restPath(usdt, isTpSlOrderRequest(request) ? QStringLiteral("tpsl_order") : QStringLiteral("trigger_order"));
}

namespace {

// Attached take-profit and stop-loss of a normal order. A limit
// take-profit names its price type as the stop-loss side does.
void appendAttachedTpSl(QVariantMap &body, const OrderRequest &request, const std::optional<ContractMeta> &meta)
{
    const QVariantMap &extra = request.extra();
    if (extra.isEmpty())
        return;
    for (const QString &side : {QStringLiteral("tp"), QStringLiteral("sl")}) {
        const double trigger = normalizePrice(meta,
                                              RowReaders::firstPositive(extra, {side + QStringLiteral("_trigger_price"),
                                                                                side + QStringLiteral("TriggerPrice"),
                                                                                side + QStringLiteral("TriggerPx")}));
        if (trigger <= 0)
            continue;
        body.insert(side + QStringLiteral("_trigger_price"), trigger);
        const double price = normalizePrice(meta,
                                            RowReaders::firstPositive(extra, {side + QStringLiteral("_order_price"),
                                                                              side + QStringLiteral("OrderPrice"),
                                                                              side + QStringLiteral("OrderPx")}));
        if (price > 0)
            body.insert(side + QStringLiteral("_order_price"), price);
        const QString type = RowReaders::firstNonEmptyText(extra, {side + QStringLiteral("_order_price_type"),
                                                                   side + QStringLiteral("OrderPriceType")});
        body.insert(side + QStringLiteral("_order_price_type"), !type.isEmpty() ? type
                                                                : price > 0     ? QStringLiteral("limit")
                                                                                : QStringLiteral("optimal_5"));
    }
}

} // namespace

Body buildRestBody(const OrderRequest &request, const QString &contractCode, const std::optional<ContractMeta> &meta,
                   qint64 volume, const QString &clientOrderId, int defaultLeverage)
{
    Body out;
    QVariantMap &body = out.body;
    body.insert(QStringLiteral("contract_code"), contractCode);
    body.insert(QStringLiteral("volume"), volume);
    body.insert(QStringLiteral("direction"), resolveDirection(request));
    const bool limitKind = request.type() == OrderTypeKind::limitStopLoss;

    if (isTpSlOrderRequest(request)) {
        const double trigger = normalizePrice(meta, request.triggerPrice().value_or(0.0));
        if (trigger <= 0)
            return {{}, i18n(QStringLiteral("tp_sl_order_missing_valid_trigger_price"))};
        const QString side = resolveTpSlOrderSide(request);
        body.insert(side + QStringLiteral("_trigger_price"), trigger);
        if (limitKind) {
            const double price = normalizePrice(meta, request.price().value_or(0.0));
            if (price <= 0)
                return {{}, i18n(QStringLiteral("limit_tp_sl_order_missing_valid_price"))};
            body.insert(side + QStringLiteral("_order_price"), price);
        }
        // Both sides name their price type: a limit take-profit is "limit".
        body.insert(side + QStringLiteral("_order_price_type"), resolveTriggerOrderPriceType(request));
        return out;
    }

    body.insert(QStringLiteral("offset"), resolveOffset(request));
    body.insert(QStringLiteral("lever_rate"), resolveLeverage(request, defaultLeverage));
    if (isConditional(request)) {
        const double trigger = normalizePrice(meta, request.triggerPrice().value_or(0.0));
        if (trigger <= 0)
            return {{}, i18n(QStringLiteral("tp_sl_order_missing_valid_trigger_price"))};
        body.insert(QStringLiteral("trigger_type"), resolveTriggerType(request));
        body.insert(QStringLiteral("trigger_price"), trigger);
        body.insert(QStringLiteral("order_price_type"), resolveTriggerOrderPriceType(request));
        if (limitKind) {
            const double price = normalizePrice(meta, request.price().value_or(0.0));
            if (price <= 0)
                return {{}, i18n(QStringLiteral("limit_tp_sl_order_missing_valid_price"))};
            body.insert(QStringLiteral("order_price"), price);
        }
    } else {
        body.insert(QStringLiteral("order_price_type"), resolveOrderPriceType(request));
        if (request.type() == OrderTypeKind::limit) {
            const double price = normalizePrice(meta, request.price().value_or(0.0));
            if (price <= 0)
                return {{}, i18n(QStringLiteral("limit_order_missing_valid_price"))};
            body.insert(QStringLiteral("price"), price);
        }
        appendAttachedTpSl(body, request, meta);
    }
    if (request.isReduceOnly())
        body.insert(QStringLiteral("reduce_only"), 1);
    if (!clientOrderId.trimmed().isEmpty())
        body.insert(QStringLiteral("client_order_id"), clientOrderIdValue(clientOrderId));
    return out;
}

} // namespace HtxFuturesOrderRules
