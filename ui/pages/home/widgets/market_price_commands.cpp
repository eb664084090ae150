#include "ui/pages/home/widgets/market_price_commands.h"

namespace MarketPriceCommands {

namespace {

QCoro::Task<> runStep(std::function<void()> step)
{
    if (step)
        step();
    co_return;
}

} // namespace

CommandBridge::Handler immediate(std::function<void()> step)
{
    return [step = std::move(step)]() { return runStep(step); };
}

QCoro::Task<> completed()
{
    co_return;
}

QString sortShortcutText(const QString &keys, const QString &arrow)
{
    if (keys.isEmpty() || arrow.isEmpty())
        return keys + arrow;
    return keys + QStringLiteral(" ") + arrow;
}

ContextMenuItem sortMenuItem(const QString &labelKey, const QString &itemId, bool ticked, const QString &shortcut,
                             std::function<void()> action)
{
    ContextMenuItem item = ContextMenuItem::entry(labelKey, std::move(action), itemId);
    item.icon = IconSpec::svg(QStringLiteral("assets/svg/check.svg"), 13);
    item.activeIcon = IconSpec::svg(QStringLiteral("assets/svg/checked.svg"), 13);
    item.active = ticked;
    item.shortcut = shortcut;
    return item;
}

} // namespace MarketPriceCommands
