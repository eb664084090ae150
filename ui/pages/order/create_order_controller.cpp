#include "ui/pages/order/create_order_controller.h"

#include "core/exchange_kit/decimal_step.h"
#include "core/format/number_format_utils.h"
#include "core/orders/service/symbol_order_rules.h"

#include "core/exchange_kit/row_readers.h"
#include "core/format/general_utils.h"
#include "core/i18n/translation.h"
#include "core/market/stream_service.h"
#include "core/market/web_socket_stream_service.h"
#include "core/net/trade_platform.h"
#include "core/orders/contract/order_account.h"
#include "core/orders/contract/trade_platform_router.h"
#include "core/orders/contract/trade_platform_service.h"
#include "core/orders/service/account_cache.h"
#include "core/orders/service/order_policy.h"
#include "core/orders/service/order_service.h"
#include "core/storage/config_service.h"
#include "core/storage/order_config_service.h"
#include "core/trading/futures_quantity_validation.h"
#include "framework/async.h"

#include <QLocale>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

const QString kSpot = QStringLiteral("Spot");
const QString kFutures = QStringLiteral("Futures");
const QString kPercent = QStringLiteral("PERCENT");
const QString kLimit = QStringLiteral("LIMIT");
const QString kMarket = QStringLiteral("MARKET");
const QString kMarketStop = QStringLiteral("MARKET_STOP_LOSS");
const QString kLimitStop = QStringLiteral("LIMIT_STOP_LOSS");
constexpr double kSpotFeeRate = 0.001;
constexpr int kMaxLever = 125;

bool isStopLossType(const QString &value)
{
    const QString upper = value.trimmed().toUpper();
    return upper == kMarketStop || upper == kLimitStop;
}

bool positive(std::optional<double> value)
{
    return value && std::isfinite(*value) && *value > 0;
}

// A number of a catalog row: numbers as they are, anything else parsed from
// its trimmed text; absent when it does not read as a number.
std::optional<double> lenientNumber(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return std::nullopt;
    const auto id = value.typeId();
    if (id == QMetaType::Double || id == QMetaType::Int || id == QMetaType::LongLong || id == QMetaType::Float
        || id == QMetaType::UInt || id == QMetaType::ULongLong)
        return value.toDouble();
    bool ok = false;
    const double parsed = value.toString().trimmed().toDouble(&ok);
    return ok ? std::optional<double>(parsed) : std::nullopt;
}

std::optional<double> firstPresent(std::initializer_list<QVariant> values)
{
    for (const QVariant &value : values)
        if (auto number = lenientNumber(value))
            return number;
    return std::nullopt;
}

std::optional<double> onlyPositive(std::optional<double> value)
{
    return value && *value > 0 ? value : std::nullopt;
}

QVariantMap stringKeyedMap(const QVariant &value)
{
    return RowReaders::map(value);
}

QString upperTrimmed(const QString &text)
{
    return text.trimmed().toUpper();
}

// What the window reads of the exchange `platform` for an entry of `market`.
OrderEntryTerms termsOf(const QString &platform, OrderMarketType market)
{
    return OrderPolicies::of(platform.trimmed())->entryTerms(market);
}

} // namespace

CreateOrderController::CreateOrderController()
{
    spotMaxSizeFetcher = [](QVariantMap account, QString instId, bool buy) -> QCoro::Task<std::optional<double>> {
        const OrderAccount orderAccount = OrderAccount::fromAccountMap(account, accountKeyOf(account));
        TradePlatformService &venue = TradePlatformRouter::getService(
            TradePlatform::normalizePlatformName(orderAccount.platform));
        co_return co_await venue.fetchSpotMaxAvailSize(orderAccount.credentials(), instId, buy);
    };
    futuresLeverageFetcher = [](QVariantMap account, QString symbol,
                                QString mode) -> QCoro::Task<std::optional<double>> {
        const OrderAccount orderAccount = OrderAccount::fromAccountMap(account, accountKeyOf(account));
        TradePlatformService &venue = TradePlatformRouter::getService(
            TradePlatform::normalizePlatformName(orderAccount.platform));
        co_return co_await venue.fetchFuturesSymbolLeverage(orderAccount.credentials(), symbol, mode);
    };
}

CreateOrderController::~CreateOrderController()
{
    onClose();
}

// ---------------------------------------------------------------- lifecycle

void CreateOrderController::onInit()
{
    m_reactions << quantityText.listen([this](const QString &) { handleQuantityInputChanged(); })
                << priceText.listen([this](const QString &) { handlePriceInputChanged(); })
                << spotSideIndex.listen([this](int) { syncSpotContext(); }) << orderType.listen([this](const auto &) {
                       syncSpotContext();
                       syncTpSlAvailability();
                   })
                << type.listen([this](const QString &) {
                       syncSpotContext();
                       syncAccountBalance();
                   })
                << currentPrice.listen([this](double) { recalculateDerived(); })
                << buyPrice.listen([this](const auto &) { recalculateDerived(); })
                << sellPrice.listen([this](const auto &) { recalculateDerived(); });
    if (auto *config = ServiceLocator::instance().find<ConfigService>())
        m_reactions << config->defaultDataSource.listen([this](const QString &) {
            syncOrderTypeSelection();
            syncTimeInForceSelection();
            syncSpotContext();
            syncTpSlAvailability();
        });
    if (auto *accounts = ServiceLocator::instance().find<AccountCache>())
        m_reactions << accounts->apiAccounts().listen([this](const auto &) {
            syncAccountLever();
            syncAccountBalance();
            syncTpSlAvailability();
        });
    if (auto *orderConfig = ServiceLocator::instance().find<OrderConfigService>())
        m_reactions << orderConfig->lever.listen([this](int) { recalculateDerived(); });
    if (auto *orders = ServiceLocator::instance().find<OrderService>()) {
        m_reactions << orders->futuresPositions.listen([this](const auto &) { syncAccountLever(); });
        m_reactions << orders->symbolLeverageStream().listen(
            [this](const SymbolLeverage &change) { takePushedLever(change); });
    }
    m_reactions << accountLever.listen([this](const auto &) { recalculateDerived(); });
    syncOrderTypeSelection();
    syncTimeInForceSelection();
    syncSpotContext();
}

void CreateOrderController::setOrderData(const QVariantMap &arguments)
{
    const QString market = arguments.value(QStringLiteral("type")).toString().trimmed();
    symbol.set(upperTrimmed(arguments.value(QStringLiteral("symbol")).toString()));
    prefix.set(upperTrimmed(arguments.value(QStringLiteral("prefix")).toString()));
    suffix.set(upperTrimmed(arguments.value(QStringLiteral("suffix")).toString()));
    const QVariant modeValue = arguments.value(QStringLiteral("mode"));
    mode.set(modeValue.isValid() && !modeValue.isNull() && !modeValue.toString().trimmed().isEmpty()
                 ? std::optional<QString>(modeValue.toString().trimmed())
                 : std::nullopt);
    currentPrice.set(lenientNumber(arguments.value(QStringLiteral("currentPrice"))).value_or(0.0));
    // A new controller holds the placeholder "suffix": it starts in the quote asset.
    if (quantityUnit().isEmpty() || (quantityUnit() != prefix() && quantityUnit() != suffix()))
        quantityUnit.set(suffix());
    type.set(market == kFutures ? kFutures : kSpot);
    syncOrderTypeSelection();
    syncSpotContext();
    syncTimeInForceSelection();
    const std::optional<double> opening = currentPrice() > 0 ? std::optional<double>(currentPrice()) : std::nullopt;
    buyPrice.set(opening);
    sellPrice.set(opening);
    bindAggTradeStream();
    syncAccountLever();
    syncAccountBalance();
    recalculateDerived();
    prewarmOrderContext();
}

