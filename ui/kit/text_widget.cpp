#include "ui/kit/text_widget.h"

#include "chart/src/utils/text_size_cache.h"
#include "core/i18n/translation.h"
#include "ui/kit/font_faces.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QHelpEvent>
#include <QPainter>
#include <QPointer>
#include <QTextLayout>
#include <QToolTip>

#include <cmath>

TextWidget::TextWidget(const QString &text, QWidget *parent) : TextWidget(text, Options{}, parent) {}

TextWidget::TextWidget(const QString &text, const Options &options, QWidget *parent)
    : QWidget(parent), m_text(text), m_options(options)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // A language change may delete labels while listeners are notified.
    m_localeListener = Translation::addLocaleListener([self = QPointer<TextWidget>(this)] {
        if (self)
            self->refresh();
    });
}

TextWidget::~TextWidget()
{
    Translation::removeLocaleListener(m_localeListener);
}

TextWidget *TextWidget::button(const QColor &color, const QString &text, double size, std::optional<int> maxLines,
                               TextOverflow overflow)
{
    Options options;
    options.style = TextStyle{color, 14, 500};
    options.size = size;
    options.maxLines = maxLines;
    options.overflow = overflow;
    options.softWrap = false;
    return new TextWidget(text, options);
}

QString TextWidget::displayText() const
{
    return m_text.isEmpty() ? QString() : i18n(m_text);
}

QFont TextWidget::effectiveFont() const
{
    const QFont base = QApplication::font();
    if (m_font && m_fontBase.isCopyOf(base))
        return *m_font;
    QFont font = base;
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(m_options.size.value_or(m_options.style.size)))));
    font.setWeight(static_cast<QFont::Weight>(m_options.weight.value_or(m_options.style.weight)));
    // The face's own weight: labels that draw alike share one font engine.
    font.setWeight(faceWeight(font));
    m_fontBase = base;
    m_font = font;
    forgetLayout();
    return font;
}

void TextWidget::setText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    refresh();
}

void TextWidget::setColor(const QColor &color)
{
    m_options.color = color;
    update();
}

void TextWidget::setOptions(const Options &options)
{
    m_options = options;
    m_font.reset();
    refresh();
}

void TextWidget::refresh()
{
    forgetLayout();
    updateGeometry();
    update();
}

void TextWidget::forgetLayout() const
{
    m_natural.reset();
    m_wrapped.reset();
    m_sizeHint.reset();
}

double TextWidget::lineHeight() const
{
    const QFontMetricsF metrics(effectiveFont());
    if (m_options.height)
        return *m_options.height * m_options.size.value_or(m_options.style.size);
    return metrics.height();
}

const QList<TextWidget::Line> &TextWidget::layoutLines(int width) const
{
    // The font first: a new application font forgets what was kept.
    const QFont font = effectiveFont();
    const QString text = displayText();
    // A width wraps and elides; without one the lines are the text's own.
    const int key = width > 0 ? width : -1;
    std::optional<KeptLines> &kept = key > 0 ? m_wrapped : m_natural;
    if (!kept || kept->text != text || kept->width != key) {
        if (key <= 0)
            m_sizeHint.reset();
        kept = KeptLines{text, key, measureLines(text, font, key)};
    }
    return kept->lines;
}

QList<TextWidget::Line> TextWidget::measureLines(const QString &text, const QFont &font, int width) const
{
    QList<Line> lines;
    if (text.isEmpty())
        return lines;
    const QFontMetricsF metrics(font);
    const bool wrap = m_options.softWrap && width > 0;
    const int limit = m_options.maxLines.value_or(std::numeric_limits<int>::max());

    for (const QString &paragraph : text.split(QLatin1Char('\n'))) {
        if (!wrap) {
            lines.append({paragraph, false});
        } else {
            QTextLayout layout(paragraph, font);
            QTextOption option;
            option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
            layout.setTextOption(option);
            layout.beginLayout();
            bool any = false;
            while (true) {
                QTextLine line = layout.createLine();
                if (!line.isValid())
                    break;
                line.setLineWidth(width);
                lines.append({paragraph.mid(line.textStart(), line.textLength()).trimmed(), false});
                any = true;
            }
            layout.endLayout();
            if (!any)
                lines.append({QString(), false});
        }
    }
    bool cut = false;
    if (lines.size() > limit) {
        lines = lines.mid(0, limit);
        cut = true;
    }
    if (m_options.overflow == TextOverflow::Ellipsis && !lines.isEmpty() && width > 0) {
        Line &last = lines.last();
        const bool tooWide = textAdvance(font, last.text) > width;
        if (tooWide || cut) {
            const QString source = cut ? last.text + QStringLiteral("\u2026") : last.text;
            last.text = metrics.elidedText(source, Qt::ElideRight, width);
            last.elided = true;
        }
    }
    return lines;
}

QSize TextWidget::sizeHint() const
{
    const QList<Line> &lines = layoutLines(-1);
    if (m_sizeHint)
        return *m_sizeHint;
    if (lines.isEmpty())
        return *(m_sizeHint = QSize(0, 0));
    const QFont font = effectiveFont();
    double widest = 0;
    for (const Line &line : lines)
        widest = std::max(widest, textAdvance(font, line.text));
    m_sizeHint = QSize(static_cast<int>(std::ceil(widest)), static_cast<int>(std::ceil(lines.size() * lineHeight())));
    return *m_sizeHint;
}

QSize TextWidget::minimumSizeHint() const
{
    if (m_text.isEmpty())
        return {0, 0};
    // Labels may be narrowed by their layout; they then wrap, clip or elide.
    return QSize(0, static_cast<int>(std::ceil(lineHeight())));
}

bool TextWidget::hasHeightForWidth() const
{
    return m_options.softWrap;
}

int TextWidget::heightForWidth(int width) const
{
    return static_cast<int>(std::ceil(layoutLines(width).size() * lineHeight()));
}

bool TextWidget::isElided() const
{
    for (const Line &line : layoutLines(width()))
        if (line.elided)
            return true;
    return false;
}

bool TextWidget::event(QEvent *event)
{
    if (event->type() == QEvent::ToolTip && toolTip().isEmpty()) {
        if (isElided())
            QToolTip::showText(static_cast<QHelpEvent *>(event)->globalPos(), displayText(), this);
        else
            QToolTip::hideText();
        return true;
    }
    return QWidget::event(event);
}

void TextWidget::paintEvent(QPaintEvent *)
{
    const QList<Line> lines = layoutLines(width());
    if (lines.isEmpty())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(effectiveFont());
    painter.setPen(effectiveColor());
    painter.setClipRect(rect());
    const double step = lineHeight();
    const double total = lines.size() * step;
    double y = std::max(0.0, (height() - total) / 2.0);
    for (const Line &line : lines) {
        const QRectF box(0, y, width(), step);
        painter.drawText(box, static_cast<int>(m_options.textAlign | Qt::AlignVCenter) | Qt::TextSingleLine, line.text);
        y += step;
    }
}
