// Account operations of HtxService: key and permission checks, balances over
// REST and from user-socket pushes, and the two user sockets (the futures
// notification socket and the spot v2 socket) with their authentication,
// channels and pings.
#include "exchanges/htx/htx_service.h"

#include "core/exchange_kit/row_readers.h"
#include "core/i18n/translation.h"
#include "core/market/stream_service.h"
#include "core/net/http_service.h"
#include "core/net/trade_platform.h"
#include "core/net/web_socket_service.h"
#include "core/storage/config_service.h"
#include "framework/app_error.h"
#include "framework/async.h"
#include "framework/clock.h"
#include "framework/clock_driven_timer.h"
#include "framework/completion_event.h"
#include "framework/debug_printer.h"

#include <QRegularExpression>

#include <algorithm>

namespace {

constexpr std::chrono::seconds kAckTimeout{5};

const QString kFuturesUserWsFallback = QStringLiteral("wss://api.hbdm.com/linear-swap-notification");
const QString kSpotUserWsFallback = QStringLiteral("wss://api.huobi.pro/ws/v2");

// The futures notification topics in subscription order, with the ending of
// their client ids.
const std::pair<const char *, const char *> kFuturesTopics[] = {
    {"accounts_unify.USDT", "_account"},
    {"trigger_order_cross.*", "_trigger_order_cross"},
    {"positions_cross.*", "_positions_cross"},
    {"orders_cross.*", "_orders_cross"},
};

QVariantMap failedPermissions(const QString &message)
{
    return {{QStringLiteral("status"), 1},
            {QStringLiteral("message"), message},
            {QStringLiteral("enableSpotAndMarginTrading"), false},
            {QStringLiteral("enableFutures"), false},
            {QStringLiteral("enableWithdrawals"), false}};
}

QVariantMap balanceRow(const QString &asset, double amount)
{
    return {{QStringLiteral("asset"), asset}, {QStringLiteral("amount"), amount}};
}

// The decoded reply map of a signed call that answered 200 with HTX's ok.
std::optional<QVariantMap> okReplyOf(const HttpServiceResponse<QJsonValue> &response)
{
    if (response.statusCode != 200 || !response.data || !response.data->isObject())
        return std::nullopt;
    const QVariantMap reply = response.data->toVariant().toMap();
    if (!HtxService::isHtxOkResponse(reply))
        return std::nullopt;
    return reply;
}

std::optional<double> decimalOf(const QVariant &value)
{
    if (value.typeId() == QMetaType::QString) {
        bool ok = false;
        const double number = value.toString().trimmed().toDouble(&ok);
        return ok ? std::optional<double>(number) : std::nullopt;
    }
    return RowReaders::number(value);
}

// Entries of a futures balance reply or push: only maps count.
QVariantList mapsOf(const QVariant &value)
{
    QVariantList maps;
    for (const QVariant &entry : value.toList())
        if (entry.typeId() == QMetaType::QVariantMap)
            maps << entry;
    return maps;
}

bool hasAnyKey(const QVariantMap &map, std::initializer_list<const char *> keys)
{
    return std::any_of(keys.begin(), keys.end(), [&map](const char *key) { return map.contains(QLatin1String(key)); });
}

QVariantList extractHtxListFromRest(const QVariantMap &reply)
{
    const QVariant data = reply.value(QStringLiteral("data"));
    if (data.typeId() == QMetaType::QVariantList)
        return mapsOf(data);
    if (data.typeId() != QMetaType::QVariantMap)
        return {};
    const QVariantMap map = data.toMap();
    for (const char *key : {"data", "accounts", "list"})
        if (map.value(QLatin1String(key)).typeId() == QMetaType::QVariantList)
            return mapsOf(map.value(QLatin1String(key)));
    if (hasAnyKey(map, {"margin_asset", "margin_balance", "marginBalance"}))
        return {map};
    return {};
}

QVariantList extractHtxListFromWs(const QVariant &data)
{
    if (data.typeId() == QMetaType::QVariantList)
        return mapsOf(data);
    if (data.typeId() != QMetaType::QVariantMap)
        return {};
    const QVariantMap map = data.toMap();
    const QVariant nested = RowReaders::firstPresent(map, {QStringLiteral("data"), QStringLiteral("list"),
                                                           QStringLiteral("accounts")});
    if (nested.typeId() == QMetaType::QVariantList)
        return mapsOf(nested);
    if (hasAnyKey(map, {"margin_asset", "margin_balance", "marginBalance", "valuation_asset", "balance"}))
        return {map};
    return {};
}

// Amounts of one asset added up, one row per asset in first-seen order.
class BalanceSums {
public:
    void add(const QString &asset, double amount)
    {
        if (!m_amounts.contains(asset))
            m_order << asset;
        m_amounts[asset] += amount;
    }
    QList<QVariantMap> rows() const
    {
        QList<QVariantMap> rows;
        for (const QString &asset : m_order)
            rows << balanceRow(asset, m_amounts.value(asset));
        return rows;
    }

private:
    QStringList m_order;
    QHash<QString, double> m_amounts;
};

// One reply awaited on a socket's stream, listening from construction on so
// that a reply faster than the send's completion is not missed. A match
// ends the wait with its outcome; the end of the stream or the timeout
// with false.
class SocketReplyWait {
public:
    using Matcher = std::function<std::optional<bool>(const QVariantMap &)>;

