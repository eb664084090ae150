#include "ui/pages/blueprint/trade_mount/blueprint_trade_mount_editor_state.h"

#include "core/accounts/account_key_utils.h"
#include "core/accounts/api_account_service.h"
#include "core/i18n/translation.h"
#include "framework/app_error.h"
#include "framework/clock.h"
#include "framework/service_locator.h"
#include "strategy/editor/blueprint_controller.h"
#include "strategy/model/blueprint_json.h"
#include "strategy/mounts/blueprint_mount_binding.h"

#include <algorithm>

namespace Rules = BlueprintTradeMountRules;

namespace {

QCoro::Task<std::optional<QVariantMap>> currentTradeMountAccount()
{
    if (auto *accounts = ServiceLocator::instance().find<ApiAccountService>())
        co_return co_await accounts->ensureCurrentLoggedInCredentialsLoaded();
    co_return Rules::currentAccountSnapshot();
}

QString marketLabel(const QString &market)
{
    return i18n(market == u"spot" ? QStringLiteral("spot_label") : QStringLiteral("futures_label"));
}

QString failureText(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const AppError &error) {
        return error.message();
    } catch (const std::exception &error) {
        return QString::fromUtf8(error.what());
    } catch (...) {
    }
    return i18n(QStringLiteral("please_retry_later"));
}

} // namespace

BlueprintTradeMountEditorState::BlueprintTradeMountEditorState(BlueprintController &controller,
                                                               BlueprintTradeMountEditorInputs inputs,
                                                               std::shared_ptr<BlueprintTradeMountPrompter> prompter,
                                                               QObject *parent)
    : QObject(parent), m_controller(controller), m_inputs(std::move(inputs)), m_prompter(std::move(prompter))
{
    const std::optional<BlueprintTradeMount> &mount = m_inputs.initialMount;
    m_activeTabIndex = clampTabIndex(m_inputs.initialTabIndex);
    QString symbol = Rules::normalizeSymbol(mount ? mount->symbol : m_inputs.symbol);
    m_symbolLocked = !m_inputs.symbol.trimmed().isEmpty();

    const QList<Rules::SymbolOption> options = availableSymbolOptions();
    const QString wantedMarket = normalizeBlueprintTradeMountMarketTypeName(mount ? enumName(mount->marketType)
                                                                                  : m_inputs.marketType);
    std::optional<Rules::SymbolOption> initial;
    for (const Rules::SymbolOption &option : options)
        if (!initial && option.symbol == symbol && option.marketType == wantedMarket)
            initial = option;
    for (const Rules::SymbolOption &option : options)
        if (!initial && option.symbol == symbol)
            initial = option;
    if (!initial && !options.isEmpty())
        initial = options.first();
    if (symbol.isEmpty() && initial)
        symbol = initial->symbol;
    m_symbol = symbol;

    if (mount)
        m_marketType = enumName(mount->marketType);
    else if (!m_inputs.marketType.trimmed().isEmpty())
        m_marketType = normalizeBlueprintTradeMountMarketTypeName(m_inputs.marketType);
    else if (initial)
        m_marketType = initial->marketType;
    m_runtimeMode = mount ? enumName(mount->runtimeMode) : QStringLiteral("paper");
    m_autoTradingEnabled = !mount || mount->status == BlueprintTradeMountStatus::running;
    m_mountId = mount && !mount->id.isEmpty() ? mount->id
                                              : QStringLiteral("mount_%1").arg(Clock::current().nowMicros());
    m_blueprintId = resolveInitialBlueprintId(mount ? mount->blueprintId : m_inputs.blueprintId, m_marketType);
    setRiskTexts(mount);
    if (mount)
        m_parameterValues = mount->parameterValues;
    syncParameterDefaults(false);
}

BlueprintTradeMountEditorState::~BlueprintTradeMountEditorState()
{
    *m_alive = false;
}

