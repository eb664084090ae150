#include "chart/src/widget/indicator_overlay.h"

#include "chart/src/core/chart_coordinate_mapper.h"
#include "chart/src/core/lumtra_chart_controller.h"
#include "chart/src/indicators/indicator_controller.h"
#include "chart/src/indicators/indicator_renderer.h"
#include "chart/src/kline_style/lumtra_chart_style.h"
#include "chart/src/localization/lumtra_chart_localizations.h"
#include "chart/src/utils/rounded_fill.h"
#include "chart/src/utils/shaped_text.h"
#include "chart/src/utils/text_size_cache.h"
#include "chart/src/widget/chart_button_widget.h"
#include "chart/src/widget/hover_reveal_box.h"
#include "chart/src/widget/indicator_settings_dialog.h"
#include "framework/async.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr QRgb kTextColor = 0xFFD1D4DC;
constexpr QRgb kHoverBackground = 0xE61E222D;
constexpr QRgb kHoverBorder = 0x33FFFFFF;
constexpr QRgb kLightHoverBackground = 0xF2F0F3FA;
constexpr QRgb kLightHoverBorder = 0x33000000;

bool isLightChart(const LumtraChartStyle &style)
{
    return style.readable(0xFFFFFFFF) != 0xFFFFFFFF;
}

// Behind a header row, so candles and drawings do not run through its
// values: the chart's own background, mostly opaque.
QRgb headerBackdrop(const LumtraChartStyle &style)
{
    const QRgb background = style.backgroundColor();
    return qAlpha(background) == 0 ? 0xB30B0E14 : (background & 0x00FFFFFF) | 0xF2000000;
}

QColor withOpacity(QRgb color, double opacity)
{
    QColor c = QColor::fromRgba(color);
    c.setAlphaF(c.alphaF() * opacity);
    return c;
}

QLabel *textLabel(const QString &text, QRgb color, double opacity, int weight, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    QFont font = label->font();
    font.setPixelSize(11);
    font.setWeight(QFont::Weight(weight));
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, withOpacity(color, opacity));
    label->setPalette(palette);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

// A region that reports the pointer entering and leaving it and lets every
// press through; highlighted, it shows the hover box, else its backdrop.
class HoverRegion : public QWidget {
public:
    explicit HoverRegion(QWidget *parent) : QWidget(parent) { setMouseTracking(true); }
    std::function<void()> entered;
    std::function<void()> left;
    bool highlighted = false;
    std::optional<QRgb> backdrop;
    bool light = false;

    void setLook(const LumtraChartStyle &style, bool withBackdrop)
    {
        light = isLightChart(style);
        if (withBackdrop)
            backdrop = headerBackdrop(style);
    }

    void setHighlighted(bool on)
    {
        highlighted = on;
        update();
    }

protected:
    void enterEvent(QEnterEvent *) override
    {
        if (entered)
            entered();
    }
    void leaveEvent(QEvent *) override
    {
        if (left)
            left();
    }
    void paintEvent(QPaintEvent *event) override
    {
        if (!highlighted && !backdrop)
            return;
        QPainter painter(this);
        if (!highlighted) {
            // A new value repaints the row's middle: filled plainly there.
            fillRoundedRect(painter, rect(), 3, QColor::fromRgba(*backdrop), event->region());
            return;
        }
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(QColor::fromRgba(light ? kLightHoverBorder : kHoverBorder), 0.8));
        painter.setBrush(QColor::fromRgba(light ? kLightHoverBackground : kHoverBackground));
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
    }
};

// Texts placed left to right, wrapping to a new row when the width is used
// or a trade-line label stands where a text would go. One widget paints them
// all: a live tick changes a few values, which as labels would each be
// measured, laid out and painted on their own.
class BadgeFlow : public QWidget {
public:
    BadgeFlow(const QList<IndicatorBadgeValue> &badges, QRgb fallback, double opacity, double maxWidth, QWidget *parent)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("indicator-badge"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        QFont small = font();
        small.setPixelSize(11);
        small.setWeight(QFont::Normal);
        setFont(small);
        show(badges, fallback, opacity, maxWidth);
    }

