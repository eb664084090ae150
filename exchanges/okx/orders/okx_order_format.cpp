#include "exchanges/okx/orders/okx_order_format.h"

#include "core/exchange_kit/compact_json.h"
#include "core/exchange_kit/decimal_step.h"
#include "core/exchange_kit/exchange_error_text.h"
#include "core/exchange_kit/row_readers.h"
#include "exchanges/okx/orders/okx_rows.h"

#include <cmath>

namespace OkxOrderFormat {

std::optional<std::pair<QString, QString>> splitSymbol(const QString &symbol)
{
    // Longest first, so BTCFDUSD is BTC-FDUSD and not BTCF-DUSD or BTCFD-USD.
    static const QStringList quotes = {QStringLiteral("FDUSD"), QStringLiteral("USDT"), QStringLiteral("USDC"),
                                       QStringLiteral("USD"),   QStringLiteral("BTC"),  QStringLiteral("ETH"),
                                       QStringLiteral("BNB"),   QStringLiteral("OKB")};
    const QString upper = symbol.trimmed().toUpper();
    for (const QString &quote : quotes)
        if (upper.endsWith(quote) && upper.size() > quote.size())
            return std::pair{upper.left(upper.size() - quote.size()), quote};
    return std::nullopt;
}

QString resolveInstId(const QString &symbol, bool swap)
{
    const QString upper = symbol.trimmed().toUpper();
    if (upper.isEmpty())
        return upper;
    if (!upper.contains(QLatin1Char('-'))) {
        const auto parts = splitSymbol(upper);
        if (!parts)
            return upper;
        return parts->first + QLatin1Char('-') + parts->second + (swap ? QStringLiteral("-SWAP") : QString());
    }
    if (swap && !upper.contains(QLatin1String("SWAP")) && !upper.contains(QLatin1String("PERP")))
        return upper + QStringLiteral("-SWAP");
    return upper;
}

double floorToStep(double value, double step)
{
    return DecimalStep::floor(value, step);
}

int decimalPlaces(double step)
{
    const QString text = CompactJson::numberText(step).toLower();
    if (const qsizetype e = text.indexOf(QLatin1String("e-")); e >= 0) {
        bool ok = false;
        const int places = text.mid(e + 2).toInt(&ok);
        return ok ? places : 0;
    }
    const qsizetype point = text.indexOf(QLatin1Char('.'));
    return point < 0 ? 0 : static_cast<int>(text.size() - point - 1);
}

QString formatByStep(double value, double step)
{
    if (!(step > 0))
        return CompactJson::numberText(value);
    return DecimalStep::floorText(value, step);
}

QString normalizeClientOrderId(const QString &text)
{
    // Every order's ids pass here: written in place, not appended one by one.
    QString kept(text.size(), Qt::Uninitialized);
    QChar *out = kept.data();
    for (const QChar c : text)
        if ((c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            || (c >= QLatin1Char('0') && c <= QLatin1Char('9')))
            *out++ = c;
    kept.truncate(out - kept.constData());
    return kept.size() > 32 ? kept.right(32) : kept;
}

QVariantMap firstItem(const QVariantMap &reply)
{
    const QList<QVariantMap> items = OkxRows::objectsOf(reply.value(QStringLiteral("data")));
    return items.isEmpty() ? QVariantMap() : items.first();
}

std::optional<QString> replyFailure(const QVariantMap &reply)
{
    const QString code = RowReaders::trimmed(reply.value(QStringLiteral("code")));
    const QVariantMap item = firstItem(reply);
    const QString itemCode = RowReaders::trimmed(item.value(QStringLiteral("sCode")));
    if (code == QLatin1String("0") && (itemCode.isEmpty() || itemCode == QLatin1String("0")))
        return std::nullopt;
    QString message = RowReaders::trimmed(item.value(QStringLiteral("sMsg")));
    if (message.isEmpty())
        message = RowReaders::trimmed(reply.value(QStringLiteral("msg")));
    if (message.isEmpty())
        message = QStringLiteral("OKX API error");
    const QString shownCode = itemCode.isEmpty() || itemCode == QLatin1String("0") ? code : itemCode;
    return shownCode.isEmpty() ? message : exchangeErrorText(QStringLiteral("OKX"), shownCode, message);
}

} // namespace OkxOrderFormat
