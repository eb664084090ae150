#pragma once

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class TextWidget;

struct QuantitySliderOptions {
    double value = 0;
    bool showValueLabel = false;
    QList<int> marks;
    std::function<void(double)> onChanged;
    std::function<void()> onDragStart;
    std::function<void()> onDragEnd;
    std::function<void()> onDragCancel;
    std::optional<int> rangeMin;
    std::optional<int> rangeMax;
    QString unit;
    bool mapTickLabels = false;
};

// The percentage slider of the order forms: a thin track with diamond marks,
// a tick scale and a value bubble. The caller holds the percentage and
// updates the slider after each whole-percent onChanged.
class QuantitySliderBar : public QWidget {
    Q_OBJECT
public:
    using Options = QuantitySliderOptions;

    static constexpr double kSideInset = 5.5;
    static constexpr int kTickLabelPixels = 9;

    explicit QuantitySliderBar(Options options, QWidget *parent = nullptr);
    ~QuantitySliderBar() override;

    void setValue(double value);
    void setShowValueLabel(bool show);
    double displayValue() const;
    std::optional<int> mappedValue() const;
    QString bubbleText() const;
    bool bubbleShown() const;
    QStringList tickLabels() const;
    QList<int> ticks() const;
    // Where tick label i is drawn: centred under its tick, but kept inside
    // the slider so the end labels are never cut.
    QRectF tickLabelRect(int i) const;

    // Geometry shared by painting and pointer handling.
    static double trackLength(double width);
    static double xOf(double percentage, double width);
    // Whole percentage for a pointer at x; none when the slider has no width.
    static std::optional<int> percentageAt(double x, double width);

    QSize sizeHint() const override { return QSize(200, 30); }

protected:
    void paintEvent(QPaintEvent *event) override;
    bool event(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void updateFrom(double x);
    // Ends a drag that did not finish with a release (Escape, the slider
    // hidden, the pointer grab lost) through the cancel callback.
    void cancelDrag();
    void refreshBubble();

    Options m_options;
    bool m_hovering = false;
    bool m_pressed = false;
    QPointer<QWidget> m_bubble;
    TextWidget *m_bubbleText;
};
