#pragma once

#include "framework/owned_sleeps.h"

#include <QCoroTask>

#include <chrono>
#include <memory>

// The waits of work done for the registered services as a whole: work that
// finds its services through the locator and belongs to none of them (a
// switch's lingering mask, follow-up reads after an order). They end, false,
// as soon as the locator resets, so once the services go nothing is left
// waiting on a clock nobody turns, and nothing wakes later to find others.
namespace ServiceSleeps {

// Expired while the locator resets: a wait started then ends at once.
std::weak_ptr<OwnedSleeps> current();

inline QCoro::Task<bool> sleep(std::chrono::milliseconds duration)
{
    return OwnedSleeps::sleep(current(), duration);
}

} // namespace ServiceSleeps
