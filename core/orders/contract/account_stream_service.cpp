#include "core/orders/contract/account_stream_service.h"

#include "core/net/web_socket_frame_json.h"
#include "framework/app_error.h"

void AccountStreamService::unsupported(const char *operation) const
{
    throw AppError(QStringLiteral("%1 does not support %2").arg(displayName(), QLatin1String(operation)));
}

QCoro::Task<> AccountStreamService::initUserBusinessWs(ApiCredentials, bool, QString)
{
    unsupported("initUserBusinessWs");
    co_return;
}

void AccountStreamService::handleUserWsEvent(const QString &, const QVariant &, bool)
{
    unsupported("handleUserWsEvent");
}

QCoro::Task<QVariantMap> AccountStreamService::verifyApiKey(SecretText, SecretText, SecretText)
{
    unsupported("verifyApiKey");
    co_return {};
}

QCoro::Task<QVariantMap> AccountStreamService::verifyApiPermissions(ApiCredentials)
{
    unsupported("verifyApiPermissions");
    co_return {};
}

QCoro::Task<bool> AccountStreamService::loginHandle(QVariantMap)
{
    unsupported("loginHandle");
    co_return {};
}

QCoro::Task<std::optional<QString>> AccountStreamService::createUserListenKey(SecretText, bool)
{
    unsupported("createUserListenKey");
    co_return {};
}

QCoro::Task<> AccountStreamService::keepAliveUserListenKey(SecretText, bool, QString)
{
    unsupported("keepAliveUserListenKey");
    co_return;
}

QString AccountStreamService::buildUserWsUrl(bool, const QString &) const
{
    unsupported("buildUserWsUrl");
}

QString AccountStreamService::buildUserWsKey(const QString &, bool) const
{
    unsupported("buildUserWsKey");
}

QCoro::Task<> AccountStreamService::initUserWs(ApiCredentials, bool, QString)
{
    unsupported("initUserWs");
    co_return;
}

QCoro::Task<> AccountStreamService::requestUserBalance(ApiCredentials, bool, QString)
{
    unsupported("requestUserBalance");
    co_return;
}

QCoro::Task<QList<QVariantMap>> AccountStreamService::fetchUserBalanceList(ApiCredentials, bool)
{
    unsupported("fetchUserBalanceList");
    co_return {};
}

QList<QVariantMap> AccountStreamService::parseUserBalanceList(const QVariant &) const
{
    unsupported("parseUserBalanceList");
}

QVariant AccountStreamService::decodeUserFrame(const WsEvent &event) const
{
    return WebSocketFrameJson::decode(event);
}
