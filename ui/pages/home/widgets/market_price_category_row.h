#pragma once

#include <QStringList>
#include <QWidget>

#include <functional>

class QVariantAnimation;
class QWheelEvent;

// The panel's horizontally scrolling category tabs with the sliding
// underline of the active tab and the scroll arrows at either edge.
class MarketPriceCategoryRow : public QWidget {
    Q_OBJECT
public:
    explicit MarketPriceCategoryRow(QWidget *parent = nullptr);

    std::function<void(int index)> onTabClicked;

    void setTabs(const QStringList &texts, int activeIndex);
    int activeIndex() const { return m_active; }
    bool showLeftArrow() const { return m_showLeftArrow; }
    bool showRightArrow() const { return m_showRightArrow; }
    double scrollOffset() const { return m_offset; }
    double underlineLeft() const { return m_underlineLeft; }
    double underlineWidth() const { return m_underlineWidth; }
    // The tab's box in the row's coordinates.
    QRectF tabRect(int index) const;
    // Scrolls by `delta` pixels within the row's extent.
    void scrollPairs(double delta);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    void updateScrollIndicators();
    void updateActiveUnderline();
    double maxOffset() const;
    void setOffset(double offset);

    QStringList m_texts;
    QList<double> m_widths;
    int m_active = 0;
    double m_offset = 0;
    bool m_showLeftArrow = false;
    bool m_showRightArrow = false;
    double m_underlineLeft = 0;
    double m_underlineWidth = 0;
    double m_underlineFromLeft = 0;
    double m_underlineFromWidth = 0;
    double m_underlineTargetLeft = 0;
    double m_underlineTargetWidth = 0;
    QVariantAnimation *m_underlineAnimation = nullptr;
    QVariantAnimation *m_scrollAnimation = nullptr;
};