void CreateOrderController::onClose()
{
    if (m_closed)
        return;
    m_closed = true;
    *m_alive = false;
    m_reactions.clear();
    m_aggTradeSubscription.cancel();
}

// ---------------------------------------------------------------- reads

bool CreateOrderController::isSpotStopLossOrderType() const
{
    return isSpotOrder() && isStopLossType(orderType().value_or(QString()));
}

std::optional<QVariantMap> CreateOrderController::dataSourcePlatformEntry() const
{
    auto *config = ServiceLocator::instance().find<ConfigService>();
    const QString source = config ? config->defaultDataSource() : ConfigService::builtInDataSource();
    for (const QVariantMap &entry : TradePlatform::platformList())
        if (entry.value(QStringLiteral("name")).toString() == source)
            return entry;
    return std::nullopt;
}

QVariantList CreateOrderController::resolveOrderTypeOptions() const
{
    const auto entry = dataSourcePlatformEntry();
    if (!entry)
        return {};
    const QVariant list = entry->value(isFuturesOrder() ? QStringLiteral("futures_order_type")
                                                        : QStringLiteral("spot_order_type"));
    QVariantList result;
    for (const QVariant &item : list.toList())
        if (item.typeId() == QMetaType::QVariantMap)
            result.append(item);
    return result;
}

QStringList CreateOrderController::resolveTimeInForceOptions() const
{
    const auto entry = dataSourcePlatformEntry();
    if (!entry)
        return {};
    QStringList result;
    for (const QVariant &item : entry->value(QStringLiteral("time_in_force")).toList()) {
        const QString text = item.toString().trimmed();
        if (!text.isEmpty())
            result.append(text);
    }
    return result;
}

QString CreateOrderController::quantityUnitLabel() const
{
    const QString unit = quantityUnit().trimmed();
    return unit == prefix() || unit == suffix() ? unit : suffix();
}

QString CreateOrderController::spotQuantityDefaultUnit() const
{
    if (!isSpotOrder())
        return suffix();
    return isSpotNotionalInputMode() ? suffix() : prefix();
}

bool CreateOrderController::isSpotNotionalInputMode() const
{
    if (!isSpotOrder())
        return false;
    const QString kind = orderType().value_or(QString()).trimmed().toUpper();
    if (kind == kLimit || kind == kMarketStop || kind == kLimitStop)
        return true;
    return kind == kMarket && isSpotBuy();
}

QString CreateOrderController::spotQuantityMainLabel() const
{
    return i18n(isSpotNotionalInputMode() ? QStringLiteral("turnover") : QStringLiteral("quantity"));
}

bool CreateOrderController::isSpotTpSlPercentUnit(const QString &unit)
{
    return unit.trimmed().toUpper() == kPercent;
}

QString CreateOrderController::normalizeSpotTpSlUnit(const QString &text) const
{
    const QString trimmed = text.trimmed();
    if (trimmed.toUpper() == kPercent || trimmed == i18n(QStringLiteral("percentage_label"))
        || trimmed == QStringLiteral("%"))
        return kPercent;
    const QString quote = suffix().trimmed();
    return quote.isEmpty() ? kPercent : quote;
}

QString CreateOrderController::currentPlatform() const
{
    const auto account = resolveCurrentLoginAccount();
    return account ? upperTrimmed(account->value(QStringLiteral("platform")).toString()) : QString();
}

OrderEntryTerms CreateOrderController::entryTerms() const
{
    return termsOf(currentPlatform(), isFuturesOrder() ? OrderMarketType::futures : OrderMarketType::spot);
}

EntryTpSl CreateOrderController::selectedTypeTpSl() const
{
    // A type the table does not name reads as a limit order.
    const QString selected = upperTrimmed(orderType().value_or(QString()));
    const OrderTypeKind kind = isStopLossType(selected) ? OrderTypeKind::marketStopLoss
                               : selected == kMarket    ? OrderTypeKind::market
                                                        : OrderTypeKind::limit;
    return entryTerms().tpSl(kind);
}

bool CreateOrderController::shouldHideSpotTpSlOption() const
{
    return isSpotOrder() && selectedTypeTpSl() == EntryTpSl::refused;
}

bool CreateOrderController::shouldShowTpSlCheckbox() const
{
    const EntryTpSl offer = selectedTypeTpSl();
    return offer == EntryTpSl::offered || offer == EntryTpSl::offeredUnchecked;
}

bool CreateOrderController::shouldShowSpotTpSlInputsSection() const
{
    return tpSlEnabled() && !shouldHideSpotTpSlOption();
}

std::optional<QVariantMap> CreateOrderController::resolveCurrentLoginAccount() const
{
    auto *accounts = ServiceLocator::instance().find<AccountCache>();
    return accounts ? accounts->currentLoggedInAccount() : std::nullopt;
}

QString CreateOrderController::accountKeyOf(const QVariantMap &account)
{
    const QString id = account.value(QStringLiteral("id")).toString().trimmed();
    if (!id.isEmpty())
        return QStringLiteral("id:") + id;
    return account.value(QStringLiteral("platform")).toString().trimmed() + QStringLiteral("::")
           + account.value(QStringLiteral("name")).toString().trimmed();
}

std::optional<QString> CreateOrderController::resolveCurrentLoginAccountKey() const
{
    const auto account = resolveCurrentLoginAccount();
    return account ? std::optional<QString>(accountKeyOf(*account)) : std::nullopt;
}

QString CreateOrderController::formatValue(std::optional<double> value, int precision, const QString &emptyText)
{
    if (!value || !std::isfinite(*value))
        return emptyText;
    static const QRegularExpression trailingZeros(QStringLiteral("\\.?0+$"));
    QString text = QString::number(*value, 'f', precision);
    if (text.contains(QLatin1Char('.')))
        text.remove(trailingZeros);
    if (text.isEmpty() || text == QStringLiteral("-0") || text == QStringLiteral("-"))
        text = QStringLiteral("0");
    return text;
}

QString CreateOrderController::formatValueWithUnit(std::optional<double> value, const QString &unit)
{
    const QString text = formatValue(value);
    if (text == QStringLiteral("--") || unit.trimmed().isEmpty())
        return text;
    return text + QLatin1Char(' ') + unit;
}

std::optional<double> CreateOrderController::toDisplayOpenQuantity(std::optional<double> quantity) const
{
    if (!quantity)
        return std::nullopt;
    if (quantityUnitLabel() == prefix())
        return quantity;
    const double price = resolveOrderPrice();
    if (!(price > 0))
        return std::nullopt;
    return *quantity * price;
}

QString CreateOrderController::spotEstimatedFeeRateLabel()
{
    return QString::number(kSpotFeeRate * 100, 'f', 2) + QLatin1Char('%');
}

double CreateOrderController::resolveSpotEstimatedFee() const
{
    if (!isSpotOrder())
        return 0;
    double quantity = quantityValue() > 0 ? quantityValue() : parseNumeric(quantityText()).value_or(0.0);
    const double price = resolveOrderPrice();
    if (!(quantity > 0) || !(price > 0))
        return 0;
    const double base = quantityUnitLabel() == prefix() ? quantity : quantity / price;
    return base * price * kSpotFeeRate;
}

