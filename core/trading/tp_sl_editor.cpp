#include "core/trading/tp_sl_editor.h"

#include "core/exchange_kit/row_readers.h"
#include "core/trading/futures_position_tp_sl_change.h"
#include "core/trading/unavailable_order_modification.h"

#include <QHash>

QCoro::Task<OrderResult> TpSlEditor::updateSpotOpenOrderTpSl(OpenOrderTpSlEdit edit)
{
    co_return UnavailableOrderModification::unavailable(RowReaders::text(edit.row.value(QStringLiteral("platform"))));
}

QCoro::Task<> TpSlEditor::applyPositionTpSl(FuturesPositionTpSlChange &change)
{
    co_await change.replaceOrders();
}

QCoro::Task<OrderResult> TpSlEditor::amendProtectiveOrder(ProtectiveOrderAmend)
{
    co_return UnavailableOrderModification::unavailable();
}

QCoro::Task<OrderResult> TpSlEditor::updateFuturesOpenOrderTpSl(OpenOrderTpSlEdit edit)
{
    co_return UnavailableOrderModification::unavailable(RowReaders::text(edit.row.value(QStringLiteral("platform"))));
}

QCoro::Task<> TpSlEditor::replaceFuturesOpenOrderLegs(const FuturesOpenOrderEdit &)
{
    co_return;
}

QCoro::Task<> TpSlEditor::placeFuturesOpenOrderLegs(const FuturesOpenOrderEdit &, std::optional<QVariantMap>)
{
    co_return;
}

namespace {

QString keyOf(const QString &platform)
{
    return platform.trimmed().toUpper();
}

QHash<QString, std::shared_ptr<TpSlEditor>> &table()
{
    static QHash<QString, std::shared_ptr<TpSlEditor>> editors;
    return editors;
}

} // namespace

std::shared_ptr<TpSlEditor> TpSlEditors::install(const QString &platform, std::shared_ptr<TpSlEditor> editor)
{
    const QString key = keyOf(platform);
    std::shared_ptr<TpSlEditor> previous = table().take(key);
    if (editor)
        table().insert(key, std::move(editor));
    return previous;
}

std::shared_ptr<TpSlEditor> TpSlEditors::of(const QString &platform)
{
    if (std::shared_ptr<TpSlEditor> editor = table().value(keyOf(platform)))
        return editor;
    static const std::shared_ptr<TpSlEditor> none = std::make_shared<TpSlEditor>();
    return none;
}
