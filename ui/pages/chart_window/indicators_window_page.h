#pragma once

#include "framework/reactive.h"
#include "ui/pages/chart_window/chart_indicator_options.h"

#include <QCoroTask>
#include <QWidget>

#include <functional>

class DialogRoute;
class QLabel;
class QVBoxLayout;

// The indicators dialog's state: the categories, the chart's own renderer
// list (shared, not copied) and the caller's toggle action. Holds no widgets.
class IndicatorsWindowController {
public:
    using Toggle = std::function<QCoro::Task<>(const ChartIndicatorOption &)>;

    IndicatorsWindowController(IndicatorList &indicators, Toggle onToggle);

    const QList<IndicatorsCategoryGroup> &categories() const { return ChartIndicators::categories(); }
    const IndicatorsCategoryGroup &currentCategory() const { return categories().at(currentIndex()); }
    bool isIndicatorActive(const ChartIndicatorOption &option) const;
    QCoro::Task<> toggleIndicator(ChartIndicatorOption option);
    // Out-of-range indexes are ignored.
    void changeTab(int index);

    IndicatorList &indicators;
    Rx<int> currentIndex{0};

private:
    Toggle m_onToggle;
};

// A modal 560 × 520 panel over the window: the three categories on the
// left, the current category's indicators as cards on the right. A click on
// a card hands its option to the caller's toggle; the dialog stays open and
// follows the chart's list.
class IndicatorsWindowPage : public QWidget {
    Q_OBJECT
public:
    IndicatorsWindowPage(IndicatorList &indicators, IndicatorsWindowController::Toggle onToggle, DialogRoute *route);

    // Shows the dialog over the window of `context`; completes when it closes.
    static QCoro::Task<> show(QWidget *context, IndicatorList &indicators, IndicatorsWindowController::Toggle onToggle);

    IndicatorsWindowController &controller() { return m_controller; }

private:
    void rebuildNavigation();
    void rebuildContent();

    IndicatorsWindowController m_controller;
    QWidget *m_navigation = nullptr;
    QWidget *m_content = nullptr;
    QVBoxLayout *m_contentLayout = nullptr;
    SubscriptionBag m_subscriptions;
};
