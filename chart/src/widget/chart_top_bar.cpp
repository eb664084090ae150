#include "chart/src/widget/chart_top_bar.h"

#include "chart/src/kline_style/lumtra_chart_style.h"
#include "chart/src/localization/lumtra_chart_localizations.h"
#include "chart/src/utils/shaped_text.h"
#include "chart/src/utils/text_size_cache.h"
#include "chart/src/widget/chart_button_widget.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPaintEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr QRgb kLabelColor = 0xFF9598A1;

} // namespace

// The title's parts and the OHLC legend's labels and values, painted by one
// widget: a live tick changes four values, which as labels would each be
// measured, laid out and painted on their own. Its groups (a title part, a
// label with its value) show or hide together.
class ChartTopBar::Legend : public QWidget {
public:
    struct Part {
        QString text;
        QRgb color = 0;
        int leftGap = 0;
        int rightGap = 0;
    };

    explicit Legend(QList<QList<Part>> groups, QWidget *parent)
        : QWidget(parent), m_groups(std::move(groups)), m_shown(m_groups.size())
    {
        setObjectName(QStringLiteral("chart-legend"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        QFont small = font();
        small.setPixelSize(11);
        setFont(small);
    }

    const QList<QList<Part>> &groups() const { return m_groups; }

    // A part's new text and colour; false when it showed them already. Only
    // that part is painted again (a live tick changes the close alone), and
    // what follows it when its width changed.
    bool setPart(qsizetype group, qsizetype part, const QString &text, QRgb color)
    {
        Part &shown = m_groups[group][part];
        if (shown.text == text && shown.color == color)
            return false;
        const bool wider = textWidth(shown.text) != textWidth(text);
        const int left = partLeft(group, part);
        const int right = left + std::max(textWidth(shown.text), textWidth(text));
        shown.text = text;
        shown.color = color;
        if (group >= m_shown)
            return true;
        if (wider)
            updateGeometry();
        // Glyphs may reach a little past their advance, over the gaps beside them.
        constexpr int kGlyphReach = 3;
        update(QRect(QPoint(left - kGlyphReach, 0), QPoint(wider ? width() : right + kGlyphReach, height())));
        return true;
    }

    int groupWidth(qsizetype group) const
    {
        int width = 0;
        for (const Part &part : m_groups.at(group))
            width += part.leftGap + textWidth(part.text) + part.rightGap;
        return width;
    }

    // Shows the first `count` groups.
    void showGroups(qsizetype count)
    {
        if (count == m_shown)
            return;
        m_shown = count;
        updateGeometry();
        update();
    }

    // The shown parts' texts with their boxes, left to right.
    QList<std::pair<QString, QRect>> shownParts() const
    {
        QList<std::pair<QString, QRect>> parts;
        const int lineHeight = QFontMetrics(font()).height();
        int x = 0;
        for (qsizetype group = 0; group < m_shown; ++group) {
            for (const Part &part : m_groups.at(group)) {
                x += part.leftGap;
                const int width = textWidth(part.text);
                parts.append({part.text, QRect(x, (height() - lineHeight) / 2, width, lineHeight)});
                x += width + part.rightGap;
            }
        }
        return parts;
    }

    QStringList texts() const
    {
        QStringList texts;
        for (const QList<Part> &group : m_groups)
            for (const Part &part : group)
                texts.append(part.text);
        return texts;
    }

    QSize sizeHint() const override
    {
        int width = 0;
        for (qsizetype group = 0; group < m_shown; ++group)
            width += groupWidth(group);
        return {width, QFontMetrics(font()).height()};
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        QPainter painter(this);
        qsizetype index = 0;
        const QList<std::pair<QString, QRect>> parts = shownParts();
        for (qsizetype group = 0; group < m_shown; ++group) {
            for (const Part &part : m_groups.at(group)) {
                const QRect &box = parts.at(index++).second;
                if (!event->rect().intersects(box))
                    continue;
                painter.setPen(QColor::fromRgba(part.color));
                ShapedTextCache::shared().drawLeftCentred(painter, box, font(), part.text);
            }
        }
    }

private:
    // Where a part's text starts.
    int partLeft(qsizetype group, qsizetype part) const
    {
        int x = 0;
        for (qsizetype before = 0; before < group; ++before)
            x += groupWidth(before);
        for (qsizetype before = 0; before < part; ++before) {
            const Part &shown = m_groups.at(group).at(before);
            x += shown.leftGap + textWidth(shown.text) + shown.rightGap;
        }
        return x + m_groups.at(group).at(part).leftGap;
    }

    // As wide as a label showing it; a tick's values come back as the price
    // moves to and fro, so each is measured once.
    int textWidth(const QString &text) const { return labelTextSize(font(), text).width(); }

    QList<QList<Part>> m_groups;
    qsizetype m_shown = 0;
};

ChartTopBar::ChartTopBar(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("chart-top-bar"));
    // The crosshair follows the pointer over the bar's empty parts too: moves
    // without buttons pass on only through widgets that track the mouse.
    setMouseTracking(true);
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 4, 0, 4);
    m_column->setSpacing(6);
    m_column->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    m_row = new QWidget(this);
    m_row->setMouseTracking(true);
    auto *row = new QHBoxLayout(m_row);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    m_left = new QWidget(m_row);
    m_left->setMouseTracking(true);
    // The left group takes what the right one leaves and is cut off beyond it.
    m_left->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_leftRow = new QHBoxLayout(m_left);
    m_leftRow->setContentsMargins(0, 0, 0, 0);
    m_leftRow->setSpacing(0);
    m_leftRow->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_left->installEventFilter(this);
    row->addWidget(m_left, 1, Qt::AlignTop);
    m_rightRow = new QHBoxLayout;
    m_rightRow->setContentsMargins(8, 0, 0, 0);
    row->addLayout(m_rightRow);
    m_column->addWidget(m_row);
}