    SocketReplyWait(const QString &wsKey, Matcher match) : m_state(std::make_shared<State>())
    {
        const std::shared_ptr<WsStream> stream = WebSocketService::to().stream(wsKey);
        if (!stream) {
            m_state->finish(false);
            return;
        }
        std::weak_ptr<State> weak = m_state;
        m_subscription = stream->listen([weak, match = std::move(match)](const WsEvent &event) {
            const std::shared_ptr<State> state = weak.lock();
            if (!state)
                return;
            if (!event.isFrame()) {
                state->finish(false);
                return;
            }
            const QVariant decoded = HtxService::decodeWsEvent(event);
            if (decoded.typeId() != QMetaType::QVariantMap)
                return;
            if (const std::optional<bool> outcome = match(decoded.toMap()))
                state->finish(*outcome);
        });
    }

    QCoro::Task<bool> result()
    {
        const std::shared_ptr<State> state = m_state;
        ClockDrivenTimer timeout;
        timeout.startSingleShot(kAckTimeout, [state] { state->finish(false); });
        co_await state->done;
        m_subscription.cancel();
        co_return state->outcome;
    }

private:
    struct State {
        CompletionEvent done;
        bool outcome = false;
        void finish(bool value)
        {
            if (done.isComplete())
                return;
            outcome = value;
            done.complete();
        }
    };
    std::shared_ptr<State> m_state;
    Subscription m_subscription;
};

// "code" as an integer, -1 when absent or not one.
int replyCode(const QVariantMap &reply, const char *key = "code")
{
    bool ok = false;
    const int code = RowReaders::trimmed(reply.value(QLatin1String(key))).toInt(&ok);
    return ok ? code : -1;
}

bool saysAlreadyAuthenticated(const QVariantMap &reply)
{
    const QString message = RowReaders::lower(
        RowReaders::firstPresent(reply, {QStringLiteral("message"), QStringLiteral("msg"), QStringLiteral("err-msg"),
                                         QStringLiteral("err_msg")}));
    return message.contains(QLatin1String("already authenticated")) || message.contains(QLatin1String("repeat auth"))
           || message.contains(QLatin1String("has been authenticated"));
}

std::optional<bool> spotAuthOutcome(const QVariantMap &reply)
{
    if (RowReaders::lower(reply.value(QStringLiteral("action"))) != QLatin1String("req")
        || RowReaders::trimmed(reply.value(QStringLiteral("ch"))) != QLatin1String("auth"))
        return std::nullopt;
    const int code = replyCode(reply);
    return code == 200 || code == 0 || RowReaders::lower(reply.value(QStringLiteral("status"))) == QLatin1String("ok")
           || saysAlreadyAuthenticated(reply);
}

SocketReplyWait::Matcher spotSubOutcome(const QString &channel)
{
    return [channel](const QVariantMap &reply) -> std::optional<bool> {
        if (RowReaders::lower(reply.value(QStringLiteral("action"))) != QLatin1String("sub")
            || RowReaders::trimmed(reply.value(QStringLiteral("ch"))) != channel)
            return std::nullopt;
        const int code = replyCode(reply);
        return code == 200 || code == 0
               || RowReaders::lower(reply.value(QStringLiteral("status"))) == QLatin1String("ok");
    };
}

// The futures notification socket's answer to "auth": err-code 0, or a
// repeated authentication.
std::optional<bool> futuresAuthOutcome(const QVariantMap &reply)
{
    if (RowReaders::lower(reply.value(QStringLiteral("op"))) != QLatin1String("auth"))
        return std::nullopt;
    return replyCode(reply, "err-code") == 0 || saysAlreadyAuthenticated(reply);
}

QVariantMap spotChannelMessage(bool subscribe, const QString &channel)
{
    return {{QStringLiteral("action"), subscribe ? QStringLiteral("sub") : QStringLiteral("unsub")},
            {QStringLiteral("ch"), channel}};
}

} // namespace

// ---- Key checks ---------------------------------------------------------------

