#pragma once

#include "framework/reactive.h"
#include "ui/windowing/app_window_entry.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class DepthChartWidget;
class DepthController;
class QLabel;
class QStackedWidget;
class QVBoxLayout;

// The view of a depth window: title bar, the depth chart (a loading bar
// until the snapshot, a retry text while it is asked for again) and the ten
// best bids and asks with a quantity bar behind each row.
class DepthPage : public QWidget {
    Q_OBJECT
public:
    DepthPage(QString title, DepthController &controller, QString windowId, std::function<void()> onClose,
              QWidget *parent = nullptr);

    // Opens (or focuses) the depth window of a symbol, market type and mode;
    // the parent is the window that holds `context`.
    static QCoro::Task<> show(QWidget *context, QString symbol, QString type, std::optional<QString> mode);

    // clamp(h − 340, 150, 190); 190 when the height is unknown.
    static double resolveChartHeight(std::optional<double> bodyHeight);
    // The shortest text that reads back as the price (integral values keep ".0").
    static QString formatLevelPrice(double price);
    // Width share (0..1 of a third of the row) of a level's bar.
    static double barRatio(double quantity, double largest);

    DepthChartWidget *chart() const { return m_chart; }
    int contentState() const; // 0 loading, 1 book, 2 retrying

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void refresh();
    void fillList(QVBoxLayout *list, bool bids);

    DepthController &m_controller;
    QStackedWidget *m_stack = nullptr;
    DepthChartWidget *m_chart = nullptr;
    QVBoxLayout *m_bidList = nullptr;
    QVBoxLayout *m_askList = nullptr;
    SubscriptionBag m_subscriptions;
};

// The scene page of a depth window: creates the window's controller from the
// window arguments, registers it under "depth_window_<id>" and shows the
// depth page; without a symbol or market type it shows only a title bar and
// "Invalid depth window arguments.".
class DepthStandalonePage : public QWidget {
    Q_OBJECT
public:
    DepthStandalonePage(const AppWindowEntry &entry, QWidget *parent = nullptr);
    ~DepthStandalonePage() override;

    static void registerSceneBuilder();
    DepthController *controller() const { return m_controller; }
    DepthPage *page() const { return m_page; }

private:
    QString m_tag;
    DepthController *m_controller = nullptr;
    QPointer<DepthPage> m_page;
};
