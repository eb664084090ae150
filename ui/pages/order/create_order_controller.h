#pragma once

#include "core/market/agg_trade_payload.h"
#include "core/orders/contract/order_enums.h"
#include "core/orders/service/futures_quantity_check.h"
#include "core/orders/service/order_entry_plan.h"
#include "framework/reactive.h"
#include "framework/service_locator.h"

#include <QCoroTask>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <optional>

struct SymbolLeverage;

// The state of one order-entry window, free of widgets: the symbol and market
// it was opened for, the selected order type and time in force, the live buy
// and sell prices, the quantity with its unit and percent slider, the balance
// of the current account and the values derived from them. The form reads and
// edits these values; submission reads the same values. One instance per
// window, registered under "create_order_window_<id>".
class CreateOrderController : public Service {
public:
    // Limits of a spot order; each either absent or above 0.
    struct SpotQuantityBounds {
        std::optional<double> minQuantity;
        std::optional<double> maxQuantity;
        std::optional<double> minNotional;
        std::optional<double> maxNotional;
    };
    // The spot tradable amount request of an exchange that answers it
    // (OrderEntryTerms::asksTradableSize): (account, instrument id, buy).
    using SpotMaxSizeFetcher = std::function<QCoro::Task<std::optional<double>>(QVariantMap, QString, bool)>;
    // The account's leverage setting for a futures symbol, as its exchange
    // reports it: (account, symbol, margin mode).
    using FuturesLeverageFetcher = std::function<QCoro::Task<std::optional<double>>(QVariantMap, QString, QString)>;

    CreateOrderController();
    ~CreateOrderController() override;

    static QString serviceTag(const QString &windowId) { return QStringLiteral("create_order_window_") + windowId; }

    // Order identity.
    Rx<QString> symbol;
    Rx<QString> type{QStringLiteral("Spot")};
    Rx<QString> prefix;
    Rx<QString> suffix;
    Rx<std::optional<QString>> mode;
    Rx<double> currentPrice{0.0};

    // Selections.
    Rx<std::optional<QString>> orderType;
    Rx<std::optional<QString>> timeInForce;
    Rx<QString> triggerPriceType{QStringLiteral("latest")};
    Rx<int> spotSideIndex{0};
    Rx<QString> quantityUnit{QStringLiteral("suffix")};
    Rx<QString> spotProfitUnitMode;
    Rx<QString> spotStopLossUnitMode;
    Rx<bool> tpSlEnabled{false};
    int lastFuturesSubmitDirection = 0;

    // Live prices and balance.
    Rx<std::optional<double>> buyPrice;
    Rx<std::optional<double>> sellPrice;
    Rx<std::optional<double>> availableBalance;

    // Quantity and slider.
    Rx<double> quantityValue{0.0};
    Rx<bool> hasQuantityInput{false};
    Rx<double> quantityPercent{0.0};
    Rx<bool> quantitySliderDragging{false};

    // Derived values.
    Rx<std::optional<double>> maxOpenLong;
    Rx<std::optional<double>> maxOpenShort;
    Rx<std::optional<double>> buyQuantity;
    Rx<std::optional<double>> sellQuantity;

    // The leverage the current account holds on this symbol as its exchange
    // reports it: its position row, else its setting for the symbol (read
    // when the window opens or the account changes, and again after an order
    // or a position close, which may change it); none when neither says.
    Rx<std::optional<int>> accountLever;
    Rx<bool> leverChosenHere{false};

    // Leverage dialog.
    Rx<int> tempLever{1};
    Rx<bool> leverSliderDragging{false};

    // Text inputs, as texts; the form mirrors them.
    Rx<QString> quantityText;
    Rx<QString> priceText;
    Rx<QString> triggerPriceText;
    Rx<QString> takeProfitText;
    Rx<QString> stopLossText;
    Rx<QString> leverInputText;

