#include "exchanges/htx/modify/htx_tp_sl_editor.h"

void HtxTpSlEditor::addPositionProtectiveOrderExtra(QVariantMap &extra) const
{
    extra.insert(QStringLiteral("htxQuantityInContract"), true);
    extra.insert(QStringLiteral("htxOrderKind"), QStringLiteral("TPSL"));
}
