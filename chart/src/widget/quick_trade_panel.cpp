#include "chart/src/widget/quick_trade_panel.h"

#include "chart/src/kline_style/lumtra_chart_style.h"
#include "chart/src/localization/lumtra_chart_localizations.h"
#include "chart/src/utils/banded_paint.h"
#include "chart/src/utils/shaped_text.h"
#include "chart/src/widget/chart_button_widget.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <cmath>
#include <optional>
#include <utility>

namespace {

constexpr double kNotchWidth = 49.5;
constexpr double kNotchHeight = 22;
constexpr double kCorner = 4;
constexpr int kFieldWidth = 100;
constexpr QRgb kRuleColor = 0xFF2A2E39;

// A surface with its outer corners rounded and the field's notch cut from
// the inner top corner.
QPainterPath surfacePath(QSizeF size, bool notchOnLeft)
{
    const double w = size.width();
    const double h = size.height();
    const double n = std::clamp(kNotchWidth, 0.0, w);
    const double t = std::clamp(kNotchHeight, 0.0, h);
    const double r = std::clamp(kCorner, 0.0, h / 2);
    QPainterPath path;
    if (!notchOnLeft) {
        path.moveTo(0, r);
        path.quadTo(0, 0, r, 0);
        path.lineTo(w - n, 0);
        path.lineTo(w - n, t);
        path.lineTo(w, t);
        path.lineTo(w, h);
        path.lineTo(r, h);
        path.quadTo(0, h, 0, h - r);
    } else {
        path.moveTo(0, t);
        path.lineTo(n, t);
        path.lineTo(n, 0);
        path.lineTo(w - r, 0);
        path.quadTo(w, 0, w, r);
        path.lineTo(w, h - r);
        path.quadTo(w, h, w - r, h);
        path.lineTo(0, h);
    }
    path.closeSubpath();
    return path;
}

// One press surface: its label, its price and the press handling.
class QuickTradeSide : public QWidget {
public:
    QuickTradeSide(bool sell, QWidget *parent) : QWidget(parent), m_sell(sell)
    {
        setObjectName(sell ? QStringLiteral("quick-trade-sell") : QStringLiteral("quick-trade-buy"));
        setCursor(Qt::PointingHandCursor);
    }

    std::function<void()> onTap;
    bool pressed() const { return m_pressed; }

    // Each setter repaints only when what it shows changes: a live tick
    // changes the price, so only the box its old and new digits reach is painted.
    void setLabel(const QString &label)
    {
        if (std::exchange(m_label, label) != label)
            update();
    }
    void setPrice(const QuickTradePriceParts &price)
    {
        if (m_price.prefix == price.prefix && m_price.lastDigits == price.lastDigits)
            return;
        const QRect was = priceRow(m_price).ink;
        m_price = price;
        update(was | priceRow(m_price).ink);
    }
    void setTradable(bool tradable)
    {
        if (std::exchange(m_tradable, tradable) == tradable)
            return;
        setCursor(tradable ? Qt::PointingHandCursor : Qt::ForbiddenCursor);
        update();
    }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QLinearGradient gradient(0, 0, 0, height());
        if (m_sell) {
            gradient.setColorAt(0, m_pressed ? QColor(0x9C, 0x1F, 0x2A) : QColor(0xD9, 0x3A, 0x46));
            gradient.setColorAt(1, m_pressed ? QColor(0x6E, 0x12, 0x1B) : QColor(0xA8, 0x22, 0x2E));
        } else {
            gradient.setColorAt(0, m_pressed ? QColor(0x1D, 0x4E, 0xA8) : QColor(0x2F, 0x6F, 0xE0));
            gradient.setColorAt(1, m_pressed ? QColor(0x12, 0x35, 0x78) : QColor(0x1F, 0x4F, 0xAE));
        }
        // A new price repaints its own rows inside the surface, clear of the
        // rounded corners and the notch: every pixel there lies wholly inside
        // the outline, so plain rectangles give the antialiased fill's pixels
        // without building and filling the outline.
        const QRegion &painted = event->region();
        if (BandedPaint::onWholePixels(p) && (painted - whollyInside()).isEmpty()) {
            for (const QRect &part : painted) {
                p.fillRect(part, gradient);
                if (!m_tradable)
                    p.fillRect(part, QColor(0, 0, 0, 110));
            }
        } else {
            p.fillPath(surface(), gradient);
            if (!m_tradable)
                p.fillPath(surface(), QColor(0, 0, 0, 110));
        }

