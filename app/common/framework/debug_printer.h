#pragma once

#include <QString>

#include <functional>

// The one way diagnostics reach the debug console. Lines are printed in order;
// when output exceeds a budget per second the rest is queued and released by a
// timer, so a flood of lines never stalls the UI loop.
namespace DebugPrinter {

void print(const QString &line);

// Replaces the console with a sink (tests capture lines synchronously);
// an empty function restores the console.
void setSink(std::function<void(const QString &)> sink);

} // namespace DebugPrinter

inline void debugPrint(const QString &line)
{
    DebugPrinter::print(line);
}