    // The badges' new values. False when nothing changed.
    bool show(const QList<IndicatorBadgeValue> &badges, QRgb fallback, double opacity, double maxWidth)
    {
        const Shown shown{badges, fallback, opacity, maxWidth};
        if (m_shown && *m_shown == shown)
            return false;
        m_shown = shown;
        const QList<Item> before = m_items;
        m_items.resize(badges.size());
        for (qsizetype i = 0; i < badges.size(); ++i) {
            m_items[i].text = badges.at(i).text;
            m_items[i].color = withOpacity(badges.at(i).color.value_or(fallback), opacity);
        }
        place();
        repaintChanged(before);
        return true;
    }

    // Moves the values that `covers` (in this flow's coordinates) meet to a
    // row of their own below, or hides them where no row is clear; true
    // when the flow's size changed.
    bool yieldTo(const QList<QRectF> &covers)
    {
        if (covers == m_covers)
            return false;
        m_covers = covers;
        const QSize before = size();
        const QList<Item> items = m_items;
        place();
        repaintChanged(items);
        return size() != before;
    }

    // The values that show, each with its box and colour in this flow's coordinates.
    QList<IndicatorOverlay::ShownBadge> shownBadges() const
    {
        QList<IndicatorOverlay::ShownBadge> shown;
        for (const Item &item : m_items)
            if (!item.hidden)
                shown.append({item.text, item.box, item.color.rgba(), this});
        return shown;
    }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        QPainter painter(this);
        for (const Item &item : std::as_const(m_items)) {
            if (item.hidden || !event->rect().intersects(item.box))
                continue;
            painter.setPen(item.color);
            ShapedTextCache::shared().drawLeftCentred(painter, item.box, font(), item.text);
        }
    }

private:
    struct Item {
        QString text;
        QColor color;
        QRect box;
        bool hidden = false;
        friend bool operator==(const Item &, const Item &) = default;
    };

    // A tick's values come back as the price moves to and fro: each text is measured once.
    QSize textSize(const QString &text) const { return labelTextSize(font(), text); }

    // Repaints only the values that differ from `before`, as one rectangle
    // around them: the few pixels between them are copied from beneath
    // anyway, and one rectangle is less for every layer the repaint meets.
    void repaintChanged(const QList<Item> &before)
    {
        if (before.size() != m_items.size()) {
            update();
            return;
        }
        QRect changed;
        for (qsizetype i = 0; i < m_items.size(); ++i) {
            const Item &was = before.at(i);
            const Item &now = m_items.at(i);
            if (was == now)
                continue;
            if (!was.hidden)
                changed |= was.box;
            if (!now.hidden)
                changed |= now.box;
        }
        if (!changed.isEmpty())
            update(changed);
    }

    // Left to right, wrapping where the width is used or a value would lie
    // under a cover.
    void place()
    {
        const double maxWidth = m_shown ? m_shown->maxWidth : 0;
        const auto covered = [this](const QRectF &box) {
            return std::ranges::any_of(m_covers, [&box](const QRectF &c) { return c.intersects(box); });
        };
        double x = 0, y = 0, rowHeight = 0, widest = 0, bottom = 0;
        for (Item &item : m_items) {
            const QSize size = textSize(item.text);
            const auto wrap = [&] {
                x = 0;
                y += rowHeight + 2;
                rowHeight = size.height();
            };
            if (x > 0 && x + size.width() > maxWidth)
                wrap();
            // A covered value tries the rows below, as many as there are values.
            bool hidden = covered(QRectF(x, y, size.width(), size.height()));
            for (qsizetype tries = 0; hidden && tries < m_items.size(); ++tries) {
                wrap();
                hidden = covered(QRectF(x, y, size.width(), size.height()));
            }
            item.hidden = hidden;
            if (hidden)
                continue;
            item.box = QRect(int(x), int(y), size.width(), size.height());
            widest = std::max(widest, x + size.width());
            x += size.width() + 6;
            rowHeight = std::max<double>(rowHeight, size.height());
            bottom = std::max(bottom, y + size.height());
        }
        setFixedSize(int(std::ceil(std::min(widest, std::max(0.0, maxWidth)))), int(std::ceil(bottom)));
    }

    struct Shown {
        QList<IndicatorBadgeValue> badges;
        QRgb fallback;
        double opacity;
        double maxWidth;
        friend bool operator==(const Shown &, const Shown &) = default;
    };
    QList<Item> m_items;
    std::optional<Shown> m_shown;
    QList<QRectF> m_covers;
};