void ChartTopBar::setConfig(const LumtraChartStyle &style, Config config, double bandWidth)
{
    m_style = &style;
    m_config = std::move(config);
    const ChartTopBarContent &content = m_config.content;
    const LumtraChartLocalizations &texts = style.localizations();

    // The row is made anew only when what it shows changed (a live chart
    // hands in a new configuration on every tick); the old one may be
    // running a button's handler, so it goes at the next event turn.
    const QString key = rowKey(style);
    if (key == m_rowKey && m_rowStyle == &style) {
        placeTopRight(bandWidth);
        syncPanel(style);
        return;
    }
    m_rowKey = key;
    m_rowStyle = &style;
    while (QLayoutItem *item = m_leftRow->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    m_legend = nullptr;
    m_ohlcGroup = -1;
    m_groups.clear();
    m_depth = m_trade = nullptr;
    if (content.showDepthButton) {
        m_depth = new ChartButtonWidget({.icon = QStringLiteral("assets/svg/depth.svg"),
                                         .size = 20,
                                         .iconSize = 14,
                                         .tooltip = texts.depthTooltip(),
                                         .onTap =
                                             [this] {
                                                 if (m_config.onDepthTap)
                                                     m_config.onDepthTap();
                                             }},
                                        m_left);
        m_depth->setObjectName(QStringLiteral("chart-depth-button"));
        m_leftRow->addWidget(m_depth);
        m_leftRow->addSpacing(6);
        m_groups.append({.widgets = {m_depth}, .gaps = 6});
    }
    if (content.showTradeButton) {
        m_trade = new ChartButtonWidget({.icon = QStringLiteral("assets/svg/order.svg"),
                                         .size = 20,
                                         .iconSize = 14,
                                         .tooltip = texts.quickTradeTooltip(),
                                         .onTap = m_config.onTradeTap ? std::function<void()>([this] {
                                             if (m_config.onTradeTap)
                                                 m_config.onTradeTap();
                                         })
                                                                      : std::function<void()>()},
                                        m_left);
        m_trade->setObjectName(QStringLiteral("chart-trade-button"));
        m_leftRow->addWidget(m_trade);
        m_groups.append({.widgets = {m_trade}});
    }
    QList<QList<Legend::Part>> legend;
    if (content.showSymbolTitle && !content.symbolName.isEmpty()) {
        QStringList parts{content.symbolName};
        if (m_config.isFutures)
            parts.append(texts.perpetual());
        if (!m_config.intervalLabel.trimmed().isEmpty())
            parts.append(m_config.intervalLabel.trimmed());
        for (qsizetype i = 0; i < parts.size(); ++i)
            legend.append({{parts.at(i), style.readable(0xFFFFFFFF), 6, i + 1 == parts.size() ? 8 : 0}});
    }
    if (content.showOhlc) {
        const QStringList keys{QStringLiteral("open"), QStringLiteral("high"), QStringLiteral("low"),
                               QStringLiteral("close")};
        m_ohlcGroup = legend.size();
        for (qsizetype i = 0; i < keys.size(); ++i) {
            // " O " before the first value, "H " and so on after a 6 px gap.
            const QString label = (i == 0 ? QStringLiteral(" ") : QString()) + style.translatedLabel(keys.at(i)) + u' ';
            legend.append({{label, style.readable(kLabelColor), i == 0 ? 0 : 6, 0},
                           {QString(), style.readable(style.upColor()), 0, i + 1 == keys.size() ? 8 : 0}});
        }
    }
    if (!legend.isEmpty()) {
        m_legend = new Legend(std::move(legend), m_left);
        m_leftRow->addWidget(m_legend, 0, Qt::AlignVCenter);
    }
    m_leftRow->addStretch(1);
    fitLeftRow();

    placeTopRight(bandWidth);
    syncPanel(style);
}

QString ChartTopBar::rowKey(const LumtraChartStyle &style) const
{
    const ChartTopBarContent &c = m_config.content;
    return QStringList{QString::number(c.showDepthButton),
                       QString::number(c.showTradeButton),
                       QString::number(c.showSymbolTitle),
                       QString::number(c.showOhlc),
                       c.symbolName,
                       QString::number(m_config.isFutures),
                       m_config.intervalLabel,
                       QString::number(bool(m_config.onTradeTap)),
                       style.localizations().perpetual()}
        .join(QChar(0x1F));
}

void ChartTopBar::placeTopRight(double bandWidth)
{
    // The caller's element at the right end, at most 280 px or half the band.
    if (m_shownTopRight && m_shownTopRight != m_config.topRightOverlay) {
        m_rightRow->removeWidget(m_shownTopRight);
        m_shownTopRight->hide();
    }
    m_shownTopRight = m_config.topRightOverlay;
    if (m_shownTopRight) {
        m_shownTopRight->setParent(m_row);
        m_shownTopRight->setMaximumWidth(int(ChartTopBarContent::topRightLimit(bandWidth)));
        m_rightRow->addWidget(m_shownTopRight, 0, Qt::AlignTop);
        m_shownTopRight->show();
    }
    m_rightRow->setContentsMargins(m_shownTopRight ? 8 : 0, 0, 0, 0);
}

void ChartTopBar::syncPanel(const LumtraChartStyle &style)
{
    // The quick-trade panel keeps its state (field text, focus) while open.
    if (m_config.content.panelShown) {
        if (m_panel) {
            m_panel->setConfig(style, m_config.panel);
        } else {
            m_panel = new QuickTradePanel(style, m_config.panel, this);
            m_column->addWidget(m_panel, 0, Qt::AlignLeft);
        }
        m_panel->show();
    } else if (m_panel) {
        m_panel->hide();
        m_panel->deleteLater();
        m_panel = nullptr;
    }
}

void ChartTopBar::setValues(const ChartTopBarValues &values)
{
    if (!m_legend || m_ohlcGroup < 0)
        return;
    const QString shown[] = {values.open, values.high, values.low, values.closeWithChange()};
    const QRgb color = m_style ? m_style->readable(values.valueColor) : values.valueColor;
    bool changed = false;
    for (int i = 0; i < 4; ++i)
        changed = m_legend->setPart(m_ohlcGroup + i, 1, shown[i], color) || changed;
    if (changed)
        fitLeftRow();
}

void ChartTopBar::setLiveValues(std::optional<double> buyPrice, std::optional<double> sellPrice,
                                const ChartTopBarValues &values)
{
    m_config.panel.buyPrice = buyPrice;
    m_config.panel.sellPrice = sellPrice;
    if (m_panel)
        m_panel->setPrices(buyPrice, sellPrice);
    setValues(values);
}

bool ChartTopBar::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_left && event->type() == QEvent::Resize)
        fitLeftRow();
    return QWidget::eventFilter(watched, event);
}

