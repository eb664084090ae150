#pragma once

#include "framework/debug_printer.h"

#include <QStringList>

// Captures debug lines for the lifetime of the object.
class DebugCapture {
public:
    DebugCapture()
    {
        DebugPrinter::setSink([this](const QString &line) { m_lines.append(line); });
    }
    ~DebugCapture() { DebugPrinter::setSink({}); }
    const QStringList &lines() const { return m_lines; }
    bool contains(const QString &fragment) const
    {
        for (const QString &line : m_lines)
            if (line.contains(fragment))
                return true;
        return false;
    }

private:
    QStringList m_lines;
};
