#include "strategy/mounts/blueprint_mount_binding.h"

#include "core/accounts/account_key_utils.h"
#include "core/i18n/translation.h"
#include "core/orders/service/account_cache.h"
#include "core/storage/config_service.h"
#include "framework/clock.h"
#include "framework/debug_printer.h"
#include "framework/service_locator.h"
#include "strategy/live/blueprint_runtime_gateway_snapshots.h"
#include "strategy/model/blueprint_json.h"
#include "strategy/model/blueprint_runtime_bundle.h"

#include <QCryptographicHash>
#include <QHash>
#include <QSet>

namespace BlueprintMountBinding {

namespace {

QString text(const QCborValue &value)
{
    return BlueprintJson::text(value);
}

struct CurrentAccount {
    std::optional<QVariantMap> account;
    QString key;
    QString platform;
};

CurrentAccount currentAccount()
{
    CurrentAccount current;
    if (auto *accounts = ServiceLocator::instance().find<AccountCache>())
        current.account = accounts->currentLoggedInAccount();
    current.key = AccountKeyUtils::resolve(current.account);
    if (current.account)
        current.platform = current.account->value(QStringLiteral("platform")).toString().trimmed();
    return current;
}

QString pairs(const QList<QPair<QString, QString>> &values)
{
    QString line;
    for (const auto &[name, value] : values)
        line += QLatin1Char(' ') + name + QLatin1Char('=') + value;
    return line;
}

} // namespace

QString blueprintDisplayName(const BlueprintDocument &document)
{
    const QString display = text(document.metadata().value(QStringLiteral("displayName"))).trimmed();
    return display.isEmpty() ? document.name() : display;
}

QString blueprintDocumentHash(const BlueprintDocument &document)
{
    return QString::fromLatin1(QCryptographicHash::hash(document.encode(), QCryptographicHash::Sha1).toHex());
}

BlueprintTradeMount withCurrentBlueprintSnapshot(const BlueprintDocument &document, const BlueprintTradeMount &mount)
{
    const QString name = blueprintDisplayName(document);
    const QString hash = blueprintDocumentHash(document);
    if (mount.blueprintName == name && mount.blueprintVersion == document.version() && mount.blueprintHash == hash)
        return mount;
    return mount.copyWith({.blueprintHash = hash,
                           .blueprintName = name,
                           .blueprintVersion = document.version(),
                           .updatedAtMs = Clock::current().nowMs()});
}

QString resolveBlueprintInterval(const BlueprintDocument &document)
{
    const QCborMap &metadata = document.metadata();
    QString interval = text(metadata.value(QStringLiteral("interval")));
    if (interval.trimmed().isEmpty()) {
        const QCborValue execution = metadata.value(QStringLiteral("execution"));
        if (execution.isMap() && !BlueprintJson::isAbsent(execution.toMap().value(QStringLiteral("interval"))))
            interval = text(execution.toMap().value(QStringLiteral("interval")));
    }
    interval = interval.trimmed();
    if (interval.isEmpty())
        if (auto *config = ServiceLocator::instance().find<ConfigService>())
            interval = config->chartInterval().trimmed();
    return interval.isEmpty() ? QStringLiteral("1m") : interval;
}

std::optional<BlueprintMountRuntimeBinding> resolveRuntimeBinding(const BlueprintDocument &document,
                                                                  const BlueprintTradeMount &mount)
{
    const CurrentAccount current = currentAccount();
    const QString mountKey = mount.accountKey.trimmed();
    const QString mountPlatform = mount.accountPlatform.trimmed();
    QString effectiveKey = mountKey.isEmpty() ? current.key : mountKey;
    if (mount.isLive()) {
        if (effectiveKey.isEmpty())
            return std::nullopt;
        if (!mountKey.isEmpty()
            && !AccountKeyUtils::keysReferToSameAccount(mountKey, current.key, mountPlatform, current.platform)) {
            debugPrint(QStringLiteral("[BlueprintLiveRuntime][account-mismatch] mountId=") + mount.id
                       + pairs({{QStringLiteral("mountAccountKey"), mountKey},
                                {QStringLiteral("mountPlatform"), mountPlatform},
                                {QStringLiteral("currentAccountKey"), current.key},
                                {QStringLiteral("currentPlatform"), current.platform}}));
            return std::nullopt;
        }
    }
    const std::optional<QVariantMap> account = mountKey.isEmpty()
                                                   ? current.account
                                                   : BlueprintRuntimeGatewaySnapshots::findAccountByKey(mountKey,
                                                                                                        mountPlatform);
    const QString runtimePlatform = account ? account->value(QStringLiteral("platform")).toString().trimmed()
                                            : QString();
    if (mount.isLive() && !mountPlatform.isEmpty() && !runtimePlatform.isEmpty()
        && mountPlatform.toUpper() != runtimePlatform.toUpper()) {
        debugPrint(QStringLiteral("[BlueprintLiveRuntime][platform-mismatch] mountId=") + mount.id
                   + pairs({{QStringLiteral("accountKey"), effectiveKey},
                            {QStringLiteral("snapshotPlatform"), mountPlatform},
                            {QStringLiteral("runtimePlatform"), runtimePlatform}}));
        return std::nullopt;
    }
    if (account)
        effectiveKey = AccountKeyUtils::resolve(account);
    return BlueprintMountRuntimeBinding{effectiveKey.isEmpty() ? QStringLiteral("paper") : effectiveKey,
                                        runtimePlatform, resolveBlueprintInterval(document), mount.marketType};
}

QList<QCborMap> projectParameterMapsWithMountValues(const QCborMap &metadata, const BlueprintTradeMount &mount)
{
    QCborValue source = metadata.value(QStringLiteral("customParameters"));
    if (BlueprintJson::isAbsent(source))
        source = metadata.value(QStringLiteral("parameterSchema"));
    QList<QCborMap> result;
    if (!source.isArray())
        return result;
    QSet<QString> seen;
    for (const QCborValue &item : source.toArray()) {
        if (!item.isMap())
            continue;
        const QCborMap element = item.toMap();
        const QCborValue mappingValue = element.value(QStringLiteral("mapping"));
        QCborMap mapping = mappingValue.isMap() ? mappingValue.toMap() : element;
        const auto pick = [&](const QString &key) {
            const QCborValue own = element.value(key);
            return text(BlueprintJson::isAbsent(own) ? mapping.value(key) : own).trimmed();
        };
        const QString nodeId = pick(QStringLiteral("nodeId"));
        const QString paramKey = pick(QStringLiteral("paramKey"));
        if (nodeId.isEmpty() || paramKey.isEmpty())
            continue;
        const QString key = nodeId + QStringLiteral("::") + paramKey;
        if (seen.contains(key))
            continue;
        seen.insert(key);
        QCborValue value;
        if (mount.parameterValues.contains(key))
            value = mount.parameterValues.value(key);
        else if (element.contains(QStringLiteral("value")))
            value = element.value(QStringLiteral("value"));
        else
            value = element.value(QStringLiteral("defaultValue"));
        if (value.isUndefined())
            value = QCborValue(QCborValue::Null);
        QCborMap out = element;
        out.insert(QStringLiteral("id"), key);
        out.insert(QStringLiteral("nodeId"), nodeId);
        out.insert(QStringLiteral("paramKey"), paramKey);
        out.insert(QStringLiteral("value"), value);
        out.insert(QStringLiteral("defaultValue"), value);
        mapping.insert(QStringLiteral("nodeId"), nodeId);
        mapping.insert(QStringLiteral("paramKey"), paramKey);
        out.insert(QStringLiteral("mapping"), mapping);
        result.append(out);
    }
    return result;
}

int contextLeverage(const BlueprintTradeMount &mount, const BlueprintMountRuntimeBinding &binding)
{
    return binding.marketType == BlueprintTradeMountMarketType::futures ? mount.leverage() : 1;
}

QCborMap metadataForMount(const QCborMap &metadata, const BlueprintTradeMount &mount,
                          const QList<QCborMap> &parameterMaps, const BlueprintMountRuntimeBinding &binding)
{
    const QCborValue executionValue = metadata.value(QStringLiteral("execution"));
    QCborMap execution;
    if (executionValue.isMap())
        execution = executionValue.toMap();
    else if (!BlueprintJson::isAbsent(executionValue))
        throw BlueprintJsonTypeError(QStringLiteral("\"execution\" is not an object"));
    const int leverage = contextLeverage(mount, binding);
    const QString market = enumName(binding.marketType);
    execution.insert(QStringLiteral("accountKey"), binding.accountKey);
    execution.insert(QStringLiteral("marketType"), market);
    execution.insert(QStringLiteral("interval"), binding.interval);
    execution.insert(QStringLiteral("mountId"), mount.id);
    execution.insert(QStringLiteral("symbol"), mount.symbol);
    execution.insert(QStringLiteral("leverage"), leverage);
    QCborArray maps;
    for (const QCborMap &map : parameterMaps)
        maps.append(map);
    QCborMap result = metadata;
    result.insert(QStringLiteral("runtimeMode"), enumName(mount.runtimeMode));
    result.insert(QStringLiteral("mountId"), mount.id);
    result.insert(QStringLiteral("symbol"), mount.symbol);
    result.insert(QStringLiteral("leverage"), leverage);
    result.insert(QStringLiteral("accountKey"), binding.accountKey);
    result.insert(QStringLiteral("marketType"), market);
    result.insert(QStringLiteral("interval"), binding.interval);
    result.insert(QStringLiteral("customParameters"), maps);
    result.insert(QStringLiteral("parameterSchema"), maps);
    result.insert(QStringLiteral("execution"), execution);
    return result;
}

BlueprintDocument applyParameterMapsToDocument(const BlueprintDocument &document, const QList<QCborMap> &maps)
{
    QHash<QString, QCborMap> table;
    for (const QCborMap &map : maps) {
        const QString nodeId = text(map.value(QStringLiteral("nodeId")));
        const QString paramKey = text(map.value(QStringLiteral("paramKey")));
        if (nodeId.isEmpty() || paramKey.isEmpty())
            continue;
        table[nodeId].insert(paramKey, map.contains(QStringLiteral("value"))
                                           ? map.value(QStringLiteral("value"))
                                           : map.value(QStringLiteral("defaultValue")));
    }
    if (table.isEmpty())
        return document;
    QList<BlueprintNodeInstance> nodes;
    for (const BlueprintNodeInstance &node : document.nodes()) {
        const auto found = table.constFind(node.id());
        if (found == table.cend()) {
            nodes.append(node);
            continue;
        }
        QCborMap params = node.params();
        for (auto it = found->cbegin(); it != found->cend(); ++it)
            params.insert(it.key(), it.value());
        nodes.append(node.copyWith({.params = params}));
    }
    return document.copyWith({.nodes = nodes});
}

CompileOutcome compileWithParameters(const BlueprintDocument &document, const QList<QCborMap> &maps,
                                     const QCborMap &metadata, const BlueprintCompilerService &compiler)
{
    const auto firstIssue = [](const BlueprintCompileResult &result) {
        for (const BlueprintCompileIssue &issue : result.issues)
            if (issue.severity == BlueprintIssueSeverity::error)
                return issue.message;
        return result.issues.isEmpty() ? QString() : result.issues.first().message;
    };
    const QCborValue bundle = document.metadata().value(QStringLiteral("runtimeBundle"));
    if (bundle.isMap()) {
        CompiledBlueprint compiled = BlueprintRuntimeBundle::fromJson(bundle.toMap()).toCompiledBlueprint(maps);
        compiled.document = compiled.document.copyWith({.metadata = metadata});
        // A bundle comes from outside: its plan runs only when its document
        // passes the same checks as an editable one.
        const BlueprintCompileResult checked = compiler.compile(compiled.document);
        if (!checked.ok)
            return {nullptr, firstIssue(checked)};
        return {std::make_shared<const CompiledBlueprint>(std::move(compiled)), {}};
    }
    const BlueprintDocument prepared = applyParameterMapsToDocument(document, maps).copyWith({.metadata = metadata});
    const BlueprintCompileResult result = compiler.compile(prepared);
    if (!result.ok || !result.compiled)
        return {nullptr, firstIssue(result)};
    return {result.compiled, {}};
}

CompileOutcome compileForMount(const BlueprintDocument &document, const BlueprintTradeMount &mount,
                               const BlueprintMountRuntimeBinding &binding, const BlueprintCompilerService &compiler)
{
    const QList<QCborMap> maps = projectParameterMapsWithMountValues(document.metadata(), mount);
    return compileWithParameters(document, maps, metadataForMount(document.metadata(), mount, maps, binding), compiler);
}

void writeRuntimeBindingState(const BlueprintTradeMount &mount, const BlueprintMountRuntimeBinding &binding,
                              BlueprintRuntimeState &state)
{
    state.insert(QStringLiteral("context.mountId"), mount.id);
    state.insert(QStringLiteral("context.symbol"), mount.symbol);
    state.insert(QStringLiteral("context.accountKey"), binding.accountKey);
    state.insert(QStringLiteral("context.platform"), binding.accountPlatform);
    state.insert(QStringLiteral("context.interval"), binding.interval);
    state.insert(QStringLiteral("context.marketType"), enumName(binding.marketType));
    state.insert(QStringLiteral("context.leverage"), contextLeverage(mount, binding));
}

BlueprintRuntimeState initialRuntimeState(const BlueprintTradeMount &mount, const BlueprintMountRuntimeBinding &binding)
{
    BlueprintRuntimeState state;
    writeRuntimeBindingState(mount, binding, state);
    state.insert(QStringLiteral("runtime.liveConfirmed"), mount.liveConfirmed());
    state.insert(QStringLiteral("risk.leverage"), mount.leverage());
    state.insert(QStringLiteral("risk.maxOrderValue"), mount.maxOrderValue());
    state.insert(QStringLiteral("risk.maxDailyOrders"), mount.maxDailyOrders());
    return state;
}

QString unsupportedMountMarketMessage(const BlueprintDocument &document, const BlueprintTradeMount &mount)
{
    QString name = text(document.metadata().value(QStringLiteral("displayName"))).trimmed();
    if (name.isEmpty())
        name = document.name().trimmed();
    if (name.isEmpty())
        name = mount.blueprintName.trimmed();
    if (name.isEmpty())
        name = i18n(QStringLiteral("untitled_blueprint_name"));
    const QString market = i18n(mount.marketType == BlueprintTradeMountMarketType::spot
                                    ? QStringLiteral("spot_label")
                                    : QStringLiteral("futures_label"));
    return i18n(QStringLiteral("blueprint_trade_mount_unsupported_market"),
                {{QStringLiteral("blueprint"), name}, {QStringLiteral("market"), market}});
}

} // namespace BlueprintMountBinding
