#include "core/orders/service/order_fill_progress.h"

#include "core/exchange_kit/row_readers.h"

#include <algorithm>

namespace {

// A fill smaller than this is rounding noise between two readings of one quantity.
constexpr double kQuantityTolerance = 1e-12;

QString orderKey(const QString &accountKey, const QVariantMap &row)
{
    // Exchange ids first: a client id may be rewritten or missing on some rows.
    const QString id = RowReaders::firstNonEmptyText(row, {QStringLiteral("orderId"), QStringLiteral("ordId"),
                                                           QStringLiteral("algoId"), QStringLiteral("clientOrderId"),
                                                           QStringLiteral("clOrdId"), QStringLiteral("clientOid"),
                                                           QStringLiteral("orderLinkId")});
    return id.isEmpty() ? QString() : accountKey + u'\n' + id;
}

// Letters of the status only, lower-cased: "PARTIALLY_FILLED", "partially-filled"
// and "PartiallyFilled" read alike.
QString statusWord(const QVariantMap &row)
{
    const QString status = RowReaders::lower(
        RowReaders::firstPresent(row,
                                 {QStringLiteral("status"), QStringLiteral("state"), QStringLiteral("ordStatus")}));
    QString word;
    for (const QChar c : status)
        if (c.isLetter())
            word.append(c);
    return word;
}

bool hasEndedStatus(const QString &word)
{
    return word == u"filled" || word == u"fullfill" || word == u"deactivated" || word.contains(u"cancel")
           || word.contains(u"expire") || word.contains(u"reject");
}

} // namespace

std::optional<OrderFillProgress::Step> OrderFillProgress::stepOf(const QVariantMap &row)
{
    if (orderKey(QString(), row).isEmpty())
        return std::nullopt;
    // The base quantity first: some history rows give "executedQty" in the quote asset.
    const Step step{RowReaders::toDouble(
                        RowReaders::firstPresent(row, {QStringLiteral("filledQty"), QStringLiteral("executedQty"),
                                                       QStringLiteral("accFillSz"), QStringLiteral("cumExecQty")})),
                    hasEndedStatus(statusWord(row))};
    if (!step.ended && !(step.filled > kQuantityTolerance))
        return std::nullopt;
    return step;
}

bool OrderFillProgress::advance(const QString &accountKey, const QVariantMap &row)
{
    const std::optional<Step> step = stepOf(row);
    if (!step)
        return false;
    const QString key = orderKey(accountKey, row);
    const auto told = m_told.constFind(key);
    if (told != m_told.cend() && (told->ended || (!step->ended && step->filled <= told->filled + kQuantityTolerance)))
        return false;
    Step next = *step;
    if (told != m_told.cend())
        next.filled = std::max(next.filled, told->filled);
    m_told.insert(key, next);
    return true;
}

bool OrderFillProgress::hasEnded(const QString &accountKey, const QVariantMap &row) const
{
    const QString key = orderKey(accountKey, row);
    return !key.isEmpty() && m_told.value(key).ended;
}

bool OrderFillProgress::firstLookUp(const QString &accountKey, const QVariantMap &row)
{
    const QString key = orderKey(accountKey, row);
    if (key.isEmpty() || m_lookedUp.contains(key))
        return false;
    m_lookedUp.insert(key);
    return true;
}
