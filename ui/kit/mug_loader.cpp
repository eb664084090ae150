#include "ui/kit/mug_loader.h"

#include "ui/kit/box_decoration.h"

#include <QPainter>
#include <QVariantAnimation>

#include <array>
#include <cmath>
#include <numbers>

namespace {
struct Keyframes {
    double start, middle, end;
    double at(double t) const
    {
        return t <= 0.5 ? start + (middle - start) * (t / 0.5) : middle + (end - middle) * ((t - 0.5) / 0.5);
    }
};

constexpr std::array<Keyframes, 3> kRise{{{0, -0.125, -0.2}, {0, -0.075, -0.125}, {0, -0.05, -0.125}}};
constexpr std::array<Keyframes, 3> kAlpha{{{0, 0.5, 0}, {0.3, 0.5, 0}, {0, 0.6, 0}}};

struct Candle {
    double top, bottom, a, b;
};
constexpr std::array<Candle, 5> kCandles{{{0.20, 0.75, 0.65, 0.45},
                                          {0.10, 0.65, 0.55, 0.35},
                                          {0.25, 0.80, 0.70, 0.50},
                                          {0.08, 0.60, 0.40, 0.52},
                                          {0.18, 0.70, 0.62, 0.40}}};

QColor withOpacity(QColor color, double opacity)
{
    color.setAlphaF(static_cast<float>(std::clamp(opacity, 0.0, 1.0)));
    return color;
}

void paintKlineIcon(QPainter &painter, const QRectF &body, double t, const QColor &accent)
{
    const QRectF inner = body.adjusted(0.18 * body.width(), 0.22 * body.height(), -0.18 * body.width(),
                                       -0.22 * body.height());
    const double iw = inner.width(), ih = inner.height();
    painter.fillPath(BoxDecoration::roundedPath(inner, CornerRadii::all(0.08 * iw)), withOpacity(accent, 0.1));
    const double gap = 0.06 * iw;
    const double cw = (iw - 4 * gap) / 5;
    const double sway = 0.02 * ih * std::sin(2 * std::numbers::pi * t);
    for (int i = 0; i < 5; ++i) {
        const Candle &c = kCandles[static_cast<size_t>(i)];
        const double left = inner.left() + i * (cw + gap);
        const double centre = left + cw / 2;
        const double shift = i % 2 == 0 ? sway : -sway;
        painter.setPen(QPen(withOpacity(accent, 0.95), std::max(1.0, 0.02 * iw), Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(centre, inner.top() + c.top * ih + shift),
                         QPointF(centre, inner.top() + c.bottom * ih + shift));
        const double upper = std::min(c.a, c.b) * ih, lower = std::max(c.a, c.b) * ih;
        const double height = std::max(lower - upper, 0.06 * ih);
        painter.fillPath(BoxDecoration::roundedPath(QRectF(left, inner.top() + upper, cw, height),
                                                    CornerRadii::all(0.18 * cw)),
                         withOpacity(accent, 0.95));
    }
    painter.setPen(QPen(withOpacity(accent, 0.7), std::max(1.0, 0.015 * iw)));
    painter.drawLine(QPointF(inner.left(), inner.bottom()), QPointF(inner.right(), inner.bottom()));
}
} // namespace

MugLoader::MugLoader(QWidget *parent) : QWidget(parent), m_controller(new QVariantAnimation(this))
{
    setFixedSize(kWidth, kHeight);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
    m_controller->setStartValue(0.0);
    m_controller->setEndValue(1.0);
    m_controller->setDuration(1000);
    m_controller->setLoopCount(-1);
    connect(m_controller, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        const double t = value.toDouble();
        if (t == m_progress)
            return;
        m_progress = t;
        update();
    });
}

double MugLoader::steamAlpha(int wisp, double t)
{
    return std::clamp(kAlpha[static_cast<size_t>(wisp)].at(t), 0.0, 1.0);
}

double MugLoader::steamRise(int wisp, double t)
{
    return kRise[static_cast<size_t>(wisp)].at(t);
}

void MugLoader::paint(QPainter &painter, const QSizeF &size, double t, const QColor &accent)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const double s = std::min(size.width(), size.height());
    const double w = 0.8 * s, h = w * 5.0 / 6.0, y0 = 0.35 * size.height();
    const QRectF body(0, y0, w, h);
    painter.fillPath(BoxDecoration::roundedPath(body, {0.15 * w, 0.15 * w, 0.35 * w, 0.35 * w}), Qt::white);
    paintKlineIcon(painter, body, t, accent);

    const QRectF handle(0.9375 * w, y0 + 0.2 * h, w / 3.0, 0.5 * h);
    painter.setPen(QPen(Qt::white, w / 12.0));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(BoxDecoration::roundedPath(handle, {0, w / 12.0, w / 12.0, 0}));

    const double sw = std::max(1.0, w / 48.0);
    const std::array<double, 3> offsets{w / 24.0, w / 4.0, 5.0 / 12.0 * w};
    for (int i = 0; i < 3; ++i) {
        const QRectF wisp(11.0 / 48.0 * w + offsets[static_cast<size_t>(i)], y0 - 0.375 * h + steamRise(i, t) * h, sw,
                          0.25 * h);
        QColor color(Qt::white);
        color.setAlpha(static_cast<int>(std::lround(255 * steamAlpha(i, t))));
        painter.fillPath(BoxDecoration::roundedPath(wisp, CornerRadii::all(sw)), color);
    }
    painter.restore();
}

void MugLoader::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paint(painter, size(), m_progress);
}

void MugLoader::showEvent(QShowEvent *event)
{
    m_controller->start();
    QWidget::showEvent(event);
}

void MugLoader::hideEvent(QHideEvent *event)
{
    m_controller->stop();
    QWidget::hideEvent(event);
}