void BlueprintTradeMountEditorState::setRiskTexts(const std::optional<BlueprintTradeMount> &mount)
{
    const QCborMap risk = mount ? mount->riskConfig : QCborMap();
    const auto number = [&](const QString &key) {
        const QCborValue value = risk.value(key);
        return Rules::formatNumber(BlueprintJson::isAbsent(value) ? QVariant(0) : value.toVariant());
    };
    m_maxOrderValue.setText(number(QStringLiteral("maxOrderValue")));
    m_maxDailyOrders.setText(number(QStringLiteral("maxDailyOrders")));
    QCborValue leverage = risk.value(QStringLiteral("leverage"));
    if (BlueprintJson::isAbsent(leverage))
        leverage = risk.value(QStringLiteral("lever"));
    m_leverage.setText(
        QString::number(Rules::normalizeLeverage(BlueprintJson::isAbsent(leverage) ? QVariant() : leverage.toVariant(),
                                                 maxLeverage())));
}

// ---- derived ----

QList<BlueprintDocument> BlueprintTradeMountEditorState::availableBlueprints() const
{
    QList<BlueprintDocument> available;
    const BlueprintTradeMountMarketType market = resolveBlueprintTradeMountMarketType(m_marketType);
    for (const BlueprintDocument &document : m_controller.files().blueprints().value())
        if (blueprintTradeMountMarketOptionsForDocument(document).contains(market))
            available << document;
    return available;
}

std::optional<BlueprintDocument> BlueprintTradeMountEditorState::selectedBlueprint() const
{
    for (const BlueprintDocument &document : availableBlueprints())
        if (document.id() == m_blueprintId)
            return document;
    return std::nullopt;
}

QList<BlueprintTradeMountRules::SymbolOption> BlueprintTradeMountEditorState::availableSymbolOptions()
{
    return Rules::availableSymbolOptions();
}

std::optional<BlueprintTradeMountRules::SymbolOption> BlueprintTradeMountEditorState::symbolOptionForCurrent(
    const QList<Rules::SymbolOption> &options) const
{
    for (const Rules::SymbolOption &option : options)
        if (option.symbol == Rules::normalizeSymbol(m_symbol) && option.marketType == m_marketType)
            return option;
    return options.isEmpty() ? std::nullopt : std::optional<Rules::SymbolOption>(options.first());
}

int BlueprintTradeMountEditorState::maxLeverage() const
{
    return Rules::resolveMaxLeverage(Rules::currentAccountSnapshot(), m_marketType, m_symbol);
}

QList<BlueprintProjectParameterOption> BlueprintTradeMountEditorState::parameters() const
{
    return m_controller.documents().projectParametersForBlueprint(m_blueprintId);
}

QCborValue BlueprintTradeMountEditorState::parameterValue(const BlueprintProjectParameterOption &option) const
{
    return m_parameterValues.contains(option.id()) ? m_parameterValues.value(option.id()) : option.value;
}

QString BlueprintTradeMountEditorState::resolveInitialBlueprintId(const QString &requested, const QString &market) const
{
    QList<BlueprintDocument> available;
    const BlueprintTradeMountMarketType wanted = resolveBlueprintTradeMountMarketType(market);
    for (const BlueprintDocument &document : m_controller.files().blueprints().value())
        if (blueprintTradeMountMarketOptionsForDocument(document).contains(wanted))
            available << document;
    const auto has = [&](const QString &id) {
        return std::any_of(available.cbegin(), available.cend(),
                           [&](const BlueprintDocument &d) { return d.id() == id; });
    };
    const QString trimmed = requested.trimmed();
    if (!trimmed.isEmpty() && has(trimmed))
        return trimmed;
    const QString active = m_controller.documents().activeBlueprintId();
    if (!active.isEmpty() && has(active))
        return active;
    return available.isEmpty() ? QString() : available.first().id();
}

void BlueprintTradeMountEditorState::syncParameterDefaults(bool reset)
{
    if (reset) {
        m_parameterValues = {};
        ++m_revision;
    }
    for (const BlueprintProjectParameterOption &option : parameters())
        if (!m_parameterValues.contains(option.id()))
            m_parameterValues.insert(option.id(), option.value);
}

// ---- handlers ----

void BlueprintTradeMountEditorState::setActiveTab(int index)
{
    if (index == m_activeTabIndex)
        return;
    m_activeTabIndex = clampTabIndex(index);
    emit changed();
}