// A pane title's distance below its pane's top edge.
constexpr int kPaneTitleTop = 2;

BadgeFlow *flowOf(const QWidget *holder)
{
    const QLayout *box = holder ? holder->layout() : nullptr;
    return box && box->count() == 1 ? dynamic_cast<BadgeFlow *>(box->itemAt(0)->widget()) : nullptr;
}

} // namespace

// The strip above a pane: vertical drags resize the panes around it.
class IndicatorResizeStrip : public QWidget {
public:
    IndicatorResizeStrip(std::function<void(double)> drag, QWidget *parent) : QWidget(parent), m_drag(std::move(drag))
    {
        setCursor(Qt::SizeVerCursor);
        setObjectName(QStringLiteral("indicator-resize-strip"));
    }

protected:
    void mousePressEvent(QMouseEvent *event) override
    {
        if (event->button() != Qt::LeftButton)
            return event->ignore();
        m_lastY = event->globalPosition().y();
    }
    void mouseMoveEvent(QMouseEvent *event) override
    {
        if (!m_lastY)
            return event->ignore();
        const double y = event->globalPosition().y();
        const double dy = y - *m_lastY;
        m_lastY = y;
        if (dy != 0)
            m_drag(dy);
    }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (!m_lastY)
            return event->ignore();
        m_lastY.reset();
    }

private:
    std::function<void(double)> m_drag;
    std::optional<double> m_lastY;
};

IndicatorOverlay::IndicatorOverlay(IndicatorController &indicators, LumtraChartController &chart,
                                   IndicatorSettingsDialog *settingsDialog, QWidget *parent)
    : QWidget(parent), m_indicators(indicators), m_chart(chart), m_settingsDialog(settingsDialog)
{
    setObjectName(QStringLiteral("indicator-overlay"));
    // Qt drops a move without buttons at the first widget that does not track
    // the mouse; tracking ones ignore it, so it reaches the chart's crosshair.
    setMouseTracking(true);
}

IndicatorOverlay::~IndicatorOverlay()
{
    // Never leave the crosshair blocked by a header the pointer rested on.
    m_chart.setCrosshairBlocked(false);
}

void IndicatorOverlay::setFrame(Frame frame)
{
    m_frame = std::move(frame);
    rebuild();
}

void IndicatorOverlay::followFrame(Frame frame)
{
    const bool sameSource = m_frame.mapper && frame.mapper && m_frame.style == frame.style
                            && m_frame.candles == frame.candles && m_frame.leftInset == frame.leftInset
                            && m_frame.chartWidth == frame.chartWidth && m_frame.topInset == frame.topInset;
    const bool samePlaces = sameSource
                            && IndicatorOverlayLayout::compute(m_indicators, *frame.mapper, frame.leftInset,
                                                               frame.chartWidth, frame.topInset)
                                   == m_layout;
    m_frame = std::move(frame);
    if (samePlaces)
        refreshBadges();
    else
        rebuild();
}

