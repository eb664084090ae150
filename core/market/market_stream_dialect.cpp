#include "core/market/market_stream_dialect.h"

#include <QVariantList>

#include <utility>
#include <vector>

namespace {

struct Installed {
    QString platform;
    std::shared_ptr<const MarketStreamDialect> dialect;
};

std::vector<Installed> &installed()
{
    static std::vector<Installed> entries;
    return entries;
}

bool sameName(QStringView a, QStringView b)
{
    return a.trimmed().compare(b.trimmed(), Qt::CaseInsensitive) == 0;
}

} // namespace

QVariantMap MarketStreamDialect::candleWithTrades(bool, const QVariantMap &candle, const QVariantMap &trade,
                                                  const QString &requestId) const
{
    const QString paramsKey = QStringLiteral("params");
    const QString methodKey = QStringLiteral("method");
    QVariantList params = candle.value(paramsKey).toList();
    params += trade.value(paramsKey).toList();
    QString method = candle.value(methodKey).toString();
    if (method.isEmpty())
        method = trade.value(methodKey).toString();
    if (method.isEmpty())
        method = QStringLiteral("SUBSCRIBE");
    return {{methodKey, method}, {paramsKey, params}, {QStringLiteral("id"), requestId}};
}

void MarketStreamDialects::install(const QString &platform, std::shared_ptr<const MarketStreamDialect> dialect)
{
    if (!dialect)
        return;
    for (Installed &entry : installed())
        if (sameName(entry.platform, platform)) {
            entry.dialect = std::move(dialect);
            return;
        }
    installed().push_back({platform.trimmed(), std::move(dialect)});
}

const MarketStreamDialect &MarketStreamDialects::of(QStringView platform)
{
    for (const Installed &entry : installed())
        if (sameName(entry.platform, platform))
            return *entry.dialect;
    static const MarketStreamDialect defaults;
    return defaults;
}

QStringList MarketStreamDialects::platforms()
{
    QStringList names;
    for (const Installed &entry : installed())
        names.append(entry.platform);
    return names;
}
