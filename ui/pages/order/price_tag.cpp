#include "ui/pages/order/price_tag.h"

#include "core/i18n/translation.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QLocale>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace {

constexpr double kRoundedInset = 12;
constexpr double kSlantedInset = 28;
constexpr double kTopInset = 4;
constexpr double kBaseSize = 12;

// Clockwise quarter arcs (negative sweeps in Qt's angles) of radius 5.
void quarterArc(QPainterPath &path, QPointF topLeft, double startAngle)
{
    const double d = PriceTagPath::kRadius * 2;
    path.arcTo(QRectF(topLeft, QSizeF(d, d)), startAngle, -90);
}

QFont spanFont(const QFont &base, const PriceSpan &span)
{
    QFont font = base;
    font.setPixelSize(int(std::lround(span.pixelSize)));
    font.setWeight(QFont::Weight(span.weight));
    return font;
}

} // namespace

double PriceTagPath::slant(double width, double height)
{
    return std::clamp(height, 0.0, std::max(0.0, width - 6));
}

QPainterPath PriceTagPath::build(double w, double h, PriceTagDirection direction)
{
    const double s = slant(w, h);
    const double r = kRadius;
    QPainterPath path;
    if (direction == PriceTagDirection::left) {
        path.moveTo(r, 0);
        path.lineTo(w, 0);
        path.lineTo(w - s, h);
        path.lineTo(r, h);
        quarterArc(path, QPointF(0, h - 2 * r), 270);
        path.lineTo(0, r);
        quarterArc(path, QPointF(0, 0), 180);
    } else {
        path.moveTo(s, 0);
        path.lineTo(w - r, 0);
        quarterArc(path, QPointF(w - 2 * r, 0), 90);
        path.lineTo(w, h - r);
        quarterArc(path, QPointF(w - 2 * r, h - 2 * r), 0);
        path.lineTo(0, h);
        path.lineTo(s, 0);
    }
    path.closeSubpath();
    return path;
}

QString normalizePriceText(const QString &text)
{
    if (text.isEmpty())
        return QStringLiteral("--");
    const QStringList parts = text.split(QLatin1Char('.'));
    if (text.contains(QLatin1Char('.')) && parts.size() >= 2)
        return parts.first() + QLatin1Char('.')
               + parts.mid(1).join(QLatin1Char('.')).leftJustified(2, QLatin1Char('0'));
    return text + QStringLiteral(".00");
}

QString standardNumberText(double value)
{
    if (std::isnan(value))
        return QStringLiteral("NaN");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
    const double magnitude = std::abs(value);
    if (magnitude != 0 && (magnitude < 1e-6 || magnitude >= 1e21)) {
        // "1e-07" → "1e-7", "1e+21" stays signed.
        QString text = QString::number(value, 'e', QLocale::FloatingPointShortest);
        const qsizetype e = text.indexOf(QLatin1Char('e'));
        QString exponent = text.mid(e + 2);
        while (exponent.size() > 1 && exponent.startsWith(QLatin1Char('0')))
            exponent.remove(0, 1);
        return text.left(e + 2) + exponent;
    }
    QString text = QString::number(value, 'f', QLocale::FloatingPointShortest);
    if (!text.contains(QLatin1Char('.')))
        text += QStringLiteral(".0");
    return text;
}

QString priceTagText(std::optional<double> price)
{
    return price ? normalizePriceText(standardNumberText(*price)) : QStringLiteral("--");
}

QList<PriceSpan> buildPriceSpans(const QString &text)
{
    const int regular = QFont::Normal;
    const qsizetype dot = text.indexOf(QLatin1Char('.'));
    if (text == QStringLiteral("--") || dot < 0)
        return {{text, kBaseSize, regular}};
    const QString head = text.left(dot + 1);
    const QString fraction = text.mid(dot + 1);
    if (fraction.size() > 2)
        return {{head, kBaseSize, regular},
                {fraction.left(fraction.size() - 2), kBaseSize, regular},
                {fraction.right(2), 20, QFont::ExtraLight}};
    return {{head, kBaseSize, regular}, {fraction, 22, regular}};
}

PriceTag::PriceTag(Options options, QWidget *parent) : QWidget(parent), m_options(std::move(options))
{
    setFixedHeight(int(PriceTagPath::kHeight));
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void PriceTag::setPrice(const QString &price)
{
    if (price == m_options.price)
        return;
    m_options.price = price;
    update();
}

bool PriceTag::hitTest(QPointF position) const
{
    if (!m_paintedSize || m_paintedSize->width() <= 0 || m_paintedSize->height() <= 0)
        return true;
    return PriceTagPath::build(m_paintedSize->width(), m_paintedSize->height(), m_options.direction).contains(position);
}

void PriceTag::paintEvent(QPaintEvent *)
{
    const double w = width();
    const double h = height();
    if (w <= 0 || h <= 0)
        return;
    m_paintedSize = QSizeF(w, h);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient fill(0, 0, 0, h);
    fill.setStops(m_options.gradient);
    painter.fillPath(PriceTagPath::build(w, h, m_options.direction), fill);

    painter.setPen(Qt::white);
    const bool left = m_options.direction == PriceTagDirection::left;
    const QRectF priceBox(left ? kRoundedInset : kSlantedInset, kTopInset, w - kRoundedInset - kSlantedInset,
                          h - kTopInset);
    const QList<PriceSpan> spans = buildPriceSpans(m_options.price);
    double total = 0;
    for (const PriceSpan &span : spans)
        total += QFontMetricsF(spanFont(font(), span)).horizontalAdvance(span.text);
    double x = priceBox.left() + (priceBox.width() - total) / 2;
    // Every run sits on one baseline at the bottom of the box.
    double descent = 0;
    for (const PriceSpan &span : spans)
        descent = std::max(descent, QFontMetricsF(spanFont(font(), span)).descent());
    const double baseline = priceBox.bottom() - descent;
    for (const PriceSpan &span : spans) {
        const QFont runFont = spanFont(font(), span);
        painter.setFont(runFont);
        painter.drawText(QPointF(x, baseline), span.text);
        x += QFontMetricsF(runFont).horizontalAdvance(span.text);
    }

    if (!m_options.label.trimmed().isEmpty()) {
        QFont labelFont = font();
        labelFont.setPixelSize(int(kBaseSize));
        labelFont.setWeight(QFont::Normal);
        painter.setFont(labelFont);
        const QRectF labelBox = QRectF(rect()).marginsRemoved(QMarginsF(m_options.labelPadding));
        painter.drawText(labelBox, Qt::AlignLeft | Qt::AlignTop, i18n(m_options.label));
    }
}