double CreateOrderController::resolveSpotMaxTradableBaseQuantity() const
{
    if (!isSpotOrder() || !positive(availableBalance()))
        return 0;
    if (!isSpotBuy())
        return *availableBalance();
    const double price = resolveOrderPrice();
    return price > 0 ? *availableBalance() / price : 0;
}

double CreateOrderController::resolveSpotTradableDisplayQuantity() const
{
    const double base = resolveSpotMaxTradableBaseQuantity();
    if (!isSpotOrder() || !(base > 0))
        return base > 0 ? base : 0;
    if (isSpotBuy())
        return base;
    const double price = resolveOrderPrice();
    return price > 0 ? base * price : 0;
}

QString CreateOrderController::resolveSpotTradableDisplayAsset() const
{
    return isSpotOrder() && !isSpotBuy() ? suffix() : prefix();
}

bool CreateOrderController::canSubmitSpotOrder() const
{
    if (!isSpotOrder())
        return false;
    const auto key = resolveCurrentLoginAccountKey();
    if (!key || key->trimmed().isEmpty())
        return false;
    const auto reason = resolveCurrentAccountDisableReason();
    if (!reason || reason->trimmed().isEmpty())
        return true;
    return entryTerms().triggerIgnoresTpSlReason && isSpotStopLossOrderType()
           && reason->contains(i18n(QStringLiteral("tpsl_label")));
}

// ---------------------------------------------------------------- prices

std::optional<double> CreateOrderController::parseNumeric(const QString &text)
{
    static const QRegularExpression number(QStringLiteral("[-+]?\\d*\\.?\\d+"));
    QString cleaned = text;
    cleaned.remove(QLatin1Char(','));
    const auto match = number.match(cleaned);
    if (!match.hasMatch())
        return std::nullopt;
    bool ok = false;
    const double value = match.captured(0).toDouble(&ok);
    return ok ? std::optional<double>(value) : std::nullopt;
}

CreateOrderController::TypedNumber CreateOrderController::readTypedNumber(const QString &text, const QString &label)
{
    if (text.trimmed().isEmpty())
        return {};
    const TranslationParams field{{QStringLiteral("field"), label}};
    const QString decimalPoint = QLocale(Translation::currentLocale().value_or(QStringLiteral("en_US"))).decimalPoint();
    const std::optional<double> value = NumberFormatUtils::readTypedDecimal(text, decimalPoint.isEmpty()
                                                                                      ? QLatin1Char('.')
                                                                                      : decimalPoint.front());
    if (!value)
        return {std::nullopt, i18n(QStringLiteral("typed_number_refused"), field)};
    if (!(*value > 0))
        return {std::nullopt, i18n(QStringLiteral("typed_number_not_positive"), field)};
    return {value, {}};
}

std::optional<QString> CreateOrderController::immediateTriggerRefusal(bool takeProfit, bool sell, double price,
                                                                      double reference)
{
    if (!(reference > 0) || !(price > 0))
        return std::nullopt;
    // A long's take-profit lies above the reference and its stop-loss below.
    const bool above = takeProfit != sell;
    if (above ? price > reference : price < reference)
        return std::nullopt;
    return i18n(QStringLiteral("tp_sl_would_trigger_at_once"),
                {{QStringLiteral("field"),
                  i18n(takeProfit ? QStringLiteral("take_profit") : QStringLiteral("stop_loss"))},
                 {QStringLiteral("price"), formatValue(price, 8)},
                 {QStringLiteral("reference"), formatValue(reference, 8)}});
}

double CreateOrderController::resolveEffectivePrice() const
{
    for (const std::optional<double> &candidate : {std::optional<double>(currentPrice()), buyPrice(), sellPrice()})
        if (positive(candidate))
            return *candidate;
    return 0;
}

double CreateOrderController::resolveOrderPrice() const
{
    const QString kind = orderType().value_or(QString()).trimmed();
    if (kind == kLimit || kind == kLimitStop) {
        const auto typed = parseNumeric(priceText().trimmed());
        if (positive(typed))
            return *typed;
    }
    return resolveEffectivePrice();
}

double CreateOrderController::resolveReferencePrice(OrderTypeKind kind) const
{
    const double effective = resolveEffectivePrice();
    const bool trigger = kind == OrderTypeKind::marketStopLoss || kind == OrderTypeKind::limitStopLoss;
    return trigger && effective > 0 ? effective : resolveOrderPrice();
}

std::optional<CreateOrderController::SentAmount> CreateOrderController::resolveSentAmount() const
{
    if (!isFuturesOrder() || !hasQuantityInput() || !(quantityValue() > 0) || !std::isfinite(quantityValue()))
        return std::nullopt;
    const OrderTypeKind kind = resolveOrderTypeKind();
    const double price = resolveReferencePrice(kind);
    if (!(price > 0))
        return std::nullopt;
    SentAmount sent;
    const auto account = resolveCurrentLoginAccount();
    const QString platform = account ? account->value(QStringLiteral("platform")).toString().trimmed() : QString();
    if (!platform.isEmpty())
        if (const auto meta = resolveSymbolMetaForPlatform(platform, resolveSymbolPairForValidation()))
            sent.step = SymbolOrderRules::fromCatalogRow(*meta, kind == OrderTypeKind::market
                                                                    || kind == OrderTypeKind::marketStopLoss)
                            .stepSize;
    if (quantityUnitLabel() == suffix()) {
        const double base = quantityValue() / price;
        sent.baseQuantity = sent.step ? DecimalStep::floor(base, *sent.step) : base;
        // Far below a step: the floor only dropped the division's last digits.
        sent.rounded = sent.step && base - sent.baseQuantity > *sent.step * 1e-6;
    } else {
        // A base quantity off the step is refused, never rounded.
        sent.baseQuantity = quantityValue();
    }
    sent.notional = sent.baseQuantity * price;
    return sent;
}

QString CreateOrderController::sentAmountText() const
{
    const auto sent = resolveSentAmount();
    if (!sent)
        return QStringLiteral("--");
    return formatValueWithUnit(sent->baseQuantity, prefix()) + QStringLiteral(" \u2248 ")
           + formatValueWithUnit(formatValue(sent->notional, 2).toDouble(), suffix());
}

QString CreateOrderController::roundingNote() const
{
    const auto sent = resolveSentAmount();
    if (!sent || !sent->rounded)
        return {};
    return i18n(QStringLiteral("quantity_rounded_to_step"),
                {{QStringLiteral("step"), DecimalStep::plainText(sent->step.value_or(0))},
                 {QStringLiteral("asset"), prefix()},
                 {QStringLiteral("amount"), sentAmountText()}});
}

int CreateOrderController::resolveLever() const
{
    if (!isFuturesOrder())
        return 1;
    if (accountLever() && !leverChosenHere())
        return std::clamp(*accountLever(), 1, kMaxLever);
    auto *orderConfig = ServiceLocator::instance().find<OrderConfigService>();
    return std::clamp(orderConfig ? orderConfig->lever() : 1, 1, kMaxLever);
}

void CreateOrderController::leverChosen()
{
    leverChosenHere.set(true);
    recalculateDerived();
}

