#pragma once

#include <QGradientStops>
#include <QList>
#include <QMargins>
#include <QPainterPath>
#include <QString>
#include <QWidget>

#include <optional>

// Which side of a price tag carries the slanted edge: the buy tag (left of
// the row) is slanted on its right, the sell tag on its left.
enum class PriceTagDirection { left, right };

// The outline of a price tag: two corners rounded at radius 5 on one side,
// the slanted edge on the other, wider at the top. The futures row uses the
// same outline to decide which tag a press falls on, so it must be exact.
namespace PriceTagPath {
constexpr double kHeight = 42;
constexpr double kRadius = 5;
// The slant: the height, limited to 0 .. width - 6.
double slant(double width, double height);
QPainterPath build(double width, double height, PriceTagDirection direction);
} // namespace PriceTagPath

// A price's text made ready for a tag: "--" for empty, at least two decimals
// (642.5 → 642.50, 0.012345 kept), ".00" appended to texts without a dot.
QString normalizePriceText(const QString &text);
// The shortest text that reads back as the same double, integral values with
// ".0", exponent notation below 1e-6 and from 1e21 ("1e-7", "1e+21").
QString standardNumberText(double value);
// "--" without a price, else the normalised standard text.
QString priceTagText(std::optional<double> price);

// One run of a tag's price: the last two decimals are drawn large.
struct PriceSpan {
    QString text;
    double pixelSize;
    int weight;
    bool operator==(const PriceSpan &) const = default;
};
QList<PriceSpan> buildPriceSpans(const QString &normalized);

// The buy or sell button face of the futures form: the gradient-filled
// outline, the translated label in the top-left corner and the price along
// the bottom. It takes no pointer input itself; the row decides the side.
class PriceTag : public QWidget {
    Q_OBJECT
public:
    struct Options {
        QString price = QStringLiteral("--");
        QGradientStops gradient;
        PriceTagDirection direction = PriceTagDirection::left;
        QString label; // translation key; blank: no label
        QMargins labelPadding;
    };
    explicit PriceTag(Options options, QWidget *parent = nullptr);

    void setPrice(const QString &price);
    const QString &price() const { return m_options.price; }
    PriceTagDirection direction() const { return m_options.direction; }
    // Before the first paint (or at no size) every position hits.
    bool hitTest(QPointF position) const;
    QSize sizeHint() const override { return QSize(200, int(PriceTagPath::kHeight)); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Options m_options;
    std::optional<QSizeF> m_paintedSize;
};
