#pragma once

#include "core/orders/contract/order_request.h"
#include "core/orders/contract/order_result.h"

#include <QHash>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <optional>

// Which orders a blueprint mount sent: order tokens (order ids, client ids,
// algo ids, request ids) of strategy requests mapped to the mount id, so the
// runtime events of those orders can name their mount. Manual orders are
// never attributed.
class BlueprintOrderAttribution {
public:
    // Remembers the request's tokens (and, with a result, the ids of the
    // exchange's reply) when the request carries a mount id.
    void remember(const OrderRequest &request, const std::optional<OrderResult> &result = std::nullopt);

    // The mount id remembered for a token; "" when none.
    QString mountIdForToken(const QString &token) const { return m_mountIdByToken.value(token); }

    // The mount id found in a payload: its own, else through the remembered
    // order ids, searched through nested lists and maps up to 6 levels.
    QString resolveMountId(const QVariant &value, int depth = 0) const;

    // A copy of `payload` that names its mount ("mountId" and "extra.mountId")
    // when it has none yet and one can be traced.
    QVariantMap decorate(const QVariantMap &payload) const;

    // "mountId", else "blueprintMountId", trimmed.
    static QString mountIdOfExtra(const QVariantMap &extra);
    // The payload's own mount id, or its "extra" map's.
    static QString mountIdOfPayload(const QVariantMap &payload);

    // A stream message as a payload map: a map as is, anything else {"raw": text}.
    static QVariantMap payloadFromDynamic(const QVariant &value);

    qsizetype size() const { return m_mountIdByToken.size(); }

private:
    QHash<QString, QString> m_mountIdByToken;
};
