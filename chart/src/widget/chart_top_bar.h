#pragma once

#include "chart/src/interaction/chart_top_bar_model.h"
#include "chart/src/widget/quick_trade_panel.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class LumtraChartStyle;
class QHBoxLayout;
class QVBoxLayout;
class ChartButtonWidget;

// The strip at the top of the chart: depth and quick-trade buttons, the
// symbol title, the open/high/low/close of the candle under the crosshair
// with its change, the caller's element at the right end, and below them the
// quick-trade panel while it is open. What does not fit gives way whole from
// the right: a value is shown entire or not at all.
class ChartTopBar : public QWidget {
    Q_OBJECT
public:
    struct Config {
        ChartTopBarContent content;
        QString intervalLabel;
        bool isFutures = false;
        QPointer<QWidget> topRightOverlay;
        std::function<void()> onDepthTap;
        std::function<void()> onTradeTap; // none: the trade button does nothing
        QuickTradePanel::Config panel;    // used while content.panelShown
    };

    explicit ChartTopBar(QWidget *parent = nullptr);

    // A new configuration at a band that wide.
    void setConfig(const LumtraChartStyle &style, Config config, double bandWidth);
    // The candle values (after a crosshair move).
    void setValues(const ChartTopBarValues &values);
    // A live tick's quick-trade prices and candle values; the rest stands.
    void setLiveValues(std::optional<double> buyPrice, std::optional<double> sellPrice,
                       const ChartTopBarValues &values);

    QuickTradePanel *panel() const { return m_panel; }
    ChartButtonWidget *depthButton() const { return m_depth; }
    ChartButtonWidget *tradeButton() const { return m_trade; }
    // The texts shown, left to right (for tests and accessibility).
    QStringList texts() const;
    // Where the bar shows something (the buttons, title and legend, the
    // top-right overlay, the quick-trade panel), in its own coordinates; the
    // rest of its band lets the chart show through.
    QList<QRectF> shownRects() const;
    // The buttons, title and OHLC legend of the row; empty when none shows.
    QRectF legendRect() const;
    // The title's and legend's texts that show, each with its box in the
    // bar's coordinates.
    QList<std::pair<QString, QRectF>> shownTexts() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    class Legend;

    // Shows the leading groups of the left row that fit its width whole and
    // hides the rest.
    void fitLeftRow();
    QString rowKey(const LumtraChartStyle &style) const;
    void placeTopRight(double bandWidth);
    void syncPanel(const LumtraChartStyle &style);

    const LumtraChartStyle *m_style = nullptr;
    Config m_config;
    QVBoxLayout *m_column = nullptr;
    QWidget *m_row = nullptr;
    QWidget *m_left = nullptr;
    QHBoxLayout *m_leftRow = nullptr;
    QHBoxLayout *m_rightRow = nullptr;
    ChartButtonWidget *m_depth = nullptr;
    ChartButtonWidget *m_trade = nullptr;
    // The title's parts (symbol, perpetual, interval) and the OHLC legend's
    // (label, value, label, value, ... close with change), painted as one.
    Legend *m_legend = nullptr;
    qsizetype m_ohlcGroup = -1; // the legend's first OHLC group
    // The buttons in order, in the groups that show or hide together, each
    // with the fixed gaps that follow it; the legend's groups come after them.
    struct Group {
        QList<QWidget *> widgets;
        int gaps = 0;
    };
    QList<Group> m_groups;
    QPointer<QuickTradePanel> m_panel;
    QPointer<QWidget> m_shownTopRight;
    QString m_rowKey;
    const LumtraChartStyle *m_rowStyle = nullptr;
};