void BlueprintTradeMountEditorState::handleSymbolChanged(const QString &optionKey)
{
    for (const Rules::SymbolOption &option : availableSymbolOptions()) {
        if (option.key() != optionKey)
            continue;
        m_symbol = option.symbol;
        m_marketType = option.marketType;
        m_blueprintId = resolveInitialBlueprintId(m_blueprintId, m_marketType);
        clampLeverageToCurrentMax();
        syncParameterDefaults(true);
        emit changed();
        return;
    }
}

void BlueprintTradeMountEditorState::handleBlueprintChanged(const QString &blueprintId)
{
    m_blueprintId = blueprintId;
    syncParameterDefaults(true);
    emit changed();
}

void BlueprintTradeMountEditorState::writeLeverage(int value)
{
    // The field's listeners follow; the editor itself is not rebuilt.
    m_leverage.setText(QString::number(value));
}

void BlueprintTradeMountEditorState::setLeverageValue(int value)
{
    writeLeverage(std::clamp(value, 1, std::max(1, maxLeverage())));
}

void BlueprintTradeMountEditorState::handleLeverageChanged(const QString &text)
{
    bool ok = false;
    const qint64 value = text.trimmed().toLongLong(&ok);
    if (ok)
        setLeverageValue(int(std::clamp<qint64>(value, -1, 1'000'000)));
}

void BlueprintTradeMountEditorState::clampLeverageToCurrentMax()
{
    if (m_marketType == u"futures")
        writeLeverage(Rules::normalizeLeverage(m_leverage.text(), maxLeverage()));
}

int BlueprintTradeMountEditorState::resolveLeverageForSave()
{
    const int value = Rules::normalizeLeverage(m_leverage.text(), maxLeverage());
    writeLeverage(value);
    return value;
}

void BlueprintTradeMountEditorState::setRuntimeMode(const QString &mode)
{
    m_runtimeMode = mode == u"live" ? QStringLiteral("live") : QStringLiteral("paper");
    emit changed();
}

void BlueprintTradeMountEditorState::setAutoTradingEnabled(bool enabled)
{
    m_autoTradingEnabled = enabled;
    emit changed();
}

void BlueprintTradeMountEditorState::setParameterText(const BlueprintProjectParameterOption &option,
                                                      const QString &text)
{
    m_parameterValues.insert(option.id(), BlueprintDocumentEditor::parseParamRawValue(option.param, text));
    emit changed();
}

// ---- save and reload ----

QCoro::Task<> BlueprintTradeMountEditorState::save()
{
    if (busy())
        co_return;
    const std::shared_ptr<bool> alive = m_alive;
    m_saving = true;
    emit changed();
    std::exception_ptr failure;
    try {
        co_await saveInternal();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!*alive)
        co_return;
    m_saving = false;
    emit changed();
    if (failure)
        co_await m_prompter->tell(AppAlertType::Error, i18n(QStringLiteral("operation_failed")), failureText(failure));
}

QCoro::Task<bool> BlueprintTradeMountEditorState::confirmLive(BlueprintTradeMount record, QString accountName)
{
    const std::optional<BlueprintTradeMount> &before = m_inputs.initialMount;
    if (before && before->isLive() && before->liveConfirmed() && before->marketType == record.marketType
        && Rules::normalizeSymbol(before->symbol) == record.symbol
        && AccountKeyUtils::keysReferToSameAccount(before->accountKey, record.accountKey, before->accountPlatform,
                                                   record.accountPlatform))
        co_return true;
    const QString market = enumName(record.marketType);
    const QString message = i18n(QStringLiteral("blueprint_trade_mount_live_confirm"),
                                 {{QStringLiteral("blueprint"), record.blueprintName},
                                  {QStringLiteral("account"), accountName.isEmpty() ? record.accountKey : accountName},
                                  {QStringLiteral("symbol"), record.symbol},
                                  {QStringLiteral("market"), marketLabel(market)},
                                  {QStringLiteral("leverage"),
                                   QString::number(record.riskConfig.value(QStringLiteral("leverage")).toInteger())}});
    co_return co_await m_prompter->confirm(AppAlertType::Caution, i18n(QStringLiteral("live_trading")), message, true);
}

