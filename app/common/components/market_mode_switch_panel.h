#pragma once

#include "common/framework/reactive.h"
#include "common/services/config_service.h"
#include "common/services/market_mode_switch_presenter.h"

#include <QPointer>
#include <QWidget>

class CircularSpinner;
class QVariantAnimation;
class WindowTitleBar;

// The progress of a market-mode switch: overall percentage, an orange bar
// and one row per task. Rebuilds whenever the switch state changes.
class MarketModeSwitchProgressBody : public QWidget {
    Q_OBJECT
public:
    explicit MarketModeSwitchProgressBody(QWidget *parent = nullptr);

    void setState(double progress, const QList<MarketSwitchTaskState> &tasks);
    // Ends the bar's growth at once (screenshots).
    void finishAnimation();
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void placeSpinners();

    double m_progress = 0;
    double m_shownShare = 0;
    QList<MarketSwitchTaskState> m_tasks;
    QVariantAnimation *m_barAnimation;
    QList<CircularSpinner *> m_spinners;
};

// The full-window mask of the market-mode switch: a 400-pixel box with the
// window title bar ("Switching to Spot mode") over the progress body,
// centred over the window. It blocks input to the window beneath while the
// switch runs and removes itself when the mask is hidden.
class MarketModeSwitchPanel : public QWidget {
    Q_OBJECT
public:
    static constexpr int kBoxWidth = 400;

    MarketModeSwitchPanel(const QString &mode, QWidget *parent = nullptr);

    MarketModeSwitchProgressBody *body() const { return m_body; }
    QWidget *box() const { return m_box; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void rebuild();

    QString m_mode;
    QWidget *m_box;
    WindowTitleBar *m_titleBar = nullptr;
    MarketModeSwitchProgressBody *m_body;
    SubscriptionBag m_watchers;
};

// The switch panel over the current window; registered as the switch's presenter.
QWidget *changeMarketModeView(const QString &mode, QWidget *window = nullptr);

class MarketModeSwitchWidgetPresenter : public MarketModeSwitchPresenter {
public:
    QObject *buildSwitchView(const QString &mode) override;
    QCoro::Task<> showWarning(QString titleKey, QString message) override;

    // Puts the presenter into the service locator (start-up).
    static void install();
};
