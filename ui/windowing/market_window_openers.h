#pragma once

#include <QCoroTask>
#include <QString>

#include <QList>
#include <QMetaType>

#include <memory>
#include <optional>

class IndicatorRenderer;
class QWidget;

// Indicators a chart window opens with, carried in its window arguments.
using ChartWindowIndicators = QList<std::shared_ptr<IndicatorRenderer>>;
Q_DECLARE_METATYPE(ChartWindowIndicators)

// A standalone chart window for one symbol.
struct ChartWindowOpenArgs {
    QString symbol;
    QString prefix;
    QString suffix;
    QString type; // "Spot" or "Futures"
    QString interval;
    std::optional<QString> mode;
    std::optional<ChartWindowIndicators> initialIndicators;
};

// How the market lists open a chart window or the depth window of a symbol:
// the window requests that the window manager carries out. The parent is the
// window that holds `context` ("main_window" for charts opened from the main
// window). Each fails with a translated AppError when the window manager is
// missing or a required field is empty.
namespace MarketWindowOpeners {

QCoro::Task<QString> openChartWindow(ChartWindowOpenArgs args, std::optional<QString> parentWindowId);
QCoro::Task<QString> openChartWindowFromContext(const QWidget *context, ChartWindowOpenArgs args);

// One depth window per symbol, type and mode: a second request focuses it.
QCoro::Task<> openDepthWindow(QString symbol, QString type, std::optional<QString> mode,
                              std::optional<QString> parentWindowId);
QCoro::Task<> showDepth(const QWidget *context, QString symbol, QString type, std::optional<QString> mode);

} // namespace MarketWindowOpeners
