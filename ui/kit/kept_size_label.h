#pragma once

#include <QLabel>

// A plain QLabel whose size hints and heights for a width are measured once
// for each look: labels showing the same text in the same font, wrap,
// alignment, margins and size bounds share one measurement. QLabel measures
// its text anew for each hint and each height asked (three layouts of the
// text per hint, five for a wrapped one), and a layout pass asks several
// times per label. The answers are QLabel's own, so the layout is unchanged.
class KeptSizeLabel : public QLabel {
public:
    using QLabel::QLabel;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    int heightForWidth(int width) const override;

    // How many measurements the labels have made (for tests and benchmarks).
    static int measurements();
};
