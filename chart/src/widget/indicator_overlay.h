#pragma once

#include "chart/src/core/chart_candles.h"
#include "chart/src/indicators/indicator_instance.h"
#include "chart/src/interaction/indicator_overlay_layout.h"

#include <QPointer>
#include <QSet>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class ChartCoordinateMapper;
class IndicatorController;
class IndicatorSettingsDialog;
class LumtraChartController;
class LumtraChartStyle;
class QLabel;

// The layer over the painted chart with the indicators' names and values and
// their controls: a header block in the price pane (fold, hide, settings,
// delete per line), a header on each indicator pane (settings and delete by
// the title; move up, delete and maximise or restore on the right while the
// pane is hovered) and a resize strip above each pane. It covers the whole
// chart and lets every press it does not use through to the chart below.
class IndicatorOverlay : public QWidget {
    Q_OBJECT
public:
    static constexpr double kHiddenTextOpacity = 0.45;
    static constexpr double kHiddenIconOpacity = 0.6;
    static constexpr double kDimOpacity = 0.4;
    // A pane title's settings and delete fade in and out over 120 ms while the
    // title grows or shrinks around them over 140 ms; a price-pane line
    // resizes around its buttons over 120 ms.
    static constexpr int kTitleFadeMs = 120;
    static constexpr int kTitleGrowMs = 140;
    static constexpr int kMainLineResizeMs = 120;

    // What one layout of the chart gives the overlay.
    struct Frame {
        std::shared_ptr<const ChartCoordinateMapper> mapper;
        const LumtraChartStyle *style = nullptr;
        ChartCandlesPtr candles; // read in place, never copied
        double leftInset = 0;
        double chartWidth = 0;
        double topInset = 0;
    };

    IndicatorOverlay(IndicatorController &indicators, LumtraChartController &chart,
                     IndicatorSettingsDialog *settingsDialog, QWidget *parent);
    ~IndicatorOverlay() override;

    // A new layout (or a change of the indicators): builds the layer anew.
    void setFrame(Frame frame);
    // New candle values in a new layout of the same chart: when the parts
    // stay where they are, only the value badges follow.
    void followFrame(Frame frame);
    // The crosshair moved: the value badges follow it.
    void refreshBadges();

    const IndicatorOverlayLayout &layout() const { return m_layout; }
    // The resize strips, top to bottom.
    QList<QWidget *> resizeStrips() const;
    const QSet<QString> &collapsedIds() const { return m_collapsed; }
    std::optional<QString> hoveredMainItemId() const { return m_hoveredMain; }
    std::optional<QString> hoveredPaneId() const { return m_hoveredPane; }
    std::optional<QString> hoveredTitleId() const { return m_hoveredTitle; }
    // Where the headers stand, in the overlay's coordinates: the price pane's
    // block of lines and each pane's title.
    QList<QRectF> headerRects() const;
    // The trade-line labels stand there (overlay coordinates): a value of a
    // header line under one hides so that the label reads whole; the header
    // keeps its place and size.
    void yieldTo(QList<QRectF> labels);
    // Where the headers' texts are drawn (names and shown values), overlay coordinates.
    QList<QRectF> textRects() const;
    // A value shown in a header: its text, box and colour in the coordinates of
    // the widget that paints it.
    struct ShownBadge {
        QString text;
        QRect box;
        QRgb color = 0;
        const QWidget *painter = nullptr;
    };
    // The headers' values that show, in the order of their rows.
    QList<ShownBadge> shownBadges() const;
    // Called when the headers stand elsewhere than they did (a hover, a
    // longer or shorter value), with where they stood and where they stand:
    // what the chart drew clear of them may move again.
    std::function<void(const QList<QRectF> &before, const QList<QRectF> &now)> headersMoved;

private:
    void rebuild();
    QWidget *buildMainItem(QWidget *parent, const IndicatorInstancePtr &instance);
    void buildPaneHeader(QWidget *parent, const IndicatorPaneHeaderPlace &place);
    void placeResizeStrips();
    void dragStrip(int position, double dy);
    QWidget *buildBadges(QWidget *parent, const IndicatorInstancePtr &instance, bool main, double maxWidth);
    void openSettings(const IndicatorInstancePtr &instance);
    void setHovered(std::optional<QString> &slot, std::optional<QString> id);
    void reportHeaders();
    // The panes' titles stand below the price pane's block where it reaches
    // down to them.
    void keepTitlesBelowBlock();
    void applyYield();

    IndicatorController &m_indicators;
    LumtraChartController &m_chart;
    IndicatorSettingsDialog *m_settingsDialog;
    Frame m_frame;
    IndicatorOverlayLayout m_layout;
    QPointer<QWidget> m_content;
    QList<QPointer<QWidget>> m_strips;
    std::optional<QString> m_hoveredMain;
    std::optional<QString> m_hoveredPane;
    std::optional<QString> m_hoveredTitle;
    QSet<QString> m_collapsed;
    QList<QRectF> m_reportedHeaders;
    QList<QRectF> m_yieldTo;
    // The price pane's block and the panes' titles, as the last rebuild made them.
    QList<QPointer<QWidget>> m_headers;
    // Badge rows to refresh when the crosshair moves.
    struct BadgeSlot {
        QPointer<QWidget> holder;
        IndicatorInstancePtr instance;
        bool main;
        double maxWidth;
    };
    QList<BadgeSlot> m_badges;
    void fitAround(const BadgeSlot &slot);
};
