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

// OKX's code for a refused amend: the item's "sCode" (kept on the result,
// else in the reply's first data item), else the reply's own "code" (not the
// "1" of a batch whose items failed); a documented variant such as
// "51008_1000" counts as its code.
QString refusalCode(const QVariantMap &result)
{
    const QVariantMap raw = result.value(QStringLiteral("raw")).toMap();
    const QVariantMap item = raw.value(QStringLiteral("data")).toList().value(0).toMap();
    for (const QString &code : {text(result, "sCode"), text(item, "sCode"), text(raw, "code")})
        if (!code.isEmpty() && code != QLatin1String("0") && code != QLatin1String("1"))
            return code.section(QLatin1Char('_'), 0, 0);
    return {};
}

// Changes an amend cannot make and a new order can (OKX's error codes):
// 51506 "Order modification unavailable for the order type.", 51543 "When
// modifying take-profit or stop-loss orders for spot or margin trading, you
// can only adjust the price and quantity. Cancel the order and place a new
// one for other actions."
bool isUnamendableChange(const QString &code)
{
    return code == QLatin1String("51506") || code == QLatin1String("51543");
}

// A leg's trigger price on the wrong side of the last (51277-51280), mark
// (51300, 51302-51304) or index price (51305-51308), e.g. 51279 "TP trigger
// price cannot be lower than the last price.".
bool isLegTriggerPriceRefusal(const QString &code)
{
    static const QStringList codes{QStringLiteral("51277"), QStringLiteral("51278"), QStringLiteral("51279"),
                                   QStringLiteral("51280"), QStringLiteral("51300"), QStringLiteral("51302"),
                                   QStringLiteral("51303"), QStringLiteral("51304"), QStringLiteral("51305"),
                                   QStringLiteral("51306"), QStringLiteral("51307"), QStringLiteral("51308")};
    return codes.contains(code);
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
    // Decided by OKX's codes, never its words. Anything else stays refused: a
    // balance or margin refusal (51008, 51131, 51502) would meet the rebuild
    // too, and an order already filled, cancelled or unknown (51503, 51509,
    // 51510, 51400, 51603) has nothing left to rebuild.
    const QString code = refusalCode(result);
    if (isUnamendableChange(code))
        return true;
    if (isLegTriggerPriceRefusal(code))
        return looksLikeTriggerMainOrigin(row);
    debugPrint(QStringLiteral("[OKX][Spot][tp-sl][algo-amend][no-fallback] sCode=%1 message=%2")
                   .arg(code, RowReaders::text(result.value(QStringLiteral("message")))));
    return false;
}