    // Set by the window page: closing after a successful submit calls it.
    std::function<void()> closeWindowCallback;
    // How a submission reports back; the window page fills these with its
    // alert dialog, progress dialog and sounds. Absent hooks do nothing.
    struct Feedback {
        std::function<void(const QString &text)> warning;
        std::function<void(const QString &title, const QString &text)> error;
        std::function<void()> showProgress;
        std::function<void()> hideProgress;
        std::function<void(bool success)> sound;
        // Asks the trader to confirm `text` before the order goes; absent, the
        // order goes without asking.
        std::function<QCoro::Task<bool>(const QString &title, const QString &text)> confirm;
    };
    Feedback feedback;
    // Replaceable for tests; by default asks the account's exchange service.
    SpotMaxSizeFetcher spotMaxSizeFetcher;
    FuturesLeverageFetcher futuresLeverageFetcher;

    // Lifecycle: installs the reactions; setOrderData fills the identity from
    // the window arguments and starts the trade feed, balance and pre-warm.
    void onInit() override;
    void setOrderData(const QVariantMap &arguments);
    void onClose() override;

    // Reads.
    bool isSpotOrder() const { return type() == QStringLiteral("Spot"); }
    bool isFuturesOrder() const { return type() == QStringLiteral("Futures"); }
    bool isSpotBuy() const { return spotSideIndex() == 0; }
    bool isSpotStopLossOrderType() const;
    QVariantList resolveOrderTypeOptions() const;
    QStringList resolveTimeInForceOptions() const;
    QString quantityUnitLabel() const;
    QString spotQuantityDefaultUnit() const;
    bool isSpotNotionalInputMode() const;
    QString spotQuantityMainLabel() const;
    QString spotProfitUnitLabel() const { return normalizeSpotTpSlUnit(spotProfitUnitMode()); }
    QString spotStopLossUnitLabel() const { return normalizeSpotTpSlUnit(spotStopLossUnitMode()); }
    static bool isSpotTpSlPercentUnit(const QString &unit);
    bool shouldShowTpSlCheckbox() const;
    bool shouldShowSpotTpSlInputsSection() const;
    std::optional<QVariantMap> resolveCurrentLoginAccount() const;
    std::optional<QString> resolveCurrentLoginAccountKey() const;
    static QString accountKeyOf(const QVariantMap &account);
    static QString formatValue(std::optional<double> value, int precision = 6,
                               const QString &emptyText = QStringLiteral("--"));
    static QString formatValueWithUnit(std::optional<double> value, const QString &unit);
    std::optional<double> toDisplayOpenQuantity(std::optional<double> quantity) const;
    static QString spotEstimatedFeeRateLabel();
    double resolveSpotEstimatedFee() const;
    double resolveSpotMaxTradableBaseQuantity() const;
    double resolveSpotTradableDisplayQuantity() const;
    QString resolveSpotTradableDisplayAsset() const;
    bool canSubmitSpotOrder() const;
    QString resolvePreferredBalanceAsset() const;

    // Prices.
    double resolveEffectivePrice() const;
    double resolveOrderPrice() const;
    // The price a futures order of `kind` is sized at: the market for a
    // trigger order, else the order price.
    double resolveReferencePrice(OrderTypeKind kind) const;
    // Futures: the account's leverage on the symbol, else the stored default;
    // the stored one once the trader set it in this window. 1 for spot.
    int resolveLever() const;
    // Re-reads accountLever from the order service's position rows, and asks
    // the exchange for the symbol's setting when it has none for this account
    // and symbol yet.
    void syncAccountLever();
    // Asks the exchange for the symbol's setting again.
    void refreshSymbolLever();
    // An exchange's push of the account's leverage on a symbol: this window's
    // account and symbol take it at once.
    void takePushedLever(const SymbolLeverage &change);
    // The leverage dialog stored a new default from this window: from now on
    // the window goes with the trader's choice.
    void leverChosen();
    static std::optional<double> parseNumeric(const QString &text);
    // A number the trader typed into the field `label`: only a plain decimal
    // above zero is read; otherwise the refusal, naming the field. Empty text
    // gives neither.
    struct TypedNumber {
        std::optional<double> value;
        QString refusal;
    };
    static TypedNumber readTypedNumber(const QString &text, const QString &label);
    // Why a take-profit or stop-loss at `price` would trigger at once for an
    // order of this side whose reference (its own price, else the current
    // price) is `reference`; none when it would not.
    static std::optional<QString> immediateTriggerRefusal(bool takeProfit, bool sell, double price, double reference);