void IndicatorOverlay::rebuild()
{
    // The old controls may be running their own handlers (a button that
    // removed its indicator): they go at the next turn of the event loop.
    if (m_content) {
        m_content->hide();
        m_content->deleteLater();
    }
    m_badges.clear();
    m_headers.clear();
    m_content = new QWidget(this);
    m_content->setMouseTracking(true);
    m_content->setGeometry(rect());
    if (!m_frame.mapper || !m_frame.style) {
        m_layout = {};
        placeResizeStrips();
        return;
    }
    m_layout = IndicatorOverlayLayout::compute(m_indicators, *m_frame.mapper, m_frame.leftInset, m_frame.chartWidth,
                                               m_frame.topInset);
    if (m_layout.showMainBlock) {
        auto *block = new QWidget(m_content);
        block->setMouseTracking(true);
        block->setObjectName(QStringLiteral("indicator-main-block"));
        auto *column = new QVBoxLayout(block);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(1);
        for (const IndicatorInstancePtr &instance : m_indicators.mainIndicators())
            column->addWidget(buildMainItem(block, instance), 0, Qt::AlignLeft);
        block->setMaximumWidth(int(m_layout.mainMaxWidth));
        block->move(m_layout.mainOrigin.toPoint());
        block->resize(block->sizeHint().boundedTo(QSize(int(m_layout.mainMaxWidth), height())));
    }
    for (const IndicatorPaneHeaderPlace &place : m_layout.paneHeaders)
        buildPaneHeader(m_content, place);
    m_content->show();
    placeResizeStrips();
    // Found once: the chart asks where they stand at every paint.
    for (QWidget *header : m_content->findChildren<QWidget *>()) {
        const QString name = header->objectName();
        if (name == u"indicator-main-block" || name == u"indicator-pane-title")
            m_headers.append(header);
    }
    keepTitlesBelowBlock();
    m_reportedHeaders = headerRects();
}

QWidget *IndicatorOverlay::buildMainItem(QWidget *parent, const IndicatorInstancePtr &instance)
{
    const LumtraChartLocalizations &texts = m_frame.style->localizations();
    const QString id = instance->id();
    const bool expanded = !m_collapsed.contains(id);
    const double textOpacity = instance->visible ? 1 : kHiddenTextOpacity;
    const double iconOpacity = instance->visible ? 1 : kHiddenIconOpacity;

    auto *row = new HoverRegion(parent);
    row->setLook(*m_frame.style, true);
    row->setObjectName(QStringLiteral("indicator-main-") + id);
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 6, 0);
    line->setSpacing(4);
    line->addWidget(
        new ChartButtonWidget({.icon = expanded ? QStringLiteral("chevron_right") : QStringLiteral("chevron_down"),
                               .size = 20,
                               .iconSize = 12,
                               .tooltip = expanded ? texts.collapse() : texts.expand(),
                               .onTap =
                                   [this, id] {
                                       if (!m_collapsed.remove(id))
                                           m_collapsed.insert(id);
                                       rebuild();
                                   },
                               .opacity = iconOpacity},
                              row));
    QLabel *name = textLabel(texts.indicatorDisplayName(instance->name()), m_frame.style->readable(kTextColor),
                             textOpacity, 400, row);
    name->setObjectName(QStringLiteral("indicator-name"));
    line->addWidget(name);
    if (expanded) {
        if (QWidget *badges = buildBadges(row, instance, true, std::max(0.0, m_frame.chartWidth - 120)))
            line->addWidget(badges);
    }
    auto *actions = new QWidget(row);
    actions->setMouseTracking(true);
    actions->setObjectName(QStringLiteral("indicator-main-actions"));
    auto *buttons = new QHBoxLayout(actions);
    buttons->setContentsMargins(6, 0, 0, 0);
    buttons->setSpacing(12);
    const auto button = [&](const QString &icon, const QString &tooltip, std::function<void()> tap) {
        buttons->addWidget(new ChartButtonWidget({.icon = icon,
                                                  .size = 18,
                                                  .iconSize = 13,
                                                  .tooltip = tooltip,
                                                  .onTap = std::move(tap),
                                                  .opacity = iconOpacity},
                                                 actions));
    };
    IndicatorController &indicators = m_indicators;
    button(instance->visible ? QStringLiteral("eye") : QStringLiteral("eye_off"),
           instance->visible ? texts.hide() : texts.show(),
           [&indicators, instance] { indicators.toggleVisible(instance); });
    button(QStringLiteral("settings"), texts.settings(), [this, instance] { openSettings(instance); });
    button(QStringLiteral("delete"), texts.deleteAction(), [&indicators, instance] { indicators.remove(instance); });
    auto *reveal = new HoverRevealBox(actions, 0, kMainLineResizeMs, row);
    line->addWidget(reveal);
    reveal->onResized = [this, row] {
        row->adjustSize();
        if (QWidget *block = row->parentWidget())
            block->resize(block->sizeHint().boundedTo(QSize(int(m_layout.mainMaxWidth), height())));
        reportHeaders();
    };

    const auto show = [row, reveal, expanded](bool hovered) {
        row->setHighlighted(hovered);
        reveal->reveal(hovered && expanded);
    };
    row->entered = [this, id, show] {
        setHovered(m_hoveredMain, id);
        show(true);
    };
    row->left = [this, id, show] {
        if (m_hoveredMain == id)
            setHovered(m_hoveredMain, std::nullopt);
        show(false);
    };
    const bool hovered = m_hoveredMain == id;
    reveal->reveal(hovered && expanded, false);
    row->highlighted = hovered;
    return row;
}