QCoro::Task<QVariantMap> HtxService::verifyApiKey(SecretText apiKey, SecretText apiSecret, SecretText)
{
    QVariantMap result{{QStringLiteral("status"), 1},
                       {QStringLiteral("message"), i18n(QStringLiteral("verify_failed"))}};
    try {
        const HttpServiceResponse<QJsonValue> response = co_await signedGet(apiKey, apiSecret, {},
                                                                            QStringLiteral("/v1/account/accounts"));
        if (response.statusCode == 200 && response.data && response.data->isObject()) {
            const QVariantMap reply = response.data->toVariant().toMap();
            if (isHtxOkResponse(reply)) {
                result.insert(QStringLiteral("status"), 0);
                result.insert(QStringLiteral("message"), QString());
                result.insert(QStringLiteral("data"), reply);
            } else {
                result.insert(QStringLiteral("message"), resolveApiError(reply));
            }
        }
    } catch (...) {
        debugPrint(
            QStringLiteral("HTX verifyApiKey error: %1\n").arg(UnhandledErrors::describe(std::current_exception())));
        result = {{QStringLiteral("status"), 1}, {QStringLiteral("message"), i18n(QStringLiteral("verify_failed"))}};
    }
    co_return result;
}

QCoro::Task<std::optional<QString>> HtxService::fetchUid(SecretText apiKey, SecretText apiSecret)
{
    try {
        const HttpServiceResponse<QJsonValue> response = co_await signedGet(apiKey, apiSecret, {},
                                                                            QStringLiteral("/v2/user/uid"));
        const std::optional<QVariantMap> reply = okReplyOf(response);
        if (!reply || !reply->contains(QStringLiteral("data")))
            co_return std::nullopt;
        const QVariant data = reply->value(QStringLiteral("data"));
        if (data.typeId() == QMetaType::QVariantMap && data.toMap().contains(QStringLiteral("uid")))
            co_return RowReaders::text(data.toMap().value(QStringLiteral("uid")));
        if (RowReaders::isMissing(data))
            co_return std::nullopt;
        co_return RowReaders::text(data);
    } catch (...) {
        debugPrint(QStringLiteral("HTX fetchUid error: %1\n").arg(UnhandledErrors::describe(std::current_exception())));
    }
    co_return std::nullopt;
}

QCoro::Task<QVariantMap> HtxService::verifyApiPermissions(ApiCredentials credentials)
{
    const QString failed = i18n(QStringLiteral("verify_failed"));
    try {
        const std::optional<QString> uid = co_await fetchUid(credentials.apiKey, credentials.apiSecret);
        if (!uid || uid->isEmpty())
            co_return failedPermissions(i18n(QStringLiteral("fetch_uid_failed")));
        const HttpServiceResponse<QJsonValue> response = co_await signedGet(credentials.apiKey, credentials.apiSecret,
                                                                            {{QStringLiteral("access-key"),
                                                                              credentials.apiKey.reveal()},
                                                                             {QStringLiteral("uid"), *uid}},
                                                                            QStringLiteral("/v2/user/api-key"));
        if (response.statusCode != 200 || !response.data || !response.data->isObject())
            co_return failedPermissions(failed);
        const QVariantMap reply = response.data->toVariant().toMap();
        if (!isHtxOkResponse(reply))
            co_return failedPermissions(resolveApiError(reply));
        QStringList permissions = extractPermissions(reply);
        const QVariantList data = reply.value(QStringLiteral("data")).toList();
        if (permissions.isEmpty() && !data.isEmpty() && data.first().typeId() == QMetaType::QVariantMap) {
            // Older replies list the key's rights as one comma-separated text.
            const QVariant permission = data.first().toMap().value(QStringLiteral("permission"));
            const QStringList parts = permission.typeId() == QMetaType::QVariantList
                                          ? permission.toStringList()
                                          : RowReaders::text(permission).split(QLatin1Char(','));
            for (const QString &part : parts)
                if (const QString trimmed = part.trimmed(); !trimmed.isEmpty())
                    permissions << trimmed;
        }
        const bool trade = permissions.contains(QStringLiteral("trade"));
        co_return QVariantMap{{QStringLiteral("status"), 0},
                              {QStringLiteral("message"), QString()},
                              {QStringLiteral("enableSpotAndMarginTrading"), trade},
                              {QStringLiteral("enableFutures"), trade},
                              {QStringLiteral("enableWithdrawals"), permissions.contains(QStringLiteral("withdraw"))}};
    } catch (...) {
        debugPrint(QStringLiteral("HTX verifyApiPermissions error: %1\n")
                       .arg(UnhandledErrors::describe(std::current_exception())));
    }
    co_return failedPermissions(failed);
}