        // The label over the part beside the notch, with a thin rule below.
        const double labelWidth = width() - kNotchWidth;
        const QRectF labelRect(m_sell ? kNotchWidth : 0, 0, labelWidth, kNotchHeight);
        QFont font = p.font();
        font.setPixelSize(11);
        // A new price repaints only the rows below the label.
        if (event->rect().top() < kNotchHeight) {
            p.setFont(font);
            p.setPen(Qt::white);
            p.drawText(labelRect, Qt::AlignCenter, m_label);
            p.setPen(QPen(QColor(255, 255, 255, 40), 0.8));
            p.drawLine(QPointF(labelRect.left() + 6, kNotchHeight - 0.5),
                       QPointF(labelRect.right() - 6, kNotchHeight - 0.5));
        }

        const PriceRow row = priceRow(m_price);
        ShapedTextCache &texts = ShapedTextCache::shared();
        p.save();
        p.translate(row.left, row.baseline);
        p.scale(row.scale, row.scale);
        p.setPen(Qt::white);
        texts.draw(p, QPointF(0, 0), row.small, row.prefix);
        p.setPen(QColor(255, 255, 255, 225));
        texts.draw(p, QPointF(row.smallWidth + 4, 0), row.large, row.last);
        p.restore();
    }
    void mousePressEvent(QMouseEvent *event) override
    {
        if (event->button() != Qt::LeftButton || !contains(event->position()))
            return event->ignore();
        setPressed(true);
    }
    void mouseMoveEvent(QMouseEvent *event) override
    {
        // Dragging off the surface cancels the press.
        if (m_pressed && !contains(event->position()))
            setPressed(false);
    }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        const bool wasPressed = m_pressed;
        setPressed(false);
        if (wasPressed && contains(event->position()) && m_tradable && onTap)
            onTap();
    }

private:
    // The price: the last two digits large, the rest small, one baseline.
    struct PriceRow {
        QFont small;
        QFont large;
        QString prefix;
        QString last;
        double smallWidth = 0;
        double scale = 1;
        double left = 0;
        double baseline = 0;
        // The pixels its glyphs can reach: a margin round its advance, from
        // below the label down to its descent (which ends 5 pixels above the
        // foot).
        QRect ink;
    };
    PriceRow priceRow(const QuickTradePriceParts &price)
    {
        PriceRow row;
        row.small = font();
        row.small.setPixelSize(13);
        row.large = font();
        row.large.setPixelSize(22);
        row.large.setWeight(QFont::Light);
        row.prefix = price.prefix;
        row.last = price.lastDigits.isEmpty() ? price.prefix : price.lastDigits;
        // The same font at every paint (a live tick's prices): its descent is read once.
        if (m_largeFont != std::optional(row.large)) {
            m_largeFont = row.large;
            m_largeDescent = QFontMetricsF(row.large).descent();
        }
        // From the runs the prices are drawn from: laid out once each.
        ShapedTextCache &texts = ShapedTextCache::shared();
        row.smallWidth = texts.advance(row.small, row.prefix);
        const double largeWidth = texts.advance(row.large, row.last);
        const double room = width() - 8;
        const double total = row.smallWidth + 4 + largeWidth;
        // The row shrinks to fit its half, never grows.
        row.scale = total > room ? room / total : 1.0;
        row.baseline = height() - 5 - m_largeDescent * row.scale;
        row.left = (width() - total * row.scale) / 2;
        constexpr int kInkMargin = 2;
        const int top = int(kNotchHeight);
        row.ink = QRect(QPoint(int(std::floor(row.left)) - kInkMargin, top),
                        QPoint(int(std::ceil(row.left + total * row.scale)) + kInkMargin, height() - 6));
        return row;
    }
    // Where every pixel lies wholly inside the surface's outline: below the
    // notch, away from the rounded corners.
    const QRegion &whollyInside() const
    {
        surface();
        return m_inside;
    }
    // The surface's outline at the current size, made once per size.
    const QPainterPath &surface() const
    {
        if (m_surfaceSize != size()) {
            m_surface = surfacePath(size(), m_sell);
            const int top = int(std::ceil(kNotchHeight));
            const int corner = int(std::ceil(kCorner));
            m_inside = QRegion(0, top, width(), height() - top) - QRegion(0, height() - corner, corner, corner)
                       - QRegion(width() - corner, height() - corner, corner, corner);
            m_surfaceSize = size();
        }
        return m_surface;
    }
    bool contains(QPointF at) const { return surface().contains(at); }
    void setPressed(bool pressed)
    {
        m_pressed = pressed;
        update();
    }

    bool m_sell;
    bool m_pressed = false;
    bool m_tradable = true;
    QString m_label;
    QuickTradePriceParts m_price;
    mutable QPainterPath m_surface;
    mutable QRegion m_inside;
    mutable QSize m_surfaceSize{-1, -1};
    std::optional<QFont> m_largeFont;
    double m_largeDescent = 0;
};