void IndicatorOverlay::buildPaneHeader(QWidget *parent, const IndicatorPaneHeaderPlace &place)
{
    if (!(place.header.height() > 0) || !(place.area.height() > 0))
        return;
    const LumtraChartLocalizations &texts = m_frame.style->localizations();
    const IndicatorInstancePtr instance = place.instance;
    const QString id = instance->id();
    const double textOpacity = instance->visible ? 1 : kHiddenTextOpacity;
    const double iconOpacity = instance->visible ? 1 : kHiddenIconOpacity;
    IndicatorController &indicators = m_indicators;
    const auto paneButton = [iconOpacity](QWidget *owner, const QString &icon, const QString &tooltip,
                                          std::function<void()> tap, double opacity) {
        return new ChartButtonWidget({.icon = icon,
                                      .size = 22,
                                      .iconSize = 14,
                                      .tooltip = tooltip,
                                      .onTap = std::move(tap),
                                      .actOnPress = true,
                                      .opacity = opacity * iconOpacity},
                                     owner);
    };

    auto *area = new HoverRegion(parent);
    area->setObjectName(QStringLiteral("indicator-pane-") + id);
    area->setGeometry(place.area.toRect());

    // Title on the left: name, values, and settings and delete while hovered.
    auto *title = new HoverRegion(area);
    title->setLook(*m_frame.style, true);
    title->setObjectName(QStringLiteral("indicator-pane-title"));
    auto *titleRow = new QHBoxLayout(title);
    titleRow->setContentsMargins(4, 0, 4, 0);
    titleRow->setSpacing(6);
    titleRow->addWidget(textLabel(texts.indicatorDisplayName(instance->name()), m_frame.style->readable(kTextColor),
                                  textOpacity, 600, title));
    if (QWidget *badges = buildBadges(title, instance, false, std::max(0.0, place.area.width() / 2)))
        titleRow->addWidget(badges);
    auto *titleActions = new QWidget(title);
    titleActions->setMouseTracking(true);
    titleActions->setObjectName(QStringLiteral("indicator-pane-title-actions"));
    auto *titleButtons = new QHBoxLayout(titleActions);
    titleButtons->setContentsMargins(0, 0, 0, 0);
    titleButtons->setSpacing(2);
    titleButtons->addWidget(paneButton(
        titleActions, QStringLiteral("settings"), texts.settings(), [this, instance] { openSettings(instance); }, 1));
    titleButtons->addWidget(paneButton(
        titleActions, QStringLiteral("delete"), texts.deleteAction(),
        [&indicators, instance] { indicators.remove(instance); }, 1));
    auto *titleReveal = new HoverRevealBox(titleActions, kTitleFadeMs, kTitleGrowMs, title);
    titleRow->addWidget(titleReveal);
    titleReveal->onResized = [this, title] {
        title->adjustSize();
        reportHeaders();
    };
    const auto showTitle = [title, titleReveal](bool hovered, bool animate = true) {
        title->setHighlighted(hovered);
        titleReveal->reveal(hovered, animate);
    };
    showTitle(m_hoveredTitle == id, false);
    title->adjustSize();
    title->entered = [this, id, showTitle] {
        setHovered(m_hoveredTitle, id);
        m_chart.setCrosshairBlocked(true);
        showTitle(true);
    };
    title->left = [this, id, showTitle] {
        if (m_hoveredTitle == id)
            setHovered(m_hoveredTitle, std::nullopt);
        m_chart.setCrosshairBlocked(false);
        showTitle(false);
    };
    title->move(4, kPaneTitleTop);

    // Pane actions on the right while the pane is hovered.
    auto *actions = new HoverRegion(area);
    actions->setLook(*m_frame.style, false);
    actions->setObjectName(QStringLiteral("indicator-pane-actions"));
    auto *actionRow = new QHBoxLayout(actions);
    actionRow->setContentsMargins(0, 0, 0, 0);
    actionRow->setSpacing(6);
    const bool canMoveUp = place.position > 0;
    actionRow->addWidget(
        paneButton(actions, QStringLiteral("arrow_up"), texts.moveUp(),
                   canMoveUp ? std::function<void()>([&indicators, instance] { indicators.moveUp(instance); })
                             : std::function<void()>(),
                   canMoveUp ? 1 : kDimOpacity));
    actionRow->addWidget(paneButton(
        actions, QStringLiteral("delete"), texts.deleteAction(),
        [&indicators, instance] { indicators.remove(instance); }, 1));
    actionRow->addWidget(paneButton(
        actions, instance->maximized ? QStringLiteral("restore") : QStringLiteral("maximize"),
        instance->maximized ? texts.restore() : texts.maximize(),
        [&indicators, instance] { indicators.toggleMaximized(instance); }, 1));
    actions->adjustSize();
    actions->move(area->width() - 4 - actions->width(), 2);
    actions->setVisible(m_hoveredPane == id);
    actions->entered = [this] { m_chart.setCrosshairBlocked(true); };
    actions->left = [this] { m_chart.setCrosshairBlocked(false); };

    area->entered = [this, id, actions] {
        setHovered(m_hoveredPane, id);
        actions->show();
    };
    area->left = [this, id, actions] {
        if (m_hoveredPane == id)
            setHovered(m_hoveredPane, std::nullopt);
        actions->hide();
    };
}

