#include "core/orders/contract/order_account.h"

#include "core/exchange_kit/row_readers.h"

OrderAccount OrderAccount::fromAccountMap(const QVariantMap &account, const QString &accountKey)
{
    return OrderAccount{RowReaders::trimmed(account.value(QStringLiteral("platform"))),
                        SecretText(RowReaders::trimmed(account.value(QStringLiteral("apiKey")))),
                        SecretText(RowReaders::trimmed(account.value(QStringLiteral("apiSecret")))),
                        SecretText(RowReaders::trimmed(account.value(QStringLiteral("apiPassphrase")))), accountKey};
}

QString OrderAccount::toDebugString() const
{
    return QStringLiteral("OrderAccount(platform=%1, accountKey=%2, apiKey=%3, apiSecret=%4, apiPassphrase=%5)")
        .arg(platform, accountKey, apiKey.toString(), apiSecret.toString(), apiPassphrase.toString());
}

QDebug operator<<(QDebug debug, const OrderAccount &account)
{
    QDebugStateSaver saver(debug);
    debug.noquote() << account.toDebugString();
    return debug;
}
