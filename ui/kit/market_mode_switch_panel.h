#pragma once

#include "core/storage/config_service.h"
#include "core/storage/market_mode_switch_parts.h"
#include "framework/reactive.h"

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
    // A "Current operation" line under the bar; none hides it.
    void setCurrentItem(std::optional<QString> item);
    // Ends the bar's growth at once (screenshots).
    void finishAnimation();
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void placeSpinners();
    int rowTop(int index) const;

    std::optional<QString> m_currentItem;
    double m_progress = 0;
    double m_shownShare = 0;
    QList<MarketSwitchTaskState> m_tasks;
    QVariantAnimation *m_barAnimation;
    QList<CircularSpinner *> m_spinners;
};

// A switch's full-window mask: a 400-pixel box with the window title bar
// over the progress body, centred over the window. It blocks input to the
// window beneath while the switch runs and removes itself when the mask is
// hidden. Subclasses feed it from their switch state.
class SwitchProgressPanel : public QWidget {
    Q_OBJECT
public:
    static constexpr int kBoxWidth = 400;

    MarketModeSwitchProgressBody *body() const { return m_body; }
    QWidget *box() const { return m_box; }

protected:
    explicit SwitchProgressPanel(QWidget *parent);

    void showState(const QString &title, double progress, const QList<MarketSwitchTaskState> &tasks);
    void resizeEvent(QResizeEvent *event) override;
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

    SubscriptionBag m_watchers;

private:
    QWidget *m_box;
    WindowTitleBar *m_titleBar = nullptr;
    MarketModeSwitchProgressBody *m_body;
};

// The mask of the market-mode switch, titled "Switching to Spot mode".
class MarketModeSwitchPanel : public SwitchProgressPanel {
    Q_OBJECT
public:
    MarketModeSwitchPanel(const QString &mode, QWidget *parent = nullptr);

private:
    void rebuild();

    QString m_mode;
};

// The panel over the current window (the window of `window` when given).
QWidget *showOverWindow(SwitchProgressPanel *panel, QWidget *host);
QWidget *switchMaskHost(QWidget *window);

// The switch panel over the current window; registered as the switch's presenter.
QWidget *changeMarketModeView(const QString &mode, QWidget *window = nullptr);

class MarketModeSwitchWidgetPresenter : public MarketModeSwitchPresenter {
public:
    QObject *buildSwitchView(const QString &mode) override;
    QCoro::Task<> showWarning(QString titleKey, QString message) override;

    // Puts the presenter into the service locator (start-up).
    static void install();
};
