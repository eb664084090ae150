#include "chart/src/renderer/chart_text_painter.h"

#include "chart/src/utils/shaped_text.h"

#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>

#include <cmath>

namespace {

bool fontsAvailable()
{
    return qobject_cast<QGuiApplication *>(QCoreApplication::instance()) != nullptr;
}

// Texts measured per font before the list starts again: the prices a live
// tick brings come back, the list stays small.
constexpr qsizetype kMaxSizes = 4096;

} // namespace

const std::shared_ptr<ChartTextPainter> &ChartTextPainter::shared()
{
    static const auto painter = std::make_shared<ChartTextPainter>();
    return painter;
}

ChartTextPainter::Face &ChartTextPainter::faceFor(const ChartTextStyle &style)
{
    FontKey key{style.family, qRound(style.fontSize), style.weight};
    auto it = m_faces.find(key);
    if (it == m_faces.end()) {
        auto face = std::make_shared<Face>();
        if (!style.family.isEmpty())
            face->font.setFamily(style.family);
        face->font.setPixelSize(std::max(1, int(std::lround(style.fontSize))));
        face->font.setWeight(QFont::Weight(std::clamp(style.weight, 100, 900)));
        const QFontMetricsF metrics(face->font);
        face->ascent = metrics.ascent();
        face->lineSpacing = metrics.lineSpacing();
        it = m_faces.insert(std::move(key), std::move(face));
    }
    return **it;
}

QSizeF ChartTextPainter::measure(const QString &text, const ChartTextStyle &style)
{
    if (!fontsAvailable() || text.isEmpty())
        return {};
    Face &face = faceFor(style);
    if (const auto found = face.sizes.constFind(text); found != face.sizes.constEnd())
        return *found;
    const QFontMetricsF metrics(face.font);
    const QStringList lines = text.split(u'\n');
    double width = 0;
    for (const QString &line : lines)
        width = std::max(width, metrics.horizontalAdvance(line));
    const QSizeF size(width, metrics.height() + (lines.size() - 1) * metrics.lineSpacing());
    if (face.sizes.size() >= kMaxSizes)
        face.sizes.clear();
    face.sizes.insert(text, size);
    return size;
}

void ChartTextPainter::draw(QPainter &painter, QPointF topLeft, const QString &text, const ChartTextStyle &style)
{
    if (!fontsAvailable() || text.isEmpty())
        return;
    // A text wholly outside the painter's clip (a live tick repaints one
    // column) is not laid out: it would paint nothing.
    if (painter.hasClipping()) {
        // The real metrics (a test's measure may report fixed sizes), with
        // room for glyphs reaching past their advance.
        const double reach = 2 + style.fontSize / 4 + (style.outline ? style.outline->width : 0);
        const QRectF box =
            QRectF(topLeft, ChartTextPainter::measure(text, style)).adjusted(-reach, -reach, reach, reach);
        if (!painter.clipRegion().intersects(box.toAlignedRect()))
            return;
    }
    const Face &face = faceFor(style);
    const QFont &font = face.font;
    // Most texts are one line: split only those that are not.
    const QStringList lines = text.contains(u'\n') ? text.split(u'\n') : QStringList{text};
    const auto baseline = [&](qsizetype line) { return topLeft + QPointF(0, face.ascent + line * face.lineSpacing); };
    if (style.outline) {
        QPainterPath path;
        for (qsizetype i = 0; i < lines.size(); ++i)
            path.addText(baseline(i), font, lines.at(i));
        QPen pen(QColor::fromRgba(style.outline->color), style.outline->width, Qt::SolidLine, Qt::RoundCap,
                 Qt::RoundJoin);
        painter.strokePath(path, pen);
        return;
    }
    painter.save();
    painter.setPen(QColor::fromRgba(style.color));
    for (qsizetype i = 0; i < lines.size(); ++i)
        ShapedTextCache::shared().draw(painter, baseline(i), font, lines.at(i));
    painter.restore();
}
