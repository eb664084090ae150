#pragma once

#include <QString>

#include <functional>

// Where painting errors are reported ("Renderer.drawKLine error: ..."). The
// chart module links no application code: the application installs its
// throttled debug printer as the sink; without one lines go to qDebug.
class ChartPaintLog {
public:
    using Sink = std::function<void(const QString &line)>;

    static void setSink(Sink sink);
    static void write(const QString &line);
};
