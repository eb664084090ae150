#pragma once

#include "ui/pages/chart_window/chart_window_controller.h"
#include "ui/windowing/app_window_entry.h"

#include <QHash>
#include <QPointer>
#include <QWidget>

class ChartWindowPage;

// The scene page of a chart window: takes the window's controller (created
// and registered under "chart_window_<id>" by the first page of that window,
// shared by later ones through a reference count) and shows the chart
// window page; without a symbol or market type it shows only a title bar
// and "Invalid chart window arguments.". The last page to go releases the
// controller, which closes it.
class ChartWindowStandalonePage : public QWidget {
    Q_OBJECT
public:
    // The window's arguments as the page reads them back.
    static ChartWindowArgs fromEntry(const AppWindowEntry &entry);

    ChartWindowStandalonePage(const AppWindowEntry &entry, QWidget *parent = nullptr);
    ~ChartWindowStandalonePage() override;

    ChartWindowPage *page() const { return m_page; }
    ChartWindowController *controller() const { return m_controller; }
    QString controllerTag() const { return m_tag; }
    static int referenceCount(const QString &tag) { return refCounts().value(tag); }

    // Registers the chart and depth scene pages, the full chart menu and the
    // chart window's shortcut target.
    static void registerSceneBuilders();

private:
    static QHash<QString, int> &refCounts();

    QString m_tag;
    ChartWindowController *m_controller = nullptr;
    ChartWindowPage *m_page = nullptr; // a child of this page
};
