#include "core/storage/order_config_service.h"

#include "core/storage/database_service.h"

namespace {

const QString kAccountModel = QStringLiteral("acccount_model"); // the stored name, spelling included
const QString kLever = QStringLiteral("lever");

int parseInt(const QString &text, int fallback)
{
    bool ok = false;
    const int value = text.toInt(&ok);
    return ok ? value : fallback;
}

} // namespace

QCoro::Task<> OrderConfigService::init()
{
    co_await loadFromDb();
}

QCoro::Task<> OrderConfigService::loadFromDb()
{
    const QList<OrderConfig> rows = co_await DatabaseService::to().getOrderConfigs();
    QMap<QString, QString> map;
    for (const OrderConfig &row : rows)
        map.insert(row.name, row.value);
    values.set(map);
    accountModel.set(parseInt(map.value(kAccountModel, QStringLiteral("0")), 0));
    lever.set(parseInt(map.value(kLever, QStringLiteral("10")), 10));
}

QCoro::Task<> OrderConfigService::updateLever(int value)
{
    auto stored = update(lever, kLever, value);
    co_await std::move(stored);
}

QCoro::Task<> OrderConfigService::updateAccountModel(int value)
{
    auto stored = update(accountModel, kAccountModel, value);
    co_await std::move(stored);
}

QCoro::Task<> OrderConfigService::update(Rx<int> &setting, QString name, int value)
{
    const int previous = setting();
    const std::optional<QString> previousText = values().contains(name) ? std::optional<QString>(values().value(name))
                                                                        : std::nullopt;
    const QString text = QString::number(value);
    setting.set(value);
    values.mutate([&](QMap<QString, QString> &map) { map.insert(name, text); });
    std::exception_ptr failure;
    try {
        auto write = DatabaseService::to().upsertOrderConfig(name, text);
        co_await std::move(write);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure)
        co_return;
    // Restore only what a later update has not replaced meanwhile.
    if (setting() == value)
        setting.set(previous);
    if (values().value(name) == text)
        values.mutate([&](QMap<QString, QString> &map) {
            if (previousText)
                map.insert(name, *previousText);
            else
                map.remove(name);
        });
    std::rethrow_exception(failure);
}
