#include "core/orders/service/blueprint_order_attribution.h"

#include "core/exchange_kit/row_readers.h"

#include <QStringList>
#include <QVariantList>

namespace {

const QStringList kOrderIdKeys{
    QStringLiteral("orderId"),
    QStringLiteral("ordId"),
    QStringLiteral("clientOrderId"),
    QStringLiteral("clOrdId"),
    QStringLiteral("clientOid"),
    QStringLiteral("orderLinkId"),
    QStringLiteral("algoId"),
    QStringLiteral("clientAlgoId"),
    QStringLiteral("algoClOrdId"),
    QStringLiteral("relationClientOrderId"),
    QStringLiteral("sourceClientOrderId"),
    QStringLiteral("parentClientOrderId"),
    QStringLiteral("mainClientOrderId"),
};

constexpr int kMaxSearchDepth = 6;

bool isMap(const QVariant &value)
{
    return value.typeId() == QMetaType::QVariantMap || value.typeId() == QMetaType::QVariantHash;
}

QVariantMap asMap(const QVariant &value)
{
    if (value.typeId() == QMetaType::QVariantHash) {
        QVariantMap map;
        const QVariantHash hash = value.toHash();
        for (auto it = hash.constBegin(); it != hash.constEnd(); ++it)
            map.insert(it.key(), it.value());
        return map;
    }
    return value.toMap();
}

} // namespace

QString BlueprintOrderAttribution::mountIdOfExtra(const QVariantMap &extra)
{
    return RowReaders::trimmed(
        RowReaders::firstPresent(extra, {QStringLiteral("mountId"), QStringLiteral("blueprintMountId")}));
}

QString BlueprintOrderAttribution::mountIdOfPayload(const QVariantMap &payload)
{
    const QString own = mountIdOfExtra(payload);
    if (!own.isEmpty())
        return own;
    const QVariant extra = payload.value(QStringLiteral("extra"));
    return isMap(extra) ? mountIdOfExtra(asMap(extra)) : QString();
}

void BlueprintOrderAttribution::remember(const OrderRequest &request, const std::optional<OrderResult> &result)
{
    const QString mountId = mountIdOfExtra(request.extra());
    if (mountId.isEmpty())
        return;
    QStringList tokens{request.clientOrderId().value_or(QString()),
                       result ? result->requestId.value_or(QString()) : QString()};
    if (result && result->raw) {
        const QVariantMap &raw = *result->raw;
        const auto first = [&raw](const QStringList &keys) {
            return RowReaders::text(RowReaders::firstPresent(raw, keys));
        };
        tokens << first({QStringLiteral("orderId"), QStringLiteral("ordId")})
               << first({QStringLiteral("clientOrderId"), QStringLiteral("clOrdId"), QStringLiteral("clientOid")})
               << first({QStringLiteral("algoId")})
               << first({QStringLiteral("clientAlgoId"), QStringLiteral("algoClOrdId")});
    }
    for (const QString &token : tokens) {
        const QString trimmed = token.trimmed();
        if (!trimmed.isEmpty())
            m_mountIdByToken.insert(trimmed, mountId);
    }
}

QString BlueprintOrderAttribution::resolveMountId(const QVariant &value, int depth) const
{
    if (depth >= kMaxSearchDepth)
        return {};
    if (value.typeId() == QMetaType::QVariantList || value.typeId() == QMetaType::QStringList) {
        for (const QVariant &element : value.toList()) {
            const QString found = resolveMountId(element, depth + 1);
            if (!found.isEmpty())
                return found;
        }
        return {};
    }
    if (!isMap(value))
        return {};
    const QVariantMap map = asMap(value);
    const QString own = mountIdOfPayload(map);
    if (!own.isEmpty())
        return own;
    for (const QString &key : kOrderIdKeys) {
        const QString token = RowReaders::trimmed(map.value(key));
        if (token.isEmpty())
            continue;
        const QString mountId = m_mountIdByToken.value(token);
        if (!mountId.isEmpty())
            return mountId;
    }
    for (const QVariant &nested : map) {
        const QString found = resolveMountId(nested, depth + 1);
        if (!found.isEmpty())
            return found;
    }
    return {};
}

QVariantMap BlueprintOrderAttribution::decorate(const QVariantMap &payload) const
{
    if (!mountIdOfPayload(payload).isEmpty())
        return payload;
    const QString mountId = resolveMountId(payload);
    if (mountId.isEmpty())
        return payload;
    QVariantMap decorated = payload;
    decorated.insert(QStringLiteral("mountId"), mountId);
    const QVariant extra = payload.value(QStringLiteral("extra"));
    QVariantMap extraMap = isMap(extra) ? asMap(extra) : QVariantMap();
    extraMap.insert(QStringLiteral("mountId"), mountId);
    decorated.insert(QStringLiteral("extra"), extraMap);
    return decorated;
}

QVariantMap BlueprintOrderAttribution::payloadFromDynamic(const QVariant &value)
{
    if (isMap(value))
        return asMap(value);
    return {{QStringLiteral("raw"), RowReaders::text(value)}};
}