void IndicatorOverlay::placeResizeStrips()
{
    // The strips outlive rebuilds: their own drags relayout the chart, and a
    // rebuilt strip would lose the drag.
    const qsizetype count = m_layout.stripTops.size();
    while (m_strips.size() > count) {
        if (QWidget *strip = m_strips.takeLast()) {
            strip->hide();
            strip->deleteLater();
        }
    }
    while (m_strips.size() < count) {
        const int position = int(m_strips.size());
        m_strips.append(new IndicatorResizeStrip([this, position](double dy) { dragStrip(position, dy); }, this));
    }
    for (qsizetype i = 0; i < count; ++i) {
        m_strips.at(i)->setGeometry(QRectF(m_frame.leftInset, m_layout.stripTops.at(i), m_frame.chartWidth,
                                           IndicatorOverlayLayout::kStripHeight)
                                        .toRect());
        m_strips.at(i)->show();
        m_strips.at(i)->raise();
    }
}

QList<QRectF> IndicatorOverlay::headerRects() const
{
    QList<QRectF> rects;
    for (const QPointer<QWidget> &header : m_headers) {
        if (header && header->isVisibleTo(this))
            rects << QRectF(QPointF(header->mapTo(this, QPoint(0, 0))), QSizeF(header->size()));
    }
    return rects;
}

QList<QWidget *> IndicatorOverlay::resizeStrips() const
{
    QList<QWidget *> strips;
    for (const QPointer<QWidget> &strip : m_strips)
        strips.append(strip.data());
    return strips;
}

