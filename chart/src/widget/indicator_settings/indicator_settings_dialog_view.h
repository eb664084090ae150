#pragma once

#include "chart/src/widget/indicator_settings_dialog.h"

#include <QPoint>
#include <QWidget>

class IndicatorSettingsActions;
class ChartButtonWidget;

// The modal settings dialog over a chart's window: a veil over the whole
// window (a click on it closes) holding a card at most 420 px wide and 70 %
// of the window high, draggable by its title bar. The body is the panel the
// registry builds for the renderer; edits are live, so closing applies nothing.
class IndicatorSettingsDialogView : public QWidget {
    Q_OBJECT
public:
    IndicatorSettingsDialogView(QWidget *window, IndicatorInstancePtr instance, std::function<void()> onChanged,
                                const LumtraChartStyle &style);
    ~IndicatorSettingsDialogView() override;

    QWidget *card() const { return m_card; }
    QWidget *panel() const { return m_panel; }
    ChartButtonWidget *resetButton() const { return m_reset; }
    ChartButtonWidget *confirmButton() const { return m_confirm; }
    // The long name under the title, if the indicator has one.
    static std::optional<QString> subtitleFor(const IndicatorInstance &instance, const LumtraChartStyle &style);

signals:
    // Once: when the dialog closes, or goes with its window.
    void closed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void close();
    void placeCard();

    IndicatorInstancePtr m_instance;
    IndicatorSettingsActions *m_actions;
    QWidget *m_card = nullptr;
    QWidget *m_titleBar = nullptr;
    QWidget *m_panel = nullptr;
    ChartButtonWidget *m_reset = nullptr;
    ChartButtonWidget *m_confirm = nullptr;
    QPoint m_dragOffset;
    std::optional<QPoint> m_dragStart;
    bool m_closed = false;
};

// Opens the dialog over the context's top-level window; completes when it closes.
QCoro::Task<> showIndicatorSettingsDialog(QWidget *context, IndicatorInstancePtr instance,
                                          std::function<void()> onChanged, const LumtraChartStyle &style);

// The chart's settings dialog service: what the indicator overlay opens.
class ChartIndicatorSettingsDialog final : public IndicatorSettingsDialog {
public:
    QCoro::Task<> show(QWidget *context, IndicatorInstancePtr instance, std::function<void()> onChanged,
                       const LumtraChartStyle &style) override
    {
        return showIndicatorSettingsDialog(context, std::move(instance), std::move(onChanged), style);
    }
};