QCoro::Task<bool> HtxService::loginHandle(QVariantMap account)
{
    try {
        const QString apiKey = RowReaders::trimmed(account.value(QStringLiteral("apiKey")));
        const QString apiSecret = RowReaders::trimmed(account.value(QStringLiteral("apiSecret")));
        if (apiKey.isEmpty() || apiSecret.isEmpty())
            co_return false;
        const bool futures = StreamService::normalizeMarketMode(ConfigService::to().marketMode())
                             == QLatin1String("Futures");
        const QVariantMap permissions = co_await verifyApiPermissions(
            ApiCredentials{SecretText(apiKey), SecretText(apiSecret), {}, {}, {}});
        if (permissions.value(QStringLiteral("status")).toInt() == 0)
            co_return permissions
                .value(futures ? QStringLiteral("enableFutures") : QStringLiteral("enableSpotAndMarginTrading"))
                .toBool();
        const QVariantMap check = co_await verifyApiKey(SecretText(apiKey), SecretText(apiSecret), {});
        co_return check.value(QStringLiteral("status")).toInt() == 0;
    } catch (...) {
        debugPrint(
            QStringLiteral("HTX loginHandle error: %1\n").arg(UnhandledErrors::describe(std::current_exception())));
    }
    co_return false;
}

// ---- Balances -------------------------------------------------------------------

QCoro::Task<QList<QVariantMap>> HtxService::fetchUserBalanceList(ApiCredentials credentials, bool futures)
{
    if (futures)
        co_return co_await fetchFuturesBalanceList(credentials.apiKey, credentials.apiSecret);
    co_return co_await fetchSpotBalanceList(credentials.apiKey, credentials.apiSecret);
}

QCoro::Task<QList<QVariantMap>> HtxService::fetchFuturesBalanceList(SecretText apiKey, SecretText apiSecret)
{
    BalanceSums sums;
    try {
        const QString base = TradePlatform::getPlatformValue(QStringLiteral("futures_usdt_http"), platformName());
        const HttpServiceResponse<QJsonValue> response =
            co_await signedPost(apiKey, apiSecret, base, {{QStringLiteral("valuation_asset"), QStringLiteral("USDT")}},
                                QStringLiteral("/linear-swap-api/v1/swap_balance_valuation"));
        const std::optional<QVariantMap> reply = okReplyOf(response);
        if (!reply)
            co_return {};
        for (const QVariant &entry : extractHtxListFromRest(*reply)) {
            const QVariantMap item = entry.toMap();
            QString asset = RowReaders::upper(
                RowReaders::firstPresent(item, {QStringLiteral("valuation_asset"), QStringLiteral("asset")}));
            if (asset.isEmpty())
                asset = QStringLiteral("USDT");
            const std::optional<double> balance = decimalOf(item.value(QStringLiteral("balance")));
            sums.add(asset, balance ? *balance : resolveFuturesAmount(item));
        }
    } catch (...) {
        debugPrint(QStringLiteral("HTX fetch futures balance error: %1\n")
                       .arg(UnhandledErrors::describe(std::current_exception())));
    }
    co_return sums.rows();
}

QCoro::Task<std::optional<QString>> HtxService::fetchSpotAccountId(SecretText apiKey, SecretText apiSecret,
                                                                   std::shared_ptr<HttpStatusProbe> probe)
{
    try {
        const HttpServiceResponse<QJsonValue> response = co_await signedGet(apiKey, apiSecret, {},
                                                                            QStringLiteral("/v1/account/accounts"),
                                                                            probe);
        const std::optional<QVariantMap> reply = okReplyOf(response);
        const QVariantList accounts = reply ? reply->value(QStringLiteral("data")).toList() : QVariantList();
        if (accounts.isEmpty())
            co_return std::nullopt;
        for (const QVariant &entry : accounts) {
            const QVariantMap account = entry.toMap();
            if (account.value(QStringLiteral("type")).toString() == QLatin1String("spot")
                && !RowReaders::isMissing(account.value(QStringLiteral("id"))))
                co_return RowReaders::text(account.value(QStringLiteral("id")));
        }
        const QVariant first = accounts.first().toMap().value(QStringLiteral("id"));
        if (!RowReaders::isMissing(first))
            co_return RowReaders::text(first);
    } catch (...) {
        debugPrint(
            QStringLiteral("HTX fetch accountId error: %1\n").arg(UnhandledErrors::describe(std::current_exception())));
    }
    co_return std::nullopt;
}

