#include "chart/src/renderer/chart_paint_log.h"

#include <QDebug>

namespace {

ChartPaintLog::Sink &sink()
{
    static ChartPaintLog::Sink instance;
    return instance;
}

} // namespace

void ChartPaintLog::setSink(Sink newSink)
{
    sink() = std::move(newSink);
}

void ChartPaintLog::write(const QString &line)
{
    if (sink())
        sink()(line);
    else
        qDebug().noquote() << line;
}