void IndicatorOverlay::dragStrip(int position, double dy)
{
    if (!m_frame.mapper)
        return;
    const QList<IndicatorInstancePtr> panes = m_indicators.paneIndicators();
    if (position >= panes.size())
        return;
    if (position == 0)
        dragTopPaneStrip(m_indicators, panes.at(0), m_frame.mapper->mainRect().height(), dy);
    else
        dragBetweenPanes(m_indicators, panes.at(position - 1), panes.at(position), dy);
}

QWidget *IndicatorOverlay::buildBadges(QWidget *parent, const IndicatorInstancePtr &instance, bool main,
                                       double maxWidth)
{
    auto *holder = new QWidget(parent);
    holder->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *box = new QHBoxLayout(holder);
    box->setContentsMargins(0, 0, 0, 0);
    m_badges.append({holder, instance, main, maxWidth});
    refreshBadges();
    return holder;
}

void IndicatorOverlay::refreshBadges()
{
    if (!m_frame.style)
        return;
    static const KLineList none;
    const KLineList &candles = m_frame.candles ? m_frame.candles->bars() : none;
    const int index = indicatorActiveIndex(int(candles.size()), m_chart.crosshairIndex());
    for (const BadgeSlot &slot : m_badges) {
        if (!slot.holder)
            continue;
        QList<IndicatorBadgeValue> values;
        if (index >= 0) {
            IndicatorRenderer &renderer = *slot.instance->renderer();
            // The shared list first, so the badges read it in place.
            renderer.updateCandles(m_frame.candles);
            values = slot.main
                         ? renderer.mainBadges(candles, index, slot.instance->visible, m_frame.style->pricePrecision())
                         : renderer.paneBadges(candles, index, slot.instance->visible, m_frame.style->pricePrecision());
            // A main line without values shows its fixed badge text.
            const std::optional<QString> &fixed = slot.instance->badge();
            if (values.isEmpty() && slot.main && fixed && !fixed->trimmed().isEmpty())
                values.append({*fixed, std::nullopt});
        }
        for (IndicatorBadgeValue &value : values) {
            if (value.color)
                value.color = m_frame.style->readable(*value.color);
        }
        const QRgb fallback = m_frame.style->readable(kTextColor);
        const double opacity = slot.instance->visible ? 1 : kHiddenTextOpacity;
        QLayout *box = slot.holder->layout();
        BadgeFlow *flow = flowOf(slot.holder);
        if (flow) {
            const QSize before = flow->size();
            const bool changed = flow->show(values, fallback, opacity, slot.maxWidth);
            // New texts in the same room (a live tick) leave the rows as they stand.
            if ((!changed || flow->size() == before) && slot.holder->isHidden() == values.isEmpty())
                continue;
        } else {
            while (QLayoutItem *item = box->takeAt(0)) {
                delete item->widget();
                delete item;
            }
            flow = new BadgeFlow(values, fallback, opacity, slot.maxWidth, slot.holder);
            box->addWidget(flow);
            // Shown now, not at the next turn of the event loop as a new child
            // would be: hidden, it would not count when the row is sized below.
            flow->QWidget::show();
        }
        slot.holder->setVisible(!values.isEmpty());
        fitAround(slot);
    }
    applyYield();
}

void IndicatorOverlay::yieldTo(QList<QRectF> labels)
{
    if (labels == m_yieldTo)
        return;
    m_yieldTo = std::move(labels);
    applyYield();
}

void IndicatorOverlay::applyYield()
{
    for (const BadgeSlot &slot : std::as_const(m_badges)) {
        BadgeFlow *flow = flowOf(slot.holder);
        // Values moved to a row below make their header taller, which may
        // move the flow within it: once more from where it then stands.
        for (int pass = 0; flow && pass < 2; ++pass) {
            const QPointF origin = flow->mapTo(this, QPoint(0, 0));
            QList<QRectF> covers;
            for (const QRectF &label : std::as_const(m_yieldTo))
                covers << label.translated(-origin);
            if (!flow->yieldTo(covers))
                break;
            fitAround(slot);
        }
    }
}

