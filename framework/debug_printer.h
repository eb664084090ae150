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

// "true" or "false", as flags read in diagnostic lines.
inline QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}