    // User actions.
    void setOrderType(const std::optional<QString> &value);
    void setTriggerPriceType(const QString &value);
    void setQuantityUnitMode(const QString &unit);
    void setSpotProfitUnitMode(const QString &unit);
    void setSpotStopLossUnitMode(const QString &unit);
    void setSpotSide(int index) { spotSideIndex.set(index == 0 ? 0 : 1); }
    void onQuantityPercentChanged(double percent);
    // The user typed into an input (the controller's own writes do not come here).
    void typeQuantity(const QString &text);
    void typePrice(const QString &text);

    // Live trades of the market-data feed.
    void onTrade(const AggTradePayload &trade);

    // Leverage dialog.
    void initLeverDialog();
    void updateTempLever(int value);
    void syncTempLeverFromInput(const QString &text);

    // Submission. One at a time per window: a second call while one runs does nothing.
    QCoro::Task<> submitSpotOrder(bool sell);
    QCoro::Task<> submitFuturesOrder(bool sell);
    void rememberFuturesSubmitDirection(int direction);
    int resolveTempLeverForSubmit() const;
    void submitCurrentOrderByKeyboard();
    static QString extractFieldFromResultRaw(const std::optional<QVariantMap> &raw, const QStringList &keys,
                                             const QString &fallback = {});
    bool isSubmitting() const { return m_submitting; }
    // Runs `release` (which removes this controller) now, or once the
    // submission on its way has finished: its window may close mid-flight.
    void releaseWhenIdle(std::function<void()> release);
    static std::optional<double> resolveSpotTpSlTriggerPrice(bool takeProfit, bool buy, const QString &text,
                                                             const QString &unit, double basePrice);
    static QString resolveAlgoOrderType(OrderTypeKind kind, bool buy, double triggerPrice, double effectivePrice);

    // What a futures order of the typed quantity sends: an amount in the
    // quote asset becomes a base quantity at the reference price, floored to
    // the symbol's quantity step as the exchange takes it. `rounded` when the
    // floor cut the typed amount. None for spot, without a typed quantity or
    // without a price.
    struct SentAmount {
        double baseQuantity = 0;
        double notional = 0;
        bool rounded = false;
        std::optional<double> step;
    };
    std::optional<SentAmount> resolveSentAmount() const;
    // "0.002 BTC ≈ 202.06 USDT"; "--" without an amount.
    QString sentAmountText() const;
    // The note beside the quantity when the floor cut the typed amount; empty otherwise.
    QString roundingNote() const;

    // Validation, limits and disable reasons.
    OrderTypeKind resolveOrderTypeKind() const;
    QString resolveSymbolPairForValidation() const;
    QList<QString> resolveModeCandidatesForValidation() const;
    static QString normalizeModeLookupValue(const QString &value);
    bool matchesFuturesModeCandidates(const QVariantMap &row) const;
    std::optional<QVariantMap> resolveSymbolMetaForPlatform(const QString &platform, const QString &pair) const;
    std::optional<QVariantMap> resolveSymbolMetaFromActiveMarketData(const QString &platform,
                                                                     const QString &pair) const;
    std::optional<QVariantMap> resolveSpotSymbolMetaForPlatform(const QString &platform, const QString &pair) const;
    static SpotQuantityBounds resolveSpotQuantityBoundsForValidation(OrderTypeKind kind,
                                                                     const std::optional<QVariantMap> &meta);
    // The symbol's tick, step, quantity and notional rules against the typed
    // order; the refusal names the rule and its limit. A quantity typed in the
    // quote asset is judged by the base quantity it floors to.
    std::optional<QString> symbolRuleRefusal(OrderTypeKind kind, const QVariantMap &meta, double quantity, bool quote,
                                             std::optional<double> limitPrice, std::optional<double> triggerPrice,
                                             double currentPrice) const;
    std::optional<QString> resolveFuturesQuantityValidationMessage(OrderTypeKind kind, const QString &platform,
                                                                   OrderQuantityUnit unit, const QVariantMap &meta,
                                                                   double quantity, double price) const;
    static std::optional<int> resolveSymbolMaxLever(const QString &platform, const QVariantMap &meta);
    QMap<QString, QString> resolveAccountDisableReasonMap(const QList<QVariantMap> &accounts) const;
    std::optional<QString> resolveCurrentAccountDisableReason() const;

