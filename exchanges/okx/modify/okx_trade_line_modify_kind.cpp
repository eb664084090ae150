#include "exchanges/okx/modify/okx_trade_line_modify_kind.h"

#include "core/exchange_kit/row_readers.h"
#include "framework/debug_printer.h"

namespace {

QString text(const QVariantMap &row, const char *key)
{
    return RowReaders::trimmed(row.value(QLatin1String(key)));
}

bool containsAny(const QString &text, std::initializer_list<const char *> words)
{
    for (const char *word : words)
        if (text.contains(QString::fromUtf8(word)))
            return true;
    return false;
}

bool hasAttachedLegs(const QVariantMap &row)
{
    const QVariant legs = row.value(QStringLiteral("attachAlgoOrds"));
    return legs.typeId() == QMetaType::QVariantList && !legs.toList().isEmpty();
}

// "message", else the first data item's "sMsg", else the reply's "msg"; trimmed, lower-cased.
QString failureMessage(const QVariantMap &result)
{
    QString message = RowReaders::trimmed(result.value(QStringLiteral("message")));
    const QVariantMap raw = result.value(QStringLiteral("raw")).toMap();
    const QVariantMap item = raw.value(QStringLiteral("data")).toList().value(0).toMap();
    if (message.isEmpty())
        message = RowReaders::trimmed(item.value(QStringLiteral("sMsg")));
    if (message.isEmpty())
        message = RowReaders::trimmed(raw.value(QStringLiteral("msg")));
    return message.toLower();
}

} // namespace

QString OkxSpotAlgoOrderKindResolver::originalKind(const QVariantMap &row)
{
    for (const char *key : {"planType", "type", "ordType", "orderType", "algoOrderType"}) {
        const QString type = text(row, key).toUpper();
        if (type.isEmpty())
            continue;
        if (containsAny(type, {"MOVE_ORDER_STOP", "TRIGGER", "PLAN"}))
            return QStringLiteral("TRIGGER");
        if (type.contains(QLatin1String("OCO")))
            return QStringLiteral("OCO");
        if (containsAny(type, {"CONDITIONAL", "TPSL"}))
            return QStringLiteral("CONDITIONAL");
    }
    return {};
}

QString OkxSpotAlgoOrderKindResolver::primaryRawType(const QVariantMap &row)
{
    for (const char *key : {"type", "ordType", "orderType", "algoOrderType"})
        if (const QString type = text(row, key); !type.isEmpty())
            return type.toUpper();
    return {};
}

bool OkxSpotAlgoOrderKindResolver::looksLikeTriggerMainOrigin(const QVariantMap &row,
                                                              const std::optional<QString> &kind)
{
    if (kind.value_or(originalKind(row)).trimmed().toUpper() == QLatin1String("TRIGGER") || hasAttachedLegs(row))
        return true;
    for (const char *key : {"clientAlgoId", "algoClOrdId", "clientOrderId", "clOrdId", "groupKey"})
        if (text(row, key).toLower().endsWith(QLatin1String("att")))
            return true;
    return false;
}

QString OkxSpotAlgoOrderKindResolver::rebuildOrderKind(const QVariantMap &row, double stopLossPrice,
                                                       double takeProfitPrice)
{
    const QString present = originalKind(row);
    if (looksLikeTriggerMainOrigin(row, present))
        return QStringLiteral("TRIGGER");
    const bool takeProfit = takeProfitPrice > 0;
    const bool stopLoss = stopLossPrice > 0;
    if (takeProfit && stopLoss)
        return present == QLatin1String("CONDITIONAL") ? present : QStringLiteral("OCO");
    if (!takeProfit && !stopLoss)
        return QStringLiteral("TRIGGER");
    return QStringLiteral("CONDITIONAL");
}

QString OkxSpotAlgoOrderKindResolver::optimisticRawType(const QString &kind, const QVariantMap &row)
{
    const QString upper = kind.trimmed().toUpper();
    const QString primary = primaryRawType(row);
    if (upper == QLatin1String("TRIGGER"))
        return primary.contains(QLatin1String("MOVE_ORDER_STOP")) ? QStringLiteral("MOVE_ORDER_STOP")
                                                                  : QStringLiteral("TRIGGER");
    if (upper == QLatin1String("OCO"))
        return upper;
    return containsAny(primary, {"TAKE_PROFIT", "STOP"}) ? primary : QStringLiteral("CONDITIONAL");
}

bool OkxSpotAlgoOrderKindResolver::shouldFallbackToReplaceAfterPriceError(const QString &message,
                                                                          const QVariantMap &row)
{
    const QString lower = message.trimmed().toLower();
    if (!looksLikeTriggerMainOrigin(row))
        return false;
    return containsAny(lower, {"tp", "sl", "止盈", "止损"})
           && containsAny(lower, {"trigger price", "last price", "触发价", "最新价"});
}

QString OkxSpotAlgoOrderKindResolver::logicalGroupKey(const QVariantMap &row)
{
    const auto first = [&](const char *a, const char *b) {
        const QString value = text(row, a);
        return value.isEmpty() ? text(row, b) : value;
    };
    for (QString candidate : {text(row, "groupKey"), first("clientAlgoId", "algoClOrdId"),
                              first("clientOrderId", "clOrdId"), text(row, "algoId"), first("orderId", "ordId")}) {
        if (candidate.startsWith(QLatin1String("group:")))
            candidate = candidate.mid(6).trimmed();
        QString key;
        for (const QChar c : candidate)
            if (c.unicode() < 128 && c.isLetterOrNumber())
                key.append(c);
        if (!key.isEmpty())
            return key.size() > 32 ? key.right(32) : key;
    }
    return {};
}

bool OkxSpotAlgoOrderKindResolver::shouldFallbackToReplaceAfterAmendFailure(const QVariantMap &result,
                                                                            const QVariantMap &row)
{
    const QVariant success = result.value(QStringLiteral("success"));
    if (result.isEmpty() || (success.typeId() == QMetaType::Bool && success.toBool()))
        return false;
    const QString message = failureMessage(result);
    // A rebuild would be refused the same way.
    if (containsAny(message, {"insufficient", "balance is insufficient", "available margin", "borrowing", "余额不足",
                              "可用余额", "保证金"}))
        return false;
    if (containsAny(message, {"trigger price", "price should be", "price cannot be", "价格", "止盈", "止损"}))
        return shouldFallbackToReplaceAfterPriceError(message, row);
    // The order is gone.
    if (containsAny(message, {"does not exist", "not exist", "already canceled", "already filled", "订单不存在",
                              "已撤销", "已成交"}))
        return false;
    if (containsAny(message, {"not support", "not supported", "unsupported", "不支持", "暂不支持"}))
        return true;
    const QVariantMap raw = result.value(QStringLiteral("raw")).toMap();
    debugPrint(QStringLiteral("[OKX][Spot][tp-sl][algo-amend][no-fallback] code=%1 sCode=%2 message=%3")
                   .arg(RowReaders::text(raw.value(QStringLiteral("code"))),
                        RowReaders::text(
                            raw.value(QStringLiteral("data")).toList().value(0).toMap().value(QStringLiteral("sCode"))),
                        message));
    return false;
}