QCoro::Task<> BlueprintTradeMountEditorState::saveInternal()
{
    const std::shared_ptr<bool> alive = m_alive;
    const std::optional<QVariantMap> account = co_await currentTradeMountAccount();
    if (!*alive)
        co_return;
    const QString accountKey = Rules::accountKeyOf(account);
    if (!account || accountKey.isEmpty()) {
        co_await m_prompter->tell(AppAlertType::Warning, i18n(QStringLiteral("account_exception")),
                                  i18n(QStringLiteral("blueprint_trade_mount_no_available_account")));
        co_return;
    }
    const std::optional<BlueprintDocument> document = selectedBlueprint();
    const QString symbol = Rules::normalizeSymbol(m_symbol);
    if (!document || symbol.isEmpty())
        co_return;
    const BlueprintTradeMountMarketType market = m_marketType == u"spot" ? BlueprintTradeMountMarketType::spot
                                                                         : BlueprintTradeMountMarketType::futures;
    if (!blueprintSupportsTradeMountMarket(*document, market)) {
        co_await m_prompter->tell(AppAlertType::Warning, i18n(QStringLiteral("mount_blueprint")),
                                  i18n(QStringLiteral("blueprint_trade_mount_unsupported_market"),
                                       {{QStringLiteral("blueprint"), m_controller.blueprintDisplayName(*document)},
                                        {QStringLiteral("market"), marketLabel(enumName(market))}}));
        co_return;
    }
    // A typing slip must not silently remove a limit.
    const std::optional<double> maxOrderValue = Rules::parseRiskNumber(m_maxOrderValue.text());
    const std::optional<qint64> maxDailyOrders = Rules::parseRiskCount(m_maxDailyOrders.text());
    if (!maxOrderValue || !maxDailyOrders) {
        const QString field = i18n(!maxOrderValue ? QStringLiteral("max_order_value")
                                                  : QStringLiteral("max_daily_orders"));
        co_await m_prompter->tell(AppAlertType::Warning, i18n(QStringLiteral("risk_control")),
                                  i18n(QStringLiteral("blueprint_trade_mount_invalid_risk_value"),
                                       {{QStringLiteral("field"), field}}));
        co_return;
    }

    const std::optional<BlueprintTradeMount> &given = m_inputs.initialMount;
    const qint64 now = Clock::current().nowMicros() / 1000;
    const bool live = m_runtimeMode == u"live";
    BlueprintTradeMount record;
    record.id = m_mountId;
    record.accountKey = accountKey;
    record.accountName = account->value(QStringLiteral("name")).toString().trimmed();
    record.accountPlatform = account->value(QStringLiteral("platform")).toString().trimmed();
    record.blueprintId = document->id();
    record.blueprintName = m_controller.blueprintDisplayName(*document);
    record.blueprintVersion = document->version();
    record.blueprintHash = BlueprintMountBinding::blueprintDocumentHash(*document);
    record.symbol = symbol;
    record.marketType = market;
    record.runtimeMode = live ? BlueprintTradeMountRuntimeMode::live : BlueprintTradeMountRuntimeMode::paper;
    record.status = m_autoTradingEnabled && given ? given->status : BlueprintTradeMountStatus::stopped;
    record.parameterValues = m_parameterValues;
    QCborMap risk;
    risk.insert(QStringLiteral("maxOrderValue"), *maxOrderValue);
    risk.insert(QStringLiteral("maxDailyOrders"), *maxDailyOrders);
    risk.insert(QStringLiteral("leverage"),
                market == BlueprintTradeMountMarketType::futures ? resolveLeverageForSave() : 1);
    risk.insert(QStringLiteral("allowReverse"), false);
    risk.insert(QStringLiteral("liveConfirmed"), false);
    record.riskConfig = risk;
    record.createdAtMs = given ? given->createdAtMs : now;
    record.updatedAtMs = now;
    record.startedAtMs = given ? given->startedAtMs : std::nullopt;
    record.stoppedAtMs = !m_autoTradingEnabled ? std::optional<qint64>(now)
                                               : (given ? given->stoppedAtMs : std::nullopt);
    record.lastError = given ? given->lastError : QString();

    BlueprintTradeMountStore *store = m_controller.tradeMountService();
    const std::optional<BlueprintTradeMount> existing = Rules::findExistingMount(record.accountKey, enumName(market),
                                                                                 store ? store->mounts().value()
                                                                                       : QList<BlueprintTradeMount>(),
                                                                                 record.symbol, record.id);
    if (existing && existing->id != m_inputs.preconfirmedReplaceMountId.trimmed()) {
        const QString name = existing->blueprintName.trimmed();
        const bool replace = co_await m_prompter->confirm(AppAlertType::Caution, i18n(QStringLiteral("confirm_action")),
                                                          i18n(QStringLiteral("blueprint_trade_mount_replace_confirm"),
                                                               {{QStringLiteral("blueprint"),
                                                                 name.isEmpty() ? QStringLiteral("-") : name}}),
                                                          false);
        if (!replace || !*alive)
            co_return;
    }
    if (live) {
        const bool confirmed = co_await confirmLive(record, record.accountName);
        if (!confirmed || !*alive)
            co_return;
        risk.insert(QStringLiteral("liveConfirmed"), true);
        record.riskConfig = risk;
    }
    if (existing) {
        co_await m_controller.deleteTradeMount(existing->id);
        if (!*alive)
            co_return;
    }

    bool updatedInPlace = false;
    if (m_autoTradingEnabled && given && m_controller.runs().isTradeMountRunning(m_mountId)) {
        updatedInPlace = co_await m_controller.runs().updateRunningTradeMount(record);
        if (!*alive)
            co_return;
    }
    if (!updatedInPlace) {
        co_await m_controller.saveTradeMount(record);
        if (!*alive)
            co_return;
        if (m_autoTradingEnabled) {
            const bool started = co_await m_controller.startTradeMount(m_mountId);
            if (!*alive)
                co_return;
            if (!started) {
                QString error;
                if (store)
                    for (const BlueprintTradeMount &stored : store->mounts().value())
                        if (stored.id == m_mountId)
                            error = stored.lastError.trimmed();
                co_await m_prompter->tell(AppAlertType::Warning,
                                          i18n(QStringLiteral("blueprint_trade_mount_start_failed_log"),
                                               {{QStringLiteral("blueprint"), record.blueprintName},
                                                {QStringLiteral("symbol"), record.symbol}}),
                                          error.isEmpty() ? i18n(QStringLiteral("please_retry_later")) : error);
                co_return;
            }
        } else if (given && given->status == BlueprintTradeMountStatus::running) {
            co_await m_controller.stopTradeMount(m_mountId);
            if (!*alive)
                co_return;
        }
    }
    emit closeRequested();
}