QCoro::Task<QList<QVariantMap>> HtxService::fetchSpotBalanceList(SecretText apiKey, SecretText apiSecret)
{
    try {
        const std::optional<QString> accountId = co_await fetchSpotAccountId(apiKey, apiSecret);
        if (!accountId)
            co_return {};
        const HttpServiceResponse<QJsonValue> response =
            co_await signedGet(apiKey, apiSecret, {},
                               QStringLiteral("/v1/account/accounts/%1/balance").arg(*accountId));
        const std::optional<QVariantMap> reply = okReplyOf(response);
        if (!reply)
            co_return {};
        QList<QVariantMap> rows;
        for (const QVariant &entry :
             reply->value(QStringLiteral("data")).toMap().value(QStringLiteral("list")).toList()) {
            const QVariantMap item = entry.toMap();
            const QString currency = RowReaders::text(item.value(QStringLiteral("currency")));
            const double amount = decimalOf(item.value(QStringLiteral("balance"))).value_or(0.0);
            if (currency.isEmpty() || amount <= 0)
                continue;
            rows << balanceRow(currency.toUpper(), amount);
        }
        if (rows.isEmpty())
            rows << balanceRow(QStringLiteral("USDT"), 0.0);
        co_return rows;
    } catch (...) {
        debugPrint(
            QStringLiteral("HTX fetch balance error: %1\n").arg(UnhandledErrors::describe(std::current_exception())));
    }
    co_return {};
}