std::optional<int> CreateOrderController::positionLever() const
{
    auto *orders = ServiceLocator::instance().find<OrderService>();
    const auto key = resolveCurrentLoginAccountKey();
    const QString pair = GeneralUtils::normalizeSymbolPair(symbol());
    if (!orders || !key || !isFuturesOrder() || pair.isEmpty())
        return std::nullopt;
    for (const QVariantMap &row : orders->futuresPositions()) {
        if (RowReaders::text(row.value(QStringLiteral("accountKey"))) != *key
            || GeneralUtils::normalizeSymbolPair(RowReaders::text(row.value(QStringLiteral("symbol")))) != pair)
            continue;
        const auto lever = lenientNumber(row.value(QStringLiteral("leverage")));
        if (lever && std::isfinite(*lever) && *lever >= 1)
            return static_cast<int>(std::lround(std::min(*lever, double(kMaxLever))));
    }
    return std::nullopt;
}

QString CreateOrderController::symbolLeverKey() const
{
    const auto account = resolveCurrentLoginAccount();
    if (!isFuturesOrder() || !account || symbol().trimmed().isEmpty()
        || account->value(QStringLiteral("apiKey")).toString().trimmed().isEmpty()
        || account->value(QStringLiteral("apiSecret")).toString().trimmed().isEmpty())
        return {};
    return accountKeyOf(*account) + QLatin1Char('|') + upperTrimmed(symbol()) + QLatin1Char('|')
           + upperTrimmed(mode().value_or(QString()));
}

void CreateOrderController::syncAccountLever()
{
    const std::optional<int> held = positionLever();
    // A closed position may leave the symbol at another setting than the one read before it.
    if (m_leverFromPosition && !held)
        m_symbolLeverStale = true;
    m_leverFromPosition = held.has_value();
    if (const QString key = symbolLeverKey(); key != m_symbolLeverKey) {
        m_symbolLeverKey = key;
        m_symbolLever.reset();
        m_symbolLeverStale = true;
    }
    // The setting read before stays shown until the new read answers.
    if (std::exchange(m_symbolLeverStale, false) && !m_symbolLeverKey.isEmpty())
        runDetached(readSymbolLever(m_symbolLeverKey, ++m_symbolLeverSeq));
    const std::optional<int> lever = held ? held : m_symbolLever;
    if (lever != accountLever())
        accountLever.set(lever);
}

void CreateOrderController::takePushedLever(const SymbolLeverage &change)
{
    // The exchange's own word on this account and symbol, newer than any read still out.
    const auto key = resolveCurrentLoginAccountKey();
    if (!isFuturesOrder() || !key || change.accountKey != *key || m_symbolLeverKey.isEmpty()
        || GeneralUtils::normalizeSymbolPair(change.symbol) != GeneralUtils::normalizeSymbolPair(symbol()))
        return;
    ++m_symbolLeverSeq;
    m_symbolLever = static_cast<int>(std::lround(std::min(change.leverage, double(kMaxLever))));
    syncAccountLever();
}

void CreateOrderController::refreshSymbolLever()
{
    m_symbolLeverStale = true;
    syncAccountLever();
}

QCoro::Task<> CreateOrderController::readSymbolLever(QString key, int seq)
{
    const auto account = resolveCurrentLoginAccount();
    if (!account || !futuresLeverageFetcher)
        co_return;
    const std::shared_ptr<bool> alive = m_alive;
    std::optional<double> lever;
    try {
        lever = co_await futuresLeverageFetcher(*account, upperTrimmed(symbol()),
                                                upperTrimmed(mode().value_or(QString())));
    } catch (...) {
        co_return; // the stored default stands until a later read answers
    }
    // Only the newest read, for the window's current account and symbol, counts; never after close.
    if (!*alive || seq != m_symbolLeverSeq || key != m_symbolLeverKey || !lever || !std::isfinite(*lever) || *lever < 1)
        co_return;
    m_symbolLever = static_cast<int>(std::lround(std::min(*lever, double(kMaxLever))));
    syncAccountLever();
}

std::optional<double> CreateOrderController::notionalToQuantity(const QString &unit, double notional,
                                                                double price) const
{
    if (unit == suffix())
        return notional;
    if (price > 0)
        return notional / price;
    return std::nullopt;
}

double CreateOrderController::calcQuantityByPercent(double percent) const
{
    if (!positive(availableBalance()))
        return 0;
    const double share = *availableBalance() * percent / 100.0;
    const double price = resolveOrderPrice();
    if (isFuturesOrder())
        return notionalToQuantity(quantityUnitLabel(), share * resolveLever(), price).value_or(0.0);
    if (isSpotBuy()) {
        if (quantityUnitLabel() == suffix())
            return share;
        return price > 0 ? share / price : 0;
    }
    if (quantityUnitLabel() == prefix())
        return share;
    return price > 0 ? share * price : 0;
}

// ---------------------------------------------------------------- quantity and slider

void CreateOrderController::syncQuantityPercentFromInput(double quantity)
{
    if (!std::isfinite(quantity))
        quantity = 0;
    if (!(quantity > 0)) {
        quantityPercent.set(0.0);
        return;
    }
    const double full = calcQuantityByPercent(100);
    if (!(full > 0)) {
        quantityPercent.set(0.0);
        return;
    }
    const double percent = std::clamp(quantity / full * 100.0, 0.0, 100.0);
    if (std::abs(percent - quantityPercent()) > 1e-6)
        quantityPercent.set(percent);
}

void CreateOrderController::setQuantityInput(double quantity)
{
    m_suppressQuantityListener = true;
    quantityText.set(formatValue(quantity));
    m_suppressQuantityListener = false;
}

void CreateOrderController::onQuantityPercentChanged(double percent)
{
    quantityPercent.set(std::clamp(std::isfinite(percent) ? percent : 0.0, 0.0, 100.0));
    const double quantity = calcQuantityByPercent(quantityPercent());
    m_syncingQuantityFromPercent = true;
    setQuantityInput(quantity);
    quantityValue.set(quantity);
    hasQuantityInput.set(true);
    m_spotEditSource = SpotEditSource::percent;
    m_syncingQuantityFromPercent = false;
    recalculateDerived(false);
}

void CreateOrderController::typeQuantity(const QString &text)
{
    quantityText.set(text);
}

void CreateOrderController::typePrice(const QString &text)
{
    priceText.set(text);
}

void CreateOrderController::handleQuantityInputChanged()
{
    if (m_suppressQuantityListener)
        return;
    hasQuantityInput.set(!quantityText().trimmed().isEmpty());
    // Only a plain decimal counts: "1e-3" shows no amount rather than 1.
    quantityValue.set(NumberFormatUtils::readTypedDecimal(quantityText()).value_or(0.0));
    if (!m_syncingQuantityFromPercent)
        m_spotEditSource = SpotEditSource::quantity;
    syncQuantityPercentFromInput(quantityValue());
    recalculateDerived(false);
}

void CreateOrderController::handlePriceInputChanged()
{
    if (m_suppressPriceListener)
        return;
    if (isSpotOrder())
        m_lastAutoFilledSpotPrice.clear();
    recalculateDerived(false);
}

void CreateOrderController::recalculateDerived(bool syncQuantityFromPercent)
{
    const double price = resolveOrderPrice();
    if (isSpotOrder() || !availableBalance()) {
        maxOpenLong.set(std::nullopt);
        maxOpenShort.set(std::nullopt);
    } else {
        const auto open = notionalToQuantity(prefix(), *availableBalance() * resolveLever(), price);
        maxOpenLong.set(open);
        maxOpenShort.set(open);
    }
    if (syncQuantityFromPercent && quantityPercent() > 0 && availableBalance()
        && m_spotEditSource == SpotEditSource::percent) {
        const double quantity = calcQuantityByPercent(quantityPercent());
        m_syncingQuantityFromPercent = true;
        setQuantityInput(quantity);
        quantityValue.set(quantity);
        hasQuantityInput.set(true);
        m_syncingQuantityFromPercent = false;
    } else if (hasQuantityInput()) {
        syncQuantityPercentFromInput(quantityValue());
    }
    const auto shown = hasQuantityInput() ? std::optional<double>(quantityValue()) : std::nullopt;
    buyQuantity.set(shown);
    sellQuantity.set(shown);
}