void ChartTopBar::fitLeftRow()
{
    // Squeezed by the layout, a label would show the middle of a price cut
    // off ("35,00" for 35,005.00); a group that does not fit whole hides, and
    // every group after it.
    const int room = m_left->width();
    int used = 0;
    bool fits = true;
    for (const Group &group : m_groups) {
        int width = group.gaps;
        for (QWidget *widget : group.widgets)
            width += widget->sizeHint().expandedTo(widget->minimumSize()).width();
        fits = fits && used + width <= room;
        if (fits)
            used += width;
        for (QWidget *widget : group.widgets)
            widget->setVisible(fits);
    }
    if (!m_legend)
        return;
    qsizetype shown = 0;
    for (qsizetype group = 0; group < m_legend->groups().size(); ++group) {
        fits = fits && used + m_legend->groupWidth(group) <= room;
        if (!fits)
            break;
        used += m_legend->groupWidth(group);
        ++shown;
    }
    m_legend->showGroups(shown);
    m_legend->setVisible(shown > 0);
}

QStringList ChartTopBar::texts() const
{
    return m_legend ? m_legend->texts() : QStringList();
}

QList<std::pair<QString, QRectF>> ChartTopBar::shownTexts() const
{
    QList<std::pair<QString, QRectF>> shown;
    if (m_legend && m_legend->isVisibleTo(this))
        for (const auto &[text, box] : m_legend->shownParts())
            shown.append({text, QRectF(box.translated(m_legend->mapTo(this, QPoint(0, 0))))});
    return shown;
}

QRectF ChartTopBar::legendRect() const
{
    QRect legend;
    for (QWidget *child : m_left->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
        if (child->isVisible())
            legend |= QRect(child->mapTo(this, QPoint(0, 0)), child->size());
    return QRectF(legend);
}

QList<QRectF> ChartTopBar::shownRects() const
{
    QList<QRectF> rects;
    if (const QRectF legend = legendRect(); !legend.isEmpty())
        rects << legend;
    for (QWidget *shown : {static_cast<QWidget *>(m_shownTopRight.data()), static_cast<QWidget *>(m_panel.data())})
        if (shown && shown->isVisible())
            rects << QRectF(QRect(shown->mapTo(this, QPoint(0, 0)), shown->size()));
    return rects;
}
