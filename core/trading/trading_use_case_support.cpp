#include "core/trading/trading_use_case_support.h"

#include "core/accounts/account_key_utils.h"
#include "core/exchange_kit/row_readers.h"
#include "core/i18n/translation.h"
#include "core/shell/sound_cue.h"
#include "framework/clock.h"
#include "framework/service_locator.h"

void OrderProgressMask::showRegistered()
{
    if (OrderProgressMask *mask = ServiceLocator::instance().find<OrderProgressMask>())
        mask->show();
}

void OrderProgressMask::hideRegistered()
{
    if (OrderProgressMask *mask = ServiceLocator::instance().find<OrderProgressMask>())
        mask->hide();
}

double TradingUseCaseSupport::number(const QVariantMap &row, const QString &key)
{
    return RowReaders::toDouble(row.value(key));
}

QString TradingUseCaseSupport::text(const QVariantMap &row, const QString &key)
{
    return RowReaders::text(row.value(key));
}

QString TradingUseCaseSupport::trimmed(const QVariantMap &row, const QString &key)
{
    return RowReaders::trimmed(row.value(key));
}

QString TradingUseCaseSupport::upper(const QVariantMap &row, const QString &key)
{
    return RowReaders::upper(row.value(key));
}

QString TradingUseCaseSupport::firstPresentText(const QVariantMap &row, const QStringList &keys)
{
    return RowReaders::text(RowReaders::firstPresent(row, keys));
}

QList<QVariantMap> TradingUseCaseSupport::mapList(const QVariant &value)
{
    QList<QVariantMap> maps;
    if (value.typeId() != QMetaType::QVariantList)
        return maps;
    for (const QVariant &entry : value.toList()) {
        if (entry.typeId() == QMetaType::QVariantMap)
            maps.append(entry.toMap());
    }
    return maps;
}

bool TradingUseCaseSupport::isClosingOrder(const QVariantMap &row)
{
    return RowReaders::flag(row, QStringLiteral("reduceOnly"))
           || RowReaders::flag(row, QStringLiteral("closePosition"));
}

bool TradingUseCaseSupport::belongsToAccount(const QVariantMap &row, const QString &accountKey)
{
    const QString rowKey = trimmed(row, QStringLiteral("accountKey"));
    return !rowKey.isEmpty()
           && AccountKeyUtils::keysReferToSameAccount(rowKey, accountKey.trimmed(),
                                                      trimmed(row, QStringLiteral("platform")));
}

QString TradingUseCaseSupport::messageOf(const OrderResult &result, const QString &fallbackKey)
{
    const QString message = result.message.value_or(QString()).trimmed();
    return message.isEmpty() ? i18n(fallbackKey) : message;
}

void TradingUseCaseSupport::raiseUnlessSuccess(const OrderResult &result, const QString &fallbackKey)
{
    if (!result.success)
        throw TradingUseCaseError(messageOf(result, fallbackKey));
}

QString TradingUseCaseSupport::failureText(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const TradingUseCaseError &raised) {
        return QStringLiteral("Exception: ") + raised.message();
    } catch (...) {
        return UnhandledErrors::describe(std::current_exception());
    }
}

QString TradingUseCaseSupport::newTpSlGroupId()
{
    return QStringLiteral("lm_otsl_") + QString::number(Clock::current().nowMs());
}

void TradingUseCaseSupport::playOpenPosition()
{
    if (SoundCue *cue = SoundCue::current())
        cue->playOpenPosition();
}

void TradingUseCaseSupport::playClosePosition()
{
    if (SoundCue *cue = SoundCue::current())
        cue->playClosePosition();
}

void TradingUseCaseSupport::playError()
{
    if (SoundCue *cue = SoundCue::current())
        cue->playError();
}