void CreateOrderController::setQuantityUnitMode(const QString &unitText)
{
    const QString unit = unitText.trimmed();
    if (unit.isEmpty() || unit == quantityUnitLabel())
        return;
    if (quantityPercent() > 0 && m_spotEditSource == SpotEditSource::percent) {
        quantityUnit.set(unit);
        recalculateDerived();
        return;
    }
    const double price = resolveOrderPrice();
    const double old = quantityValue();
    double next = old;
    if (price > 0 && old > 0) {
        const QString from = quantityUnitLabel();
        if (from == suffix() && unit == prefix())
            next = old / price;
        else if (from == prefix() && unit == suffix())
            next = old * price;
    }
    quantityUnit.set(unit);
    if (next != old) {
        setQuantityInput(next);
        quantityValue.set(next);
        hasQuantityInput.set(!quantityText().trimmed().isEmpty());
    }
    syncQuantityPercentFromInput(quantityValue());
    recalculateDerived(false);
}

void CreateOrderController::setSpotProfitUnitMode(const QString &unit)
{
    spotProfitUnitMode.set(normalizeSpotTpSlUnit(unit));
}

void CreateOrderController::setSpotStopLossUnitMode(const QString &unit)
{
    spotStopLossUnitMode.set(normalizeSpotTpSlUnit(unit));
}

// ---------------------------------------------------------------- selections

void CreateOrderController::syncOrderTypeSelection()
{
    QStringList values;
    for (const QVariant &item : resolveOrderTypeOptions()) {
        const QVariantMap map = item.toMap();
        QString value = map.value(QStringLiteral("value")).toString();
        if (value.isEmpty())
            value = map.value(QStringLiteral("name")).toString();
        if (!value.trimmed().isEmpty())
            values.append(value);
    }
    if (values.isEmpty()) {
        orderType.set(std::nullopt);
        return;
    }
    if (orderType() && values.contains(*orderType()))
        return;
    setOrderType(values.first());
}

void CreateOrderController::setOrderType(const std::optional<QString> &value)
{
    if (!value || value->trimmed().isEmpty())
        return;
    const QString next = value->trimmed();
    const QString previous = orderType().value_or(QString());
    if (next != previous) {
        // The inputs of a trigger order start empty when the user moves to one.
        if (isStopLossType(next) && !isStopLossType(previous)) {
            triggerPriceText.set(QString());
            takeProfitText.set(QString());
            stopLossText.set(QString());
            tpSlEnabled.set(false);
        }
        orderType.set(next);
    }
    syncTpSlAvailability();
}

void CreateOrderController::syncTimeInForceSelection()
{
    const QStringList options = resolveTimeInForceOptions();
    if (options.isEmpty()) {
        timeInForce.set(std::nullopt);
        return;
    }
    if (timeInForce() && options.contains(*timeInForce()))
        return;
    timeInForce.set(options.first());
}

void CreateOrderController::setTriggerPriceType(const QString &value)
{
    if (value.trimmed().isEmpty())
        return;
    const bool mark = value == QStringLiteral("mark") || value == i18n(QStringLiteral("mark_price"));
    triggerPriceType.set(mark ? QStringLiteral("mark") : QStringLiteral("latest"));
}

void CreateOrderController::syncTpSlAvailability()
{
    if (tpSlEnabled() && !(shouldShowTpSlCheckbox() && shouldShowSpotTpSlInputsSection()))
        tpSlEnabled.set(false);
}

// ---------------------------------------------------------------- spot context

QString CreateOrderController::spotContextKey() const
{
    return QStringList{type(), QString::number(spotSideIndex()), orderType().value_or(QString()), prefix(), suffix()}
        .join(QLatin1Char('|'));
}

void CreateOrderController::syncSpotTpSlUnitMode()
{
    // Before the window's symbol is known the units stay empty, so they start in the quote asset.
    if (!isSpotOrder() || suffix().trimmed().isEmpty())
        return;
    spotProfitUnitMode.set(normalizeSpotTpSlUnit(spotProfitUnitMode()));
    spotStopLossUnitMode.set(normalizeSpotTpSlUnit(spotStopLossUnitMode()));
}

void CreateOrderController::syncSpotQuantityUnitMode()
{
    if (!isSpotOrder())
        return;
    const QString current = quantityUnit().trimmed();
    const QString fallback = spotQuantityDefaultUnit().trimmed();
    if (fallback.isEmpty())
        return;
    const QString key = spotContextKey();
    const bool known = current == prefix() || current == suffix();
    const bool move = !known || m_lastSpotContextKey.isEmpty()
                      || (key != m_lastSpotContextKey && current == m_lastSpotDefaultUnit);
    if (move && current != fallback) {
        if (known)
            setQuantityUnitMode(fallback);
        else
            quantityUnit.set(fallback);
    }
    m_lastSpotContextKey = key;
    m_lastSpotDefaultUnit = fallback;
}

void CreateOrderController::syncSpotContext()
{
    if (!isSpotOrder())
        return;
    const bool changed = spotContextKey() != m_lastSpotContextKey;
    if (changed)
        m_spotEditSource = SpotEditSource::none;
    syncSpotQuantityUnitMode();
    syncSpotTpSlUnitMode();
    syncAccountBalance();
    syncSpotDefaultPriceField(changed);
}

bool CreateOrderController::shouldAutoFillSpotPriceField() const
{
    const QString kind = orderType().value_or(QString()).trimmed().toUpper();
    return isSpotOrder() && (kind == kLimit || kind == kLimitStop);
}

double CreateOrderController::resolveSpotDefaultPriceForSide() const
{
    const auto first = isSpotBuy() ? sellPrice() : buyPrice();
    const auto second = isSpotBuy() ? buyPrice() : sellPrice();
    if (positive(first))
        return *first;
    if (positive(second))
        return *second;
    return resolveEffectivePrice();
}

void CreateOrderController::syncSpotDefaultPriceField(bool force)
{
    if (!shouldAutoFillSpotPriceField())
        return;
    const double price = resolveSpotDefaultPriceForSide();
    if (!(price > 0))
        return;
    const QString text = priceText().trimmed();
    if (force || text.isEmpty() || (!m_lastAutoFilledSpotPrice.isEmpty() && text == m_lastAutoFilledSpotPrice))
        setSpotPriceInput(price);
}

void CreateOrderController::setSpotPriceInput(double price)
{
    const QString text = formatValue(price, 8, QString());
    if (text.isEmpty())
        return;
    m_suppressPriceListener = true;
    priceText.set(text);
    m_suppressPriceListener = false;
    m_lastAutoFilledSpotPrice = text;
}

// ---------------------------------------------------------------- balance, trades, pre-warm

QString CreateOrderController::resolvePreferredBalanceAsset() const
{
    if (isSpotOrder())
        return isSpotBuy() ? suffix() : prefix();
    return suffix();
}

