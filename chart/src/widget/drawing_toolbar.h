#pragma once

#include "chart/src/drawing/drawing_toolbar_actions.h"

#include <QPixmap>
#include <QPointer>
#include <QRectF>
#include <QVariantAnimation>
#include <QWidget>

class DrawingController;
class LumtraChartStyle;
class QHBoxLayout;

// The floating toolbar of the selected drawing, stacked over the chart: a
// grip that drags it (kept inside the plotting area) and the drawing's
// buttons. It grows in 160 ms when a drawing is selected and shrinks,
// ignoring input, when the selection goes; both scale it around its
// top-right corner.
class DrawingToolbar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kAnimationMs = 160;

    DrawingToolbar(DrawingController &controller, const LumtraChartStyle &style, QWidget *chart);
    ~DrawingToolbar() override;

    // The plotting area the toolbar stays in, in the chart's coordinates.
    void setBounds(const QRectF &bounds);
    const DrawingObjectPtr &shownDrawing() const { return m_visibility.shown(); }
    QWidget *grip() const { return m_grip; }
    // The button of an action, when the shown drawing offers it.
    QWidget *button(DrawingToolbarActionId id) const;
    QVariantAnimation &scaleAnimation() { return m_scale; }

    // Follows the controller's selection (it calls this on every notification).
    void sync();
    // The grip moved by delta px.
    void moveBy(QPointF delta);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void runScale(QAbstractAnimation::Direction direction);
    void rebuildButtons();
    QWidget *makeButton(const DrawingToolbarButton &button);
    QWidget *makeMenu(const QList<DrawingToolbarMenuRow> &rows, std::function<void(double)> choose,
                      std::function<void()> close);
    void relayout();

    DrawingController &m_controller;
    const LumtraChartStyle &m_style;
    quint64 m_listener = 0;
    QRectF m_bounds;
    DrawingToolbarPlacement m_placement;
    DrawingToolbarVisibility m_visibility;
    QVariantAnimation m_scale;
    QWidget *m_box = nullptr;
    QHBoxLayout *m_row = nullptr;
    QWidget *m_grip = nullptr;
    QList<std::pair<DrawingToolbarActionId, QPointer<QWidget>>> m_buttons;
    DrawingObjectPtr m_builtFor;
    QList<DrawingToolbarButton> m_builtSpecs;
    QSize m_naturalSize;
    // The row as a picture while it scales; null when shown as it is.
    QPixmap m_snapshot;
};