std::optional<BlueprintTradeMount> BlueprintTradeMountEditorState::currentEditingMount() const
{
    const std::optional<BlueprintTradeMount> &given = m_inputs.initialMount;
    if (!given || given->id.trimmed().isEmpty())
        return std::nullopt;
    if (BlueprintTradeMountStore *store = m_controller.tradeMountService())
        for (const BlueprintTradeMount &stored : store->mounts().value())
            if (stored.id == given->id)
                return stored;
    return given;
}

QCoro::Task<> BlueprintTradeMountEditorState::reload()
{
    const std::optional<BlueprintTradeMount> mount = currentEditingMount();
    if (busy() || !mount)
        co_return;
    const std::shared_ptr<bool> alive = m_alive;
    m_reloading = true;
    emit changed();
    std::exception_ptr failure;
    try {
        co_await m_controller.reloadTradeMountBlueprint(mount->id);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!*alive)
        co_return;
    if (!failure)
        if (const std::optional<BlueprintTradeMount> fresh = currentEditingMount())
            applyMountSnapshot(*fresh);
    m_reloading = false;
    emit changed();
    if (failure)
        co_await m_prompter->tell(AppAlertType::Error, i18n(QStringLiteral("operation_failed")), failureText(failure));
}

void BlueprintTradeMountEditorState::applyMountSnapshot(const BlueprintTradeMount &mount)
{
    m_blueprintId = mount.blueprintId;
    m_symbol = Rules::normalizeSymbol(mount.symbol);
    m_marketType = enumName(mount.marketType);
    m_runtimeMode = enumName(mount.runtimeMode);
    m_autoTradingEnabled = mount.status == BlueprintTradeMountStatus::running;
    setRiskTexts(mount);
    m_parameterValues = mount.parameterValues;
    ++m_revision;
    syncParameterDefaults(false);
}