void CreateOrderController::syncAccountBalance()
{
    const auto account = resolveCurrentLoginAccount();
    if (!account) {
        availableBalance.set(std::nullopt);
        recalculateDerived();
        return;
    }
    if (isSpotOrder()
        && termsOf(account->value(QStringLiteral("platform")).toString(), OrderMarketType::spot).asksTradableSize)
        availableBalance.set(0.0);
    else
        availableBalance.set(resolveBalanceFromList(account->value(QStringLiteral("balance")),
                                                    resolvePreferredBalanceAsset(), isFuturesOrder() || isSpotOrder()));
    recalculateDerived();
    runDetached(syncPlatformSpecificTradableBalance(*account));
}

std::optional<double> CreateOrderController::resolveBalanceFromList(const QVariant &value, const QString &assetText,
                                                                    bool strict)
{
    const QString asset = assetText.toUpper();
    const bool preferred = strict && !asset.isEmpty();
    if (!value.isValid() || value.isNull())
        return std::nullopt;
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Float:
        return value.toDouble();
    case QMetaType::QString:
        return parseNumeric(value.toString());
    case QMetaType::QVariantMap: {
        const QVariantMap map = value.toMap();
        const QString itemAsset = map.value(QStringLiteral("asset")).toString().toUpper();
        const double amount = parseNumeric(map.value(QStringLiteral("amount")).toString()).value_or(0.0);
        if (preferred)
            return itemAsset == asset && amount > 0 ? amount : 0.0;
        return amount > 0 ? std::optional<double>(amount) : std::nullopt;
    }
    case QMetaType::QVariantList: {
        std::optional<double> firstSeen;
        for (const QVariant &item : value.toList()) {
            if (item.typeId() != QMetaType::QVariantMap)
                continue;
            const QVariantMap map = item.toMap();
            const auto amount = parseNumeric(map.value(QStringLiteral("amount")).toString());
            if (!positive(amount))
                continue;
            if (!asset.isEmpty() && map.value(QStringLiteral("asset")).toString().toUpper() == asset)
                return amount;
            if (!firstSeen)
                firstSeen = amount;
        }
        if (preferred)
            return 0.0;
        return firstSeen;
    }
    default:
        return std::nullopt;
    }
}

QString CreateOrderController::resolveSpotInstrumentId() const
{
    const QString trimmed = upperTrimmed(symbol());
    if (trimmed.contains(QLatin1Char('-')))
        return trimmed;
    if (!prefix().trimmed().isEmpty() && !suffix().trimmed().isEmpty())
        return upperTrimmed(prefix()) + QLatin1Char('-') + upperTrimmed(suffix());
    return {};
}

QCoro::Task<> CreateOrderController::syncPlatformSpecificTradableBalance(QVariantMap account)
{
    if (!isSpotOrder()
        || !termsOf(account.value(QStringLiteral("platform")).toString(), OrderMarketType::spot).asksTradableSize)
        co_return;
    if (account.value(QStringLiteral("apiKey")).toString().trimmed().isEmpty()
        || account.value(QStringLiteral("apiSecret")).toString().trimmed().isEmpty())
        co_return;
    const QString instId = resolveSpotInstrumentId();
    if (instId.isEmpty() || !spotMaxSizeFetcher)
        co_return;
    const int seq = ++m_balanceRequestSeq;
    const std::shared_ptr<bool> alive = m_alive;
    std::optional<double> size;
    try {
        size = co_await spotMaxSizeFetcher(account, instId, isSpotBuy());
    } catch (...) {
        co_return; // the balance stays at 0 until a later request answers
    }
    // Only the newest request may change the balance, and never after close.
    if (!*alive || seq != m_balanceRequestSeq || !size || !std::isfinite(*size))
        co_return;
    availableBalance.set(*size);
    recalculateDerived();
}

void CreateOrderController::bindAggTradeStream()
{
    if (symbol().trimmed().isEmpty())
        return;
    m_aggTradeSubscription.cancel();
    if (auto *streams = ServiceLocator::instance().find<WebSocketStreamService>())
        m_aggTradeSubscription = streams->aggTradeStream().listen(
            [this](const AggTradePayload &trade) { onTrade(trade); });
}

void CreateOrderController::onTrade(const AggTradePayload &trade)
{
    if (trade.symbol.toUpper() != symbol().toUpper())
        return;
    if (mode() && !mode()->isEmpty() && trade.mode && !trade.mode->isEmpty() && *trade.mode != *mode())
        return;
    if (trade.isBuyerMaker)
        sellPrice.set(trade.price);
    else
        buyPrice.set(trade.price);
    syncSpotDefaultPriceField();
}

void CreateOrderController::prewarmOrderContext()
{
    auto *orders = ServiceLocator::instance().find<OrderService>();
    const auto account = resolveCurrentLoginAccount();
    if (!orders || !account)
        return;
    const bool futures = isFuturesOrder();
    if (!termsOf(account->value(QStringLiteral("platform")).toString(),
                 futures ? OrderMarketType::futures : OrderMarketType::spot)
             .warmsOrderContext)
        return;
    const QString key = accountKeyOf(*account);
    const QString pair = upperTrimmed(symbol());
    if (key.isEmpty() || pair.isEmpty() || account->value(QStringLiteral("apiKey")).toString().trimmed().isEmpty()
        || account->value(QStringLiteral("apiSecret")).toString().trimmed().isEmpty())
        return;
    const OrderAccount orderAccount = OrderAccount::fromAccountMap(*account, key);
    runDetached(orders->preloadOrderContext(orderAccount,
                                            futures ? std::optional<double>(resolveLever()) : std::nullopt,
                                            futures ? OrderMarketType::futures : OrderMarketType::spot, pair));
}

void CreateOrderController::initLeverDialog()
{
    // The dialog starts from the leverage the window shows.
    const int lever = resolveLever();
    tempLever.set(lever);
    leverInputText.set(QString::number(lever));
}

void CreateOrderController::updateTempLever(int value)
{
    const int clamped = std::clamp(value, 1, kMaxLever);
    tempLever.set(clamped);
    leverInputText.set(QString::number(clamped));
}

void CreateOrderController::syncTempLeverFromInput(const QString &text)
{
    bool ok = false;
    const qlonglong value = text.trimmed().toLongLong(&ok);
    if (ok)
        tempLever.set(static_cast<int>(std::clamp<qlonglong>(value, 1, kMaxLever)));
}

// ---------------------------------------------------------------- validation

OrderTypeKind CreateOrderController::resolveOrderTypeKind() const
{
    const QString kind = orderType().value_or(QString()).trimmed();
    if (kind == kLimit)
        return OrderTypeKind::limit;
    if (kind == kMarketStop)
        return OrderTypeKind::marketStopLoss;
    if (kind == kLimitStop)
        return OrderTypeKind::limitStopLoss;
    return OrderTypeKind::market;
}

QString CreateOrderController::resolveSymbolPairForValidation() const
{
    const QString pair = GeneralUtils::normalizeSymbolPair(prefix() + suffix()).trimmed();
    return pair.isEmpty() ? GeneralUtils::normalizeSymbolPair(symbol()) : pair;
}

QList<QString> CreateOrderController::resolveModeCandidatesForValidation() const
{
    QList<QString> candidates;
    const auto add = [&candidates](const QString &value) {
        if (!value.isEmpty() && !candidates.contains(value))
            candidates.append(value);
    };
    add(upperTrimmed(mode().value_or(QString())));
    const QString quote = upperTrimmed(suffix());
    add(quote);
    if (quote.endsWith(QStringLiteral("USDT")))
        add(QStringLiteral("USDT"));
    if (quote.endsWith(QStringLiteral("USDC")))
        add(QStringLiteral("USDC"));
    if (quote.endsWith(QStringLiteral("USD")))
        add(QStringLiteral("COIN"));
    candidates.append(QString()); // any mode
    return candidates;
}