QList<QRectF> IndicatorOverlay::textRects() const
{
    QList<QRectF> rects;
    for (const QPointer<QWidget> &header : m_headers) {
        if (!header || !header->isVisibleTo(this))
            continue;
        for (const QLabel *label : header->findChildren<QLabel *>())
            if (label->isVisibleTo(this) && !label->text().isEmpty())
                rects << QRectF(QRect(label->mapTo(this, QPoint(0, 0)), label->size()));
    }
    for (const ShownBadge &badge : shownBadges())
        if (!badge.text.isEmpty())
            rects << QRectF(badge.box.translated(badge.painter->mapTo(this, QPoint(0, 0))));
    return rects;
}

QList<IndicatorOverlay::ShownBadge> IndicatorOverlay::shownBadges() const
{
    QList<ShownBadge> shown;
    for (const BadgeSlot &slot : m_badges)
        if (const BadgeFlow *flow = flowOf(slot.holder); flow && flow->isVisibleTo(this))
            shown << flow->shownBadges();
    return shown;
}

void IndicatorOverlay::fitAround(const BadgeSlot &slot)
{
    // The row sizes itself to the badges' current text every time: kept at
    // an earlier size it would cut a longer value or leave a gap after a
    // shorter one. The rows are placed by hand, not by a parent layout.
    slot.holder->adjustSize();
    slot.holder->updateGeometry();
    QWidget *row = slot.holder->parentWidget();
    if (!row || !row->layout())
        return;
    row->layout()->invalidate();
    row->adjustSize();
    QWidget *block = slot.main ? row->parentWidget() : nullptr;
    if (block && block->layout()) {
        block->layout()->invalidate();
        block->resize(block->sizeHint().boundedTo(QSize(int(m_layout.mainMaxWidth), height())));
        block->layout()->activate();
    }
    reportHeaders();
}

void IndicatorOverlay::openSettings(const IndicatorInstancePtr &instance)
{
    if (!m_settingsDialog || !m_frame.style)
        return;
    QPointer<IndicatorOverlay> self(this);
    runDetached(m_settingsDialog->show(
        window(), instance,
        [self] {
            if (self)
                self->m_indicators.notifyListeners();
        },
        *m_frame.style));
}

void IndicatorOverlay::keepTitlesBelowBlock()
{
    const QWidget *block = m_headers.isEmpty() ? nullptr : m_headers.first().data();
    if (!block || block->objectName() != u"indicator-main-block" || !block->isVisibleTo(this))
        return;
    const QRect blockRect(block->mapTo(this, QPoint(0, 0)), block->size());
    for (const QPointer<QWidget> &title : std::as_const(m_headers)) {
        QWidget *area = title ? title->parentWidget() : nullptr;
        if (!area || title == block)
            continue;
        // On a low chart the price pane's lines reach into the pane below:
        // its title steps down past them, as far as its pane allows.
        const QPoint areaAt = area->mapTo(this, QPoint(0, 0));
        int y = kPaneTitleTop;
        if (QRect(areaAt + QPoint(title->x(), kPaneTitleTop), title->size()).intersects(blockRect))
            y = std::clamp(blockRect.bottom() + 2 - areaAt.y(), kPaneTitleTop,
                           std::max(kPaneTitleTop, area->height() - title->height()));
        if (y != title->y())
            title->move(title->x(), y);
    }
}

void IndicatorOverlay::reportHeaders()
{
    keepTitlesBelowBlock();
    QList<QRectF> now = headerRects();
    if (now == m_reportedHeaders)
        return;
    const QList<QRectF> before = std::exchange(m_reportedHeaders, std::move(now));
    if (headersMoved)
        headersMoved(before, m_reportedHeaders);
}

void IndicatorOverlay::setHovered(std::optional<QString> &slot, std::optional<QString> id)
{
    slot = std::move(id);
}
