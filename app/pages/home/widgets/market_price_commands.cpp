#include "pages/home/widgets/market_price_commands.h"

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

} // namespace MarketPriceCommands
