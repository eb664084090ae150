#pragma once

#include "framework/service_locator.h"

#include <QCoroTask>
#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>

// Applies the rows of the configs table to ConfigService at start-up, then
// has the account cache built.
class DbConfigService : public Service, public Locatable<DbConfigService> {
public:
    // Builds the account cache (verifyNow false at start-up). Empty until the
    // account service provides it.
    using AccountCacheLoader = std::function<QCoro::Task<>(bool verifyNow)>;

    explicit DbConfigService(AccountCacheLoader loadAccountCache = {});

    QCoro::Task<> init();

    // "['A', 'B']" -> A, B; anything unusable gives an empty list.
    static QStringList parseStringList(const QString &stored);
    // Maps with exactly "symbol" and "mode", both non-empty.
    static QList<QMap<QString, QString>> parseMapList(const QString &stored);

private:
    AccountCacheLoader m_loadAccountCache;
};
