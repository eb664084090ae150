#pragma once

#include <QStringList>
#include <QWidget>

#include <functional>

class QVariantAnimation;
class TextWidget;

// A segmented choice among labelled options with a sliding thumb.
class AppSwitchMulti : public QWidget {
    Q_OBJECT
public:
    AppSwitchMulti(const QStringList &labels, int selectedIndex, std::function<void(int)> onChanged,
                   QWidget *parent = nullptr);

    int selectedIndex() const { return m_selected; }
    void setSelectedIndex(int index);
    // Width of one segment when the switch is not stretched.
    double measuredSegmentWidth() const;
    double segmentWidth() const;
    double thumbLeft() const { return m_thumbLeft; }
    // With injectable text widths (tests): width of a label at 12 px, weight 600.
    static double segmentWidthFor(const QList<double> &labelWidths);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return QSize(0, m_labels.isEmpty() ? 0 : 32); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    int clampedIndex(int index) const;
    void placeLabels();

    QStringList m_labels;
    QList<TextWidget *> m_texts;
    int m_selected;
    std::function<void(int)> m_onChanged;
    QVariantAnimation *m_slide;
    double m_thumbLeft = 0;
};
