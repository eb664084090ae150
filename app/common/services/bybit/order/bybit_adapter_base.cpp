#include "common/services/bybit/order/bybit_adapter_base.h"

#include "common/framework/clock.h"
#include "common/services/bybit/order/bybit_order_message.h"
#include "common/utils/row_readers.h"

BybitAdapterBase::BybitAdapterBase(std::shared_ptr<BybitTradeSocket> tradeSocket)
    : m_tradeSocket(std::move(tradeSocket))
{
}

QString BybitAdapterBase::defaultWsUrl() const
{
    return QStringLiteral("wss://stream.bybit.com/v5/trade");
}

std::optional<QString> BybitAdapterBase::extractResponseId(const QVariant &reply) const
{
    if (reply.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariant id = RowReaders::firstPresent(reply.toMap(), {QStringLiteral("reqId"), QStringLiteral("id")});
    return RowReaders::isMissing(id) ? std::nullopt : std::optional<QString>(RowReaders::text(id));
}

QCoro::Task<std::optional<QString>> BybitAdapterBase::warmupConnection(OrderAccount account, OrderMarketType market)
{
    const QString key = BybitTradeSocket::connectionKey(account);
    const QString url = resolveWsUrl(market);
    if (url.trimmed().isEmpty())
        co_return key;
    auto connecting = m_tradeSocket->connect(key, url);
    co_await std::move(connecting);
    auto authenticating = m_tradeSocket->ensureAuthed(account, key);
    co_await std::move(authenticating);
    co_return key;
}

QCoro::Task<OrderWsExchange> BybitAdapterBase::sendOverSocket(OrderAccount account, OrderMarketType market,
                                                              QString requestId, QString op, QByteArray argument)
{
    const QString key = BybitTradeSocket::connectionKey(account);
    const QString url = resolveWsUrl(market);
    if (url.trimmed().isEmpty())
        co_return OrderWsExchange{OrderWsExchange::Outcome::notConfigured, {}, QStringLiteral("ws_url_missing")};
    auto connecting = m_tradeSocket->connect(key, url);
    co_await std::move(connecting);
    auto authenticating = m_tradeSocket->ensureAuthed(account, key);
    if (!co_await std::move(authenticating))
        co_return OrderWsExchange{OrderWsExchange::Outcome::notSent, {}, QStringLiteral("Bybit 交易 WS 鉴权失败")};
    auto build = [requestId, op, argument]() {
        return QVariant(BybitOrderMessage::socketRequest(requestId, op, argument, Clock::current().nowMs()));
    };
    auto exchanging = exchangeOverSocket(key, url, requestId, build);
    co_return co_await std::move(exchanging);
}