QuickTradeSide *side(QWidget *widget)
{
    return static_cast<QuickTradeSide *>(widget);
}

} // namespace

QuickTradePanel::QuickTradePanel(const LumtraChartStyle &style, Config config, QWidget *parent)
    : QWidget(parent), m_style(&style), m_config(std::move(config)), m_amount(m_config.amount)
{
    setObjectName(QStringLiteral("quick-trade-panel"));
    setFixedSize(kWidth, kHeight);
    const double sideWidth = (kWidth - 1) / 2.0;
    m_buy = new QuickTradeSide(false, this);
    m_buy->setGeometry(QRectF(0, 0, sideWidth, kHeight).toRect());
    m_sell = new QuickTradeSide(true, this);
    m_sell->setGeometry(QRectF(sideWidth + 1, 0, kWidth - sideWidth - 1, kHeight).toRect());

    auto *box = new QWidget(this);
    box->setObjectName(QStringLiteral("quick-trade-amount-box"));
    box->setGeometry((kWidth - kFieldWidth) / 2, 0, kFieldWidth, int(kNotchHeight));
    box->setAutoFillBackground(true);
    QPalette palette = box->palette();
    palette.setColor(QPalette::Window, Qt::white);
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::Text, Qt::black);
    palette.setColor(QPalette::WindowText, Qt::black);
    palette.setColor(QPalette::PlaceholderText, QColor(0, 0, 0, 90));
    box->setPalette(palette);
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(3, 0, 1, 0);
    row->setSpacing(2);
    m_field = new QLineEdit(box);
    m_field->setObjectName(QStringLiteral("quick-trade-amount"));
    m_field->setFrame(false);
    m_field->setPlaceholderText(QStringLiteral("0.0"));
    m_field->setPalette(palette);
    QFont font = m_field->font();
    font.setPixelSize(12);
    m_field->setFont(font);
    m_field->setTextMargins(0, 0, 0, 0);
    row->addWidget(m_field, 1);
    auto *suffix = new QLabel(box);
    suffix->setObjectName(QStringLiteral("quick-trade-suffix"));
    font.setPixelSize(11);
    suffix->setFont(font);
    suffix->setPalette(palette);
    row->addWidget(suffix);
    m_suffix = suffix;
    auto *steps = new QVBoxLayout;
    steps->setContentsMargins(0, 0, 0, 0);
    steps->setSpacing(0);
    const auto step = [&](const QString &icon, const QString &name, std::function<void()> tap) {
        auto *button = new ChartButtonWidget({.icon = icon,
                                              .size = 11,
                                              .iconSize = 10,
                                              .onTap = std::move(tap),
                                              .color = QColor(0x50, 0x50, 0x50),
                                              .hoverColor = Qt::black},
                                             box);
        button->setObjectName(name);
        steps->addWidget(button);
    };
    step(QStringLiteral("step_up"), QStringLiteral("quick-trade-step-up"), [this] {
        m_amount.stepUp();
        showAmountText();
    });
    step(QStringLiteral("step_down"), QStringLiteral("quick-trade-step-down"), [this] {
        m_amount.stepDown();
        showAmountText();
    });
    row->addLayout(steps);

    m_amount.onAmountChanged = [this](double amount) {
        if (m_config.onAmountChanged)
            m_config.onAmountChanged(amount);
    };
    connect(m_field, &QLineEdit::textEdited, this, [this](const QString &text) {
        m_amount.edit(text);
        refreshSurfaces();
    });
    connect(m_field, &QLineEdit::editingFinished, this, [this] {
        if (!m_field->hasFocus()) {
            m_amount.focusLost();
            showAmountText();
        }
    });
    setConfig(style, m_config);
    showAmountText();
}