std::optional<double> HtxService::parseHtxNumber(const QVariant &value)
{
    if (RowReaders::isMissing(value))
        return std::nullopt;
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Double:
        return value.toDouble();
    case QMetaType::QVariantMap: {
        const QVariantMap map = value.toMap();
        for (const char *key : {"balance", "available", "value", "amount"})
            if (map.contains(QLatin1String(key)))
                if (std::optional<double> number = parseHtxNumber(map.value(QLatin1String(key))))
                    return number;
        for (const QVariant &entry : map)
            if (std::optional<double> number = parseHtxNumber(entry))
                return number;
        return std::nullopt;
    }
    default:
        break;
    }
    const QString text = RowReaders::trimmed(value);
    if (text.isEmpty())
        return std::nullopt;
    bool ok = false;
    const double number = text.toDouble(&ok);
    if (ok)
        return number;
    static const QRegularExpression pattern(QStringLiteral(R"([-+]?\d*\.?\d+(?:[eE][-+]?\d+)?)"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (match.hasMatch())
        return match.captured(0).toDouble();
    return std::nullopt;
}

QString HtxService::resolveFuturesAsset(const QVariantMap &item)
{
    QString asset = RowReaders::trimmed(
        RowReaders::firstPresent(item, {QStringLiteral("valuation_asset"), QStringLiteral("valuationAsset"),
                                        QStringLiteral("margin_asset"), QStringLiteral("marginAsset"),
                                        QStringLiteral("margin_account"), QStringLiteral("marginAccount"),
                                        QStringLiteral("settle_asset"), QStringLiteral("settleAsset")}));
    if (asset.isEmpty())
        asset = RowReaders::trimmed(
            RowReaders::firstPresent(item, {QStringLiteral("symbol"), QStringLiteral("contract_code"),
                                            QStringLiteral("contractCode")}));
    if (asset.contains(QLatin1Char('-')))
        asset = asset.section(QLatin1Char('-'), -1);
    return asset.toUpper();
}

double HtxService::resolveFuturesAmount(const QVariantMap &item)
{
    static const char *const keys[] = {"balance",           "margin_balance",  "marginBalance",
                                       "margin_available",  "marginAvailable", "available_balance",
                                       "availableBalance",  "account_balance", "accountBalance",
                                       "total_equity",      "totalEquity",     "withdraw_available",
                                       "withdrawAvailable", "equity",          "total_margin_balance"};
    for (const char *key : keys)
        if (const std::optional<double> amount = decimalOf(item.value(QLatin1String(key))); amount && *amount > 0)
            return *amount;
    return 0.0;
}

QList<QVariantMap> HtxService::parseUserBalanceList(const QVariant &message) const
{
    const QVariant decoded = decodeWsPayload(message);
    if (decoded.typeId() != QMetaType::QVariantMap)
        return {};
    const QVariantMap frame = decoded.toMap();

    if (RowReaders::text(frame.value(QStringLiteral("ch"))).startsWith(QLatin1String("accounts.update"))) {
        const auto hasAsset = [](const QVariantMap &map) { return hasAnyKey(map, {"currency", "asset", "coin"}); };
        const QVariant data = frame.value(QStringLiteral("data"));
        QVariantList entries;
        if (data.typeId() == QMetaType::QVariantList) {
            entries = data.toList();
        } else if (data.typeId() == QMetaType::QVariantMap) {
            const QVariantList list = data.toMap().value(QStringLiteral("list")).toList();
            if (!list.isEmpty())
                entries = list;
            else if (hasAsset(data.toMap()))
                entries = {data};
        }
        if (entries.isEmpty() && hasAsset(frame))
            entries = {frame};
        QList<QVariantMap> rows;
        for (const QVariant &entry : entries) {
            if (entry.typeId() != QMetaType::QVariantMap)
                continue;
            const QVariantMap item = entry.toMap();
            const QString asset = RowReaders::trimmed(
                RowReaders::firstPresent(item, {QStringLiteral("currency"), QStringLiteral("asset"),
                                                QStringLiteral("coin")}));
            if (asset.isEmpty())
                continue;
            static const char *const amountKeys[] = {"balance",          "accountBalance",    "account_balance",
                                                     "totalBalance",     "total_balance",     "available",
                                                     "availableBalance", "available_balance", "availBalance",
                                                     "avail_balance"};
            for (const char *key : amountKeys) {
                if (const std::optional<double> amount = parseHtxNumber(item.value(QLatin1String(key)))) {
                    rows << balanceRow(asset.toUpper(), *amount);
                    break;
                }
            }
        }
        return rows;
    }

    const QString topic = RowReaders::text(frame.value(QStringLiteral("topic")));
    if (!topic.contains(QLatin1String("account")))
        return {};
    const QVariant data = frame.contains(QStringLiteral("data")) ? frame.value(QStringLiteral("data"))
                                                                 : frame.value(QStringLiteral("dataList"));
    BalanceSums sums;
    for (const QVariant &entry : extractHtxListFromWs(data)) {
        const QVariantMap item = entry.toMap();
        if (const QString asset = resolveFuturesAsset(item); !asset.isEmpty())
            sums.add(asset, resolveFuturesAmount(item));
    }
    return sums.rows();
}

QCoro::Task<> HtxService::requestUserBalance(ApiCredentials, bool, QString)
{
    // Balances arrive by subscription; nothing to ask for.
    co_return;
}

// ---- User sockets ---------------------------------------------------------------

QCoro::Task<std::optional<QString>> HtxService::createUserListenKey(SecretText, bool)
{
    co_return QString::number(Clock::current().nowMs());
}

QCoro::Task<> HtxService::keepAliveUserListenKey(SecretText, bool, QString)
{
    co_return;
}

QString HtxService::resolveFuturesUserWsUrl() const
{
    try {
        return TradePlatform::getPlatformValue(QStringLiteral("futures_user_ws"), platformName());
    } catch (...) {
        return kFuturesUserWsFallback;
    }
}

QString HtxService::resolveUserWsUrl() const
{
    try {
        return TradePlatform::getPlatformValue(QStringLiteral("spot_user_ws"), platformName());
    } catch (...) {
        return kSpotUserWsFallback;
    }
}

QString HtxService::buildUserWsUrl(bool futures, const QString &) const
{
    return futures ? resolveFuturesUserWsUrl() : resolveUserWsUrl();
}

QString HtxService::buildUserWsKey(const QString &accountKey, bool futures) const
{
    return accountKey + (futures ? QStringLiteral("_htx_futures_user") : QStringLiteral("_htx_spot_user"));
}

void HtxService::guardUserWsPings(const QString &wsKey)
{
    const std::shared_ptr<WsStream> stream = WebSocketService::to().stream(wsKey);
    if (!stream) {
        m_userWsPingGuards.erase(wsKey);
        return;
    }
    m_userWsPingGuards[wsKey] = stream->listen([wsKey](const WsEvent &event) {
        if (!event.isFrame())
            return;
        if (const std::optional<QVariantMap> answer = pingAnswer(decodeWsEvent(event)))
            if (WebSocketService *sockets = ServiceLocator::instance().find<WebSocketService>())
                runDetached(ignoreFailure(sockets->send(wsKey, *answer)));
    });
}

QCoro::Task<> HtxService::initUserWs(ApiCredentials credentials, bool futures, QString socketKey)
{
    // The account stream hands every frame to the order service; pings are
    // answered here, from the first frame on.
    guardUserWsPings(socketKey);
    if (futures) {
        co_await initFuturesUserWs(credentials.apiKey, credentials.apiSecret, socketKey);
        co_return;
    }
    const std::weak_ptr<const bool> alive = m_alive;
    m_spotUserWsAuthed.insert(socketKey, false);
    const bool authed = co_await ensureSpotUserWsAuthed(credentials.apiKey, credentials.apiSecret, socketKey);
    if (!authed || alive.expired())
        co_return;
    clearSpotOrderSubscriptions(socketKey);
    clearSpotTradeClearingSubscriptions(socketKey);
    co_await subscribeSpotAccountUpdates(socketKey);
    if (alive.expired())
        co_return;
    co_await subscribeSpotOrderUpdates(socketKey);
    if (alive.expired())
        co_return;
    co_await syncSpotOrderSubscriptions(ConfigService::to().chartSymbols.value(), socketKey);
    if (alive.expired())
        co_return;
    co_await syncSpotTradeClearingSubscriptions(ConfigService::to().chartSymbols.value(), socketKey);
    if (!alive.expired())
        followChartSymbols(socketKey);
}

QCoro::Task<> HtxService::initFuturesUserWs(SecretText apiKey, SecretText apiSecret, QString wsKey)
{
    debugPrint(QStringLiteral("HTX futures ws init: wsKey=%1").arg(wsKey));
    const QUrl url(resolveFuturesUserWsUrl());
    const QString path = url.path().isEmpty() ? QStringLiteral("/linear-swap-notification") : url.path();
    const QMap<QString, QString> params = signatureParams(apiKey);
    QVariantMap auth{{QStringLiteral("op"), QStringLiteral("auth")}, {QStringLiteral("type"), QStringLiteral("api")}};
    for (auto it = params.cbegin(); it != params.cend(); ++it)
        auth.insert(it.key(), it.value());
    auth.insert(QStringLiteral("Signature"),
                buildSignature(url.host().toLower(), QStringLiteral("GET"), params, path, apiSecret));

    // Subscriptions wait for an accepted authentication: without it the
    // exchange would drop them and the stream would stay silent.
    SocketReplyWait reply(wsKey, futuresAuthOutcome);
    WebSocketService &sockets = WebSocketService::to();
    if (!co_await sockets.send(wsKey, auth))
        throw AppError(QStringLiteral("HTX futures user socket: authentication not sent"));
    if (!co_await reply.result())
        throw AppError(QStringLiteral("HTX futures user socket: authentication refused or unanswered"));
    for (const auto &[topic, suffix] : kFuturesTopics) {
        const QVariantMap subscription{{QStringLiteral("op"), QStringLiteral("sub")},
                                       {QStringLiteral("topic"), QLatin1String(topic)},
                                       {QStringLiteral("cid"),
                                        QString::number(Clock::current().nowMs()) + QLatin1String(suffix)}};
        if (!co_await sockets.send(wsKey, subscription))
            throw AppError(QStringLiteral("HTX futures user socket: subscription not sent"));
    }
}

struct HtxService::SpotAuthWaiter {
    CompletionEvent done;
    bool result = false;
};

QCoro::Task<bool> HtxService::ensureSpotUserWsAuthed(SecretText apiKey, SecretText apiSecret, QString wsKey)
{
    if (m_spotUserWsAuthed.value(wsKey, false))
        co_return true;
    if (const auto running = m_spotUserWsAuthWaiters.find(wsKey); running != m_spotUserWsAuthWaiters.end()) {
        const std::shared_ptr<SpotAuthWaiter> joined = running->second;
        co_await joined->done;
        co_return joined->result;
    }
    const std::weak_ptr<const bool> alive = m_alive;
    const auto waiter = std::make_shared<SpotAuthWaiter>();
    m_spotUserWsAuthWaiters[wsKey] = waiter;
    bool authed = false;
    try {
        const QString host = hostOf(TradePlatform::getPlatformValue(QStringLiteral("spot_http"), platformName()));
        const QMap<QString, QString> params{{QStringLiteral("accessKey"), apiKey.reveal()},
                                            {QStringLiteral("signatureMethod"), QStringLiteral("HmacSHA256")},
                                            {QStringLiteral("signatureVersion"), QStringLiteral("2.1")},
                                            {QStringLiteral("timestamp"), formatTimestampUtc()}};
        QVariantMap authParams{{QStringLiteral("authType"), QStringLiteral("api")}};
        for (auto it = params.cbegin(); it != params.cend(); ++it)
            authParams.insert(it.key(), it.value());
        authParams.insert(QStringLiteral("signature"),
                          buildSignature(host, QStringLiteral("GET"), params, QStringLiteral("/ws/v2"), apiSecret));
        const QVariantMap message{{QStringLiteral("action"), QStringLiteral("req")},
                                  {QStringLiteral("ch"), QStringLiteral("auth")},
                                  {QStringLiteral("params"), authParams}};
        SocketReplyWait reply(wsKey, spotAuthOutcome);
        if (co_await WebSocketService::to().send(wsKey, message))
            authed = co_await reply.result();
    } catch (...) {
        authed = false;
    }
    if (alive.expired()) {
        waiter->done.complete(); // joiners end with false
        co_return false;
    }
    m_spotUserWsAuthed.insert(wsKey, authed);
    waiter->result = authed;
    m_spotUserWsAuthWaiters.erase(wsKey);
    waiter->done.complete();
    co_return authed;
}

QCoro::Task<> HtxService::subscribeSpotAccountUpdates(QString wsKey)
{
    const QString channel = QLatin1String(kSpotAccountChannel);
    SocketReplyWait ack(wsKey, spotSubOutcome(channel));
    if (!co_await WebSocketService::to().send(wsKey, spotChannelMessage(true, channel)))
        throw AppError(QStringLiteral("HTX spot user socket: account subscription not sent"));
    // Only a pause before the next step: the outcome is not needed.
    co_await ack.result();
}

QCoro::Task<> HtxService::subscribeSpotOrderUpdates(QString wsKey)
{
    co_await WebSocketService::to().send(wsKey, spotChannelMessage(true, QLatin1String(kSpotOrderUpdatesChannel)));
}

QCoro::Task<> HtxService::syncSpotOrderSubscriptions(QStringList chartSymbols, QString userWsKey)
{
    co_await syncSpotChannels(std::move(chartSymbols), std::move(userWsKey), false);
}

QCoro::Task<> HtxService::syncSpotTradeClearingSubscriptions(QStringList chartSymbols, QString userWsKey)
{
    co_await syncSpotChannels(std::move(chartSymbols), std::move(userWsKey), true);
}

QCoro::Task<> HtxService::syncSpotChannels(QStringList chartSymbols, QString userWsKey, bool tradeClearing)
{
    const QString key = userWsKey.trimmed();
    if (key.isEmpty() || !m_spotUserWsAuthed.value(key, false))
        co_return;
    const QSet<QString> next = tradeClearing ? buildSpotTradeClearingChannels(chartSymbols)
                                             : buildSpotOrderChannels(chartSymbols);
    const QSet<QString> current = (tradeClearing ? m_spotTradeClearingChannels : m_spotOrderChannels).value(key);
    QStringList removed = (current - next).values();
    QStringList added = (next - current).values();
    removed.sort();
    added.sort();
    WebSocketService &sockets = WebSocketService::to();
    const std::weak_ptr<const bool> alive = m_alive;
    for (const QString &channel : removed)
        co_await sockets.send(key, spotChannelMessage(false, channel));
    for (const QString &channel : added)
        co_await sockets.send(key, spotChannelMessage(true, channel));
    if (!alive.expired())
        (tradeClearing ? m_spotTradeClearingChannels : m_spotOrderChannels).insert(key, next);
}

void HtxService::followChartSymbols(const QString &wsKey)
{
    m_chartSymbolFollowers[wsKey] = ConfigService::to().chartSymbols.listen(
        [this, wsKey](const QList<QString> &symbols) {
            if (StreamService::normalizeMarketMode(ConfigService::to().marketMode()) != QLatin1String("Spot"))
                return;
            runDetached(ignoreFailure([](HtxService *service, std::weak_ptr<const bool> alive, QStringList symbols,
                                         QString key) -> QCoro::Task<> {
                co_await service->syncSpotOrderSubscriptions(symbols, key);
                if (!alive.expired())
                    co_await service->syncSpotTradeClearingSubscriptions(symbols, key);
            }(this, m_alive, symbols, wsKey)));
        });
}

QSet<QString> HtxService::buildSpotOrderChannels(const QStringList &chartSymbols)
{
    QSet<QString> channels;
    for (const QString &symbol : chartSymbols)
        if (const QString resolved = resolveSpotWsSymbolFromChartSymbol(symbol); !resolved.isEmpty())
            channels.insert(QStringLiteral("orders#") + resolved.toLower());
    return channels;
}

QSet<QString> HtxService::buildSpotTradeClearingChannels(const QStringList &chartSymbols)
{
    QSet<QString> channels;
    for (const QString &symbol : chartSymbols)
        if (const QString resolved = resolveSpotWsSymbolFromChartSymbol(symbol); !resolved.isEmpty())
            channels.insert(QStringLiteral("trade.clearing#") + resolved.toLower() + QStringLiteral("#1"));
    return channels;
}

QString HtxService::normalizeSpotWsSymbol(const QString &text)
{
    QString normalized;
    for (const QChar c : text.trimmed().toUpper())
        if ((c >= QLatin1Char('A') && c <= QLatin1Char('Z')) || (c >= QLatin1Char('0') && c <= QLatin1Char('9')))
            normalized.append(c);
    return normalized;
}

QString HtxService::resolveSpotWsSymbolFromChartSymbol(const QString &chartSymbol)
{
    ConfigService &config = ConfigService::to();
    for (const QString &candidate : ConfigService::buildSymbolLookupCandidates(chartSymbol)) {
        const std::optional<QVariantMap> row = config.findSymbolCatalogItem(false, platformName(), candidate);
        if (!row)
            continue;
        if (const QString symbol = normalizeSpotWsSymbol(RowReaders::text(row->value(QStringLiteral("symbol"))));
            !symbol.isEmpty())
            return symbol;
    }
    return normalizeSpotWsSymbol(chartSymbol);
}
