#pragma once

#include "framework/reactive.h"
#include "ui/shortcuts/chart_shortcut_target.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class ChartWindowModel;
class HomeController;

// What chart commands on a home tile act on: its identity and last price.
std::optional<ChartShortcutTarget> homeTileShortcutTarget(const std::shared_ptr<ChartWindowModel> &tile);

// A divider's invisible drag strip: reports drag start, each delta along its
// axis and drag end, with the resize cursor of its axis.
class HomeDividerHandle : public QWidget {
    Q_OBJECT
public:
    HomeDividerHandle(Qt::Orientation orientation, QWidget *parent = nullptr);

    std::function<void()> onDragStarted;
    std::function<void(double delta)> onDragged;
    std::function<void()> onDragEnded;

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    Qt::Orientation m_orientation;
    std::optional<QPointF> m_last;
};

// The main window's first tab: the market quotes above the resource tree on
// the left, the chart board above the data lists on the right, split by
// draggable dividers whose places the controller holds.
class HomePage : public QWidget {
    Q_OBJECT
public:
    explicit HomePage(QWidget *parent = nullptr);
    ~HomePage() override;

    QWidget *marketPane() const { return m_market; }
    QWidget *resourcePane() const { return m_resource; }
    QWidget *chartPane() const { return m_chart; }
    QWidget *dataListPane() const { return m_dataList; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void relayout();

    HomeController &m_controller;
    QWidget *m_market = nullptr;
    QWidget *m_resource = nullptr;
    QWidget *m_chart = nullptr;
    QWidget *m_dataList = nullptr;
    QWidget *m_verticalLine = nullptr;
    QWidget *m_horizontalLine = nullptr;
    QWidget *m_marketLine = nullptr;
    HomeDividerHandle *m_verticalHandle = nullptr;
    HomeDividerHandle *m_horizontalHandle = nullptr;
    HomeDividerHandle *m_marketHandle = nullptr;
    QPointer<QWidget> m_orderMask;
    // Whether a candle-load failure is on screen: the tiles that fail together show one alert.
    std::shared_ptr<bool> m_historyErrorShown = std::make_shared<bool>(false);
    SubscriptionBag m_subscriptions;
};
