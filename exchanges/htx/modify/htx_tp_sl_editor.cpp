#include "exchanges/htx/modify/htx_tp_sl_editor.h"

#include "core/exchange_kit/row_readers.h"

void HtxTpSlEditor::addPositionProtectiveOrderExtra(QVariantMap &extra) const
{
    extra.insert(QStringLiteral("htxQuantityInContract"), true);
    extra.insert(QStringLiteral("htxOrderKind"), QStringLiteral("TPSL"));
}

std::optional<QVariantMap> HtxTpSlEditor::rebuiltOrderIds(const std::optional<QVariantMap> &raw) const
{
    const QVariantMap reply = raw.value_or(QVariantMap{});
    const QVariant dataValue = reply.value(QStringLiteral("data"));
    const QVariantMap data = dataValue.typeId() == QMetaType::QVariantMap ? dataValue.toMap() : QVariantMap{};
    QVariantMap ids;
    const QString orderId = RowReaders::trimmed(
        RowReaders::firstPresent(data, {QStringLiteral("order_id"), QStringLiteral("order_id_str")}));
    if (!orderId.isEmpty())
        ids.insert(QStringLiteral("orderId"), orderId);
    QString clientOrderId = RowReaders::trimmed(data.value(QStringLiteral("client_order_id")));
    if (RowReaders::isMissing(data.value(QStringLiteral("client_order_id"))))
        clientOrderId = RowReaders::trimmed(reply.value(QStringLiteral("clientOrderId")));
    if (!clientOrderId.isEmpty())
        ids.insert(QStringLiteral("clientOrderId"), clientOrderId);
    return ids;
}