QString CreateOrderController::normalizeModeLookupValue(const QString &value)
{
    static const QRegularExpression other(QStringLiteral("[^A-Z0-9]"));
    QString cleaned = upperTrimmed(value);
    cleaned.remove(other);
    if (cleaned.contains(QStringLiteral("USDT")))
        return QStringLiteral("USDT");
    if (cleaned.contains(QStringLiteral("USDC")))
        return QStringLiteral("USDC");
    if (cleaned.contains(QStringLiteral("COIN")) || cleaned.endsWith(QStringLiteral("USD")))
        return QStringLiteral("COIN");
    return cleaned;
}

bool CreateOrderController::matchesFuturesModeCandidates(const QVariantMap &row) const
{
    QStringList wanted;
    for (const QString &candidate : resolveModeCandidatesForValidation()) {
        const QString normalized = candidate.isEmpty() ? QString() : normalizeModeLookupValue(candidate);
        if (!normalized.isEmpty())
            wanted.append(normalized);
    }
    if (wanted.isEmpty())
        return true;
    QStringList own;
    for (const QString &value :
         {row.value(QStringLiteral("mode")).toString(), row.value(QStringLiteral("suffix")).toString(),
          row.value(QStringLiteral("symbol")).toString(),
          row.value(QStringLiteral("prefix")).toString() + row.value(QStringLiteral("suffix")).toString()}) {
        const QString normalized = normalizeModeLookupValue(value);
        if (!normalized.isEmpty())
            own.append(normalized);
    }
    if (own.isEmpty())
        return true;
    return std::any_of(own.begin(), own.end(), [&wanted](const QString &value) { return wanted.contains(value); });
}

std::optional<QVariantMap> CreateOrderController::resolveSymbolMetaForPlatform(const QString &platform,
                                                                               const QString &pair) const
{
    auto *config = ServiceLocator::instance().find<ConfigService>();
    if (!config)
        return std::nullopt;
    const auto lookup = [&](const QString &key) -> std::optional<QVariantMap> {
        for (const QString &candidate : resolveModeCandidatesForValidation()) {
            auto row = config->findSymbolCatalogItem(true, platform, key,
                                                     candidate.isEmpty() ? std::nullopt
                                                                         : std::optional<QString>(candidate));
            if (row)
                return row;
        }
        return std::nullopt;
    };
    if (auto row = lookup(pair))
        return row;
    const QString own = GeneralUtils::normalizeSymbolPair(symbol());
    if (own.isEmpty())
        return std::nullopt;
    if (auto row = lookup(own))
        return row;
    return resolveSymbolMetaFromActiveMarketData(platform, pair);
}

std::optional<QVariantMap> CreateOrderController::resolveSymbolMetaFromActiveMarketData(const QString &platform,
                                                                                        const QString &pair) const
{
    auto *streams = ServiceLocator::instance().find<StreamService>();
    auto *config = ServiceLocator::instance().find<ConfigService>();
    if (!streams || !config)
        return std::nullopt;
    const QString active = upperTrimmed(config->resolveActiveExchangePlatform());
    if (active.isEmpty() || active != upperTrimmed(platform))
        return std::nullopt;
    const auto keysOf = [](const QString &text) {
        QSet<QString> keys;
        for (const QString &key : ConfigService::buildSymbolLookupCandidates(text))
            if (!upperTrimmed(key).isEmpty())
                keys.insert(upperTrimmed(key));
        return keys;
    };
    const QSet<QString> wanted = keysOf(pair);
    if (wanted.isEmpty())
        return std::nullopt;
    for (const SymbolModel &model : streams->symbolList()) {
        const QVariantMap row{{QStringLiteral("mode"), model.mode.value_or(QString())},
                              {QStringLiteral("symbol"), model.symbol},
                              {QStringLiteral("prefix"), model.prefix},
                              {QStringLiteral("suffix"), model.suffix}};
        const QSet<QString> own = keysOf(model.symbol) + keysOf(model.prefix + model.suffix);
        if (!own.intersects(wanted) || !matchesFuturesModeCandidates(row))
            continue;
        return QVariantMap{{QStringLiteral("platform"), platform.trimmed()},
                           {QStringLiteral("type"), kFutures},
                           {QStringLiteral("mode"), upperTrimmed(model.mode.value_or(QString()))},
                           {QStringLiteral("symbol"),
                            upperTrimmed(model.symbol.trimmed().isEmpty() ? pair : model.symbol)},
                           {QStringLiteral("prefix"), upperTrimmed(model.prefix)},
                           {QStringLiteral("suffix"), upperTrimmed(model.suffix)}};
    }
    return std::nullopt;
}

std::optional<QVariantMap> CreateOrderController::resolveSpotSymbolMetaForPlatform(const QString &platform,
                                                                                   const QString &pair) const
{
    auto *config = ServiceLocator::instance().find<ConfigService>();
    if (!config)
        return std::nullopt;
    if (auto row = config->findSymbolCatalogItem(false, platform, pair))
        return row;
    const QString own = GeneralUtils::normalizeSymbolPair(symbol());
    if (own.isEmpty())
        return std::nullopt;
    return config->findSymbolCatalogItem(false, platform, own);
}

CreateOrderController::SpotQuantityBounds CreateOrderController::resolveSpotQuantityBoundsForValidation(
    OrderTypeKind kind, const std::optional<QVariantMap> &meta)
{
    if (!meta)
        return {};
    const QVariantMap extra = ConfigService::parseSymbolExtra(meta->value(QStringLiteral("extra")));
    const auto filter = [&extra](const char *name) { return stringKeyedMap(extra.value(QString::fromLatin1(name))); };
    const bool marketKind = kind == OrderTypeKind::market || kind == OrderTypeKind::marketStopLoss;
    const QVariantMap primary = filter(marketKind ? "MARKET_LOT_SIZE" : "LOT_SIZE");
    const QVariantMap secondary = filter(marketKind ? "LOT_SIZE" : "MARKET_LOT_SIZE");
    const QVariantMap notional = filter("NOTIONAL");
    const QVariantMap minNotional = filter("MIN_NOTIONAL");
    const auto minTrade = meta->contains(QStringLiteral("min_trade")) ? meta->value(QStringLiteral("min_trade"))
                                                                      : meta->value(QStringLiteral("minTrade"));
    const auto maxTrade = meta->contains(QStringLiteral("max_trade")) ? meta->value(QStringLiteral("max_trade"))
                                                                      : meta->value(QStringLiteral("maxTrade"));
    SpotQuantityBounds bounds;
    bounds.minQuantity = onlyPositive(
        firstPresent({primary.value(QStringLiteral("minQty")), secondary.value(QStringLiteral("minQty"))}));
    bounds.maxQuantity = onlyPositive(
        firstPresent({primary.value(QStringLiteral("maxQty")), secondary.value(QStringLiteral("maxQty"))}));
    bounds.minNotional = onlyPositive(firstPresent(
        {notional.value(QStringLiteral("minNotional")), minNotional.value(QStringLiteral("minNotional")),
         minNotional.value(QStringLiteral("notional")), meta->value(QStringLiteral("min_notional")), minTrade}));
    bounds.maxNotional = onlyPositive(firstPresent(
        {notional.value(QStringLiteral("maxNotional")), meta->value(QStringLiteral("max_notional")), maxTrade}));
    return bounds;
}