QuickTradePanel::~QuickTradePanel()
{
    // The field may report a focus loss while it goes; nothing listens then.
    m_field->disconnect(this);
}

void QuickTradePanel::setConfig(const LumtraChartStyle &style, Config config)
{
    const double previous = m_config.amount;
    m_style = &style;
    m_config = std::move(config);
    if (m_config.amount != previous) {
        m_amount.setConfiguredAmount(m_config.amount, m_field->hasFocus());
        showAmountText();
    }
    static_cast<QLabel *>(m_suffix)->setText(m_config.symbolSuffix.trimmed().toUpper());
    const LumtraChartLocalizations &texts = style.localizations();
    side(m_buy)->setLabel(texts.buy());
    side(m_sell)->setLabel(texts.sell());
    side(m_buy)->setPrice(buyParts());
    side(m_sell)->setPrice(sellParts());
    side(m_buy)->onTap = [this] {
        if (m_config.onBuyTap)
            m_config.onBuyTap();
    };
    side(m_sell)->onTap = [this] {
        if (m_config.onSellTap)
            m_config.onSellTap();
    };
    refreshSurfaces();
}

void QuickTradePanel::setPrices(std::optional<double> buyPrice, std::optional<double> sellPrice)
{
    m_config.buyPrice = buyPrice;
    m_config.sellPrice = sellPrice;
    side(m_buy)->setPrice(buyParts());
    side(m_sell)->setPrice(sellParts());
    // The note may follow the price (a minimum order value).
    refreshSurfaces();
}

QuickTradePriceParts QuickTradePanel::buyParts() const
{
    return QuickTradePriceParts::split(formatPrice(m_config.buyPrice));
}

QuickTradePriceParts QuickTradePanel::sellParts() const
{
    return QuickTradePriceParts::split(formatPrice(m_config.sellPrice));
}

QString QuickTradePanel::formatPrice(std::optional<double> price) const
{
    return price ? m_style->formatPrice(*price) : QStringLiteral("--");
}

void QuickTradePanel::showAmountText()
{
    if (m_field->text() != m_amount.text()) {
        m_field->setText(m_amount.text());
        m_field->setCursorPosition(int(m_amount.text().size()));
    }
    refreshSurfaces();
}

void QuickTradePanel::refreshSurfaces()
{
    const QString note = m_amount.canTrade() && m_config.amountNote ? m_config.amountNote(m_amount.amount())
                                                                    : QString();
    // Set only when it differs: a tick keeps the note, and each setting is an event.
    for (QWidget *widget : {static_cast<QWidget *>(m_field), m_buy, m_sell}) {
        if (widget->toolTip() != note)
            widget->setToolTip(note);
    }
    side(m_buy)->setTradable(m_amount.canTrade());
    side(m_sell)->setTradable(m_amount.canTrade());
}

void QuickTradePanel::paintEvent(QPaintEvent *event)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The divider between the surfaces, then the border over everything;
    // each only where the paint reaches it (a new price repaints its rows
    // inside a surface, clear of both).
    const QRegion &painted = event->region();
    const double sideWidth = (kWidth - 1) / 2.0;
    const QRectF divider(sideWidth, 0, 1, kHeight);
    if (painted.intersects(divider.toAlignedRect()))
        p.fillRect(divider, QColor::fromRgba(kRuleColor));
    // The thin border lies on the outermost pixel (a margin of one more
    // kept), curving inwards within each corner's square of the radius and
    // its pen's reach (the pad's size is fixed).
    static const QRegion border = [] {
        const int corner = int(std::ceil(kCorner + 0.8));
        const QRect box(0, 0, kWidth, kHeight);
        return QRegion(box) - QRegion(box.adjusted(2, 2, -2, -2)) + QRegion(0, 0, corner, corner)
               + QRegion(kWidth - corner, 0, corner, corner) + QRegion(0, kHeight - corner, corner, corner)
               + QRegion(kWidth - corner, kHeight - corner, corner, corner);
    }();
    if (!painted.intersects(border))
        return;
    p.setPen(QPen(QColor::fromRgba(kRuleColor), 0.8));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.4, 0.4, -0.4, -0.4), kCorner, kCorner);
}