    // Re-runs the balance of the current account (also on account changes).
    void syncAccountBalance();
    static std::optional<double> resolveBalanceFromList(const QVariant &value, const QString &asset, bool strict);
    // The window's pair as "BASE-QUOTE" (a symbol written so stays as it is).
    QString resolveSpotInstrumentId() const;

private:
    enum class SpotEditSource { none, quantity, percent };

    QString spotContextKey() const;
    QString normalizeSpotTpSlUnit(const QString &text) const;
    QString currentPlatform() const;
    std::optional<QVariantMap> dataSourcePlatformEntry() const;
    std::optional<double> notionalToQuantity(const QString &unit, double notional, double price) const;
    double calcQuantityByPercent(double percent) const;
    void syncQuantityPercentFromInput(double quantity);
    void setQuantityInput(double quantity);
    void handleQuantityInputChanged();
    void handlePriceInputChanged();
    void recalculateDerived(bool syncQuantityFromPercent = true);
    void syncOrderTypeSelection();
    void syncTimeInForceSelection();
    // The current account's exchange terms for this window's market, and the
    // take-profit/stop-loss offer of the selected order type.
    OrderEntryTerms entryTerms() const;
    EntryTpSl selectedTypeTpSl() const;
    bool shouldHideSpotTpSlOption() const;
    void syncTpSlAvailability();
    void syncSpotTpSlUnitMode();
    void syncSpotQuantityUnitMode();
    void syncSpotContext();
    bool shouldAutoFillSpotPriceField() const;
    double resolveSpotDefaultPriceForSide() const;
    void syncSpotDefaultPriceField(bool force = false);
    void setSpotPriceInput(double price);
    QMap<QString, QString> resolveFuturesAccountDisableReasonMap(const QList<QVariantMap> &accounts) const;
    QMap<QString, QString> resolveSpotAccountDisableReasonMap(const QList<QVariantMap> &accounts) const;
    QCoro::Task<> syncPlatformSpecificTradableBalance(QVariantMap account);
    std::optional<int> positionLever() const;
    QString symbolLeverKey() const;
    QCoro::Task<> readSymbolLever(QString key, int seq);
    void bindAggTradeStream();
    void prewarmOrderContext();

    QCoro::Task<> runSpotSubmission(bool sell);
    QCoro::Task<> runFuturesSubmission(bool sell);
    void warn(const QString &text) const;
    void finishWithError(const QString &title, const QString &text) const;
    void finishAfterUnknownOutcome(const QString &message);
    void finishWithSuccess();
    void finishAfterFailedLegs(const QStringList &failures);
    void closeOrderWindow();
    void releaseIfAsked();

    bool m_submitting = false;
    std::function<void()> m_releaseWhenIdle;
    SpotEditSource m_spotEditSource = SpotEditSource::none;
    bool m_syncingQuantityFromPercent = false;
    bool m_suppressQuantityListener = false;
    bool m_suppressPriceListener = false;
    QString m_lastAutoFilledSpotPrice;
    QString m_lastSpotContextKey;
    QString m_lastSpotDefaultUnit;
    int m_balanceRequestSeq = 0;
    // The exchange's setting for the symbol, for the account, symbol and mode
    // of m_symbolLeverKey; only the reply of the newest read for that key counts.
    QString m_symbolLeverKey;
    std::optional<int> m_symbolLever;
    int m_symbolLeverSeq = 0;
    bool m_symbolLeverStale = false;
    bool m_leverFromPosition = false;
    bool m_closed = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    SubscriptionBag m_reactions;
    Subscription m_aggTradeSubscription;
};