std::optional<QString> CreateOrderController::symbolRuleRefusal(OrderTypeKind kind, const QVariantMap &meta,
                                                                double quantity, bool quote,
                                                                std::optional<double> limitPrice,
                                                                std::optional<double> triggerPrice,
                                                                double currentPrice) const
{
    if (meta.isEmpty())
        return std::nullopt;
    const bool market = kind == OrderTypeKind::market || kind == OrderTypeKind::marketStopLoss;
    SymbolOrderRules rules = SymbolOrderRules::fromCatalogRow(meta, market);
    const QString pair = symbol().trimmed();
    if (triggerPrice)
        if (auto refused = rules.priceRefusal(*triggerPrice, i18n(QStringLiteral("trigger_price")), pair))
            return refused;
    // The price the order fills at: its own, else its trigger, else the market.
    const double price = limitPrice ? *limitPrice : triggerPrice ? *triggerPrice : currentPrice;
    double baseQuantity = quantity;
    if (quote) {
        if (!(price > 0))
            return std::nullopt;
        baseQuantity = rules.stepSize ? DecimalStep::floor(quantity / price, *rules.stepSize) : quantity / price;
        rules.stepSize.reset();
    }
    return rules.refusal(baseQuantity, price, limitPrice.has_value(), prefix(), suffix(), pair);
}

std::optional<QString> CreateOrderController::resolveFuturesQuantityValidationMessage(
    OrderTypeKind kind, const QString &platform, OrderQuantityUnit unit, const QVariantMap &meta, double quantity,
    double price) const
{
    FuturesQuantityCheckInput input;
    input.orderType = kind;
    input.platform = platform;
    input.baseAsset = prefix();
    input.quantityUnit = unit;
    input.quoteAsset = suffix();
    input.symbolMeta = meta;
    input.quantity = quantity;
    input.referencePrice = price;
    const FuturesQuantityValidationResult result = validateFuturesOrderQuantity(input);
    if (!result.errorKind)
        return std::nullopt;
    const auto number = [](std::optional<double> value) { return formatValue(value, 8); };
    switch (*result.errorKind) {
    case FuturesQuantityValidationErrorKind::quantityPrecisionInvalid:
        return i18n(QStringLiteral("quantity_precision_invalid_adjust_quantity"));
    case FuturesQuantityValidationErrorKind::quantityBelowMinBase:
        return i18n(QStringLiteral("quantity_below_min_order"),
                    {{QStringLiteral("value"), number(result.minBaseQuantity)}, {QStringLiteral("prefix"), prefix()}});
    case FuturesQuantityValidationErrorKind::contractSizeUnavailable:
        return i18n(QStringLiteral("contract_face_value_fetch_failed"));
    case FuturesQuantityValidationErrorKind::cannotFormValidContracts:
        return i18n(QStringLiteral("order_quantity_too_small_cannot_form_valid_contracts"));
    case FuturesQuantityValidationErrorKind::lessThanOneContractApprox:
        return i18n(QStringLiteral("order_quantity_too_small_approx_less_than_one_contract"),
                    {{QStringLiteral("raw"), number(result.approxContracts)}});
    case FuturesQuantityValidationErrorKind::okxMinContract:
        return i18n(QStringLiteral("okx_futures_min_contract_quantity_hint"),
                    {{QStringLiteral("minContract"), number(result.minContracts)},
                     {QStringLiteral("minBase"), number(result.minContractBase)},
                     {QStringLiteral("asset"), result.asset.trimmed().isEmpty() ? prefix() : result.asset}});
    }
    return std::nullopt;
}

std::optional<int> CreateOrderController::resolveSymbolMaxLever(const QString &platform, const QVariantMap &meta)
{
    const QVariant own = meta.contains(QStringLiteral("max_lever")) ? meta.value(QStringLiteral("max_lever"))
                                                                    : meta.value(QStringLiteral("maxLever"));
    if (auto value = lenientNumber(own); value && *value > 0)
        return static_cast<int>(std::floor(*value));
    for (const QVariantMap &entry : TradePlatform::platformList()) {
        if (upperTrimmed(entry.value(QStringLiteral("name")).toString()) != upperTrimmed(platform))
            continue;
        if (auto value = lenientNumber(entry.value(QStringLiteral("futures_max_lever"))); value && *value > 0)
            return static_cast<int>(std::floor(*value));
        break;
    }
    return std::nullopt;
}

QMap<QString, QString> CreateOrderController::resolveAccountDisableReasonMap(const QList<QVariantMap> &accounts) const
{
    if (accounts.isEmpty())
        return {};
    if (type() == kFutures)
        return resolveFuturesAccountDisableReasonMap(accounts);
    if (type() == kSpot)
        return resolveSpotAccountDisableReasonMap(accounts);
    return {};
}

QMap<QString, QString> CreateOrderController::resolveFuturesAccountDisableReasonMap(
    const QList<QVariantMap> &accounts) const
{
    QMap<QString, QString> reasons;
    auto *orderConfig = ServiceLocator::instance().find<OrderConfigService>();
    auto *config = ServiceLocator::instance().find<ConfigService>();
    const int selected = orderConfig ? orderConfig->lever() : 1;
    const QString pair = resolveSymbolPairForValidation();
    if (pair.isEmpty())
        return reasons;
    for (const QVariantMap &account : accounts) {
        const QString key = accountKeyOf(account);
        const QString platform = account.value(QStringLiteral("platform")).toString().trimmed();
        if (key.isEmpty() || platform.isEmpty())
            continue;
        QStringList texts;
        if (const auto meta = resolveSymbolMetaForPlatform(platform, pair)) {
            const auto max = resolveSymbolMaxLever(platform, *meta);
            if (max && *max > 0 && *max < selected)
                texts.append(i18n(QStringLiteral("current_leverage_exceeds_max"),
                                  {{QStringLiteral("selected"), QString::number(selected)},
                                   {QStringLiteral("max"), QString::number(*max)}}));
        } else if (config && config->hasSymbolCatalogForPlatform(platform)) {
            texts.append(i18n(QStringLiteral("unsupported_futures_pair"), {{QStringLiteral("pair"), pair.toUpper()}}));
        }
        if (!texts.isEmpty())
            reasons.insert(key, texts.join(QChar(0xFF1B)));
    }
    return reasons;
}

QMap<QString, QString> CreateOrderController::resolveSpotAccountDisableReasonMap(
    const QList<QVariantMap> &accounts) const
{
    QMap<QString, QString> reasons;
    const QString pair = resolveSymbolPairForValidation();
    if (pair.isEmpty())
        return reasons;
    for (const QVariantMap &account : accounts) {
        const QString key = accountKeyOf(account);
        const QString platform = account.value(QStringLiteral("platform")).toString().trimmed();
        if (key.isEmpty() || platform.isEmpty())
            continue;
        if (!resolveSpotSymbolMetaForPlatform(platform, pair))
            reasons.insert(key,
                           i18n(QStringLiteral("unsupported_spot_pair"), {{QStringLiteral("pair"), pair.toUpper()}}));
    }
    return reasons;
}

std::optional<QString> CreateOrderController::resolveCurrentAccountDisableReason() const
{
    const auto account = resolveCurrentLoginAccount();
    if (!account)
        return std::nullopt;
    const QString reason = resolveAccountDisableReasonMap({*account}).value(accountKeyOf(*account)).trimmed();
    return reason.isEmpty() ? std::nullopt : std::optional<QString>(reason);
}
