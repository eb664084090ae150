#include "chart/src/widget/controls/chart_color_picker_dropdown.h"

#include "chart/src/indicator_settings/chart_color_palette.h"
#include "chart/src/kline_style/lumtra_chart_style.h"
#include "chart/src/localization/lumtra_chart_localizations.h"
#include "chart/src/widget/chart_button_widget.h"
#include "chart/src/widget/drawing_toolbar_dropdown.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QSlider>
#include <QToolTip>
#include <QVBoxLayout>

namespace {

constexpr int kSwatch = 16;
constexpr int kSwatchGap = 4;
const QColor kSwatchEdge(0xB2, 0xB2, 0xB2, 153); // 60 %

// A colour square, drawn over a checkerboard so that transparency shows.
void paintSwatch(QPainter &painter, const QRectF &box, QRgb color, double radius, const QColor &edge)
{
    QPainterPath shape;
    shape.addRoundedRect(box, radius, radius);
    painter.save();
    painter.setClipPath(shape);
    if (qAlpha(color) < 255) {
        painter.fillRect(box, Qt::white);
        const double cell = 4;
        for (double y = box.top(); y < box.bottom(); y += cell)
            for (double x = box.left(); x < box.right(); x += cell)
                if (int((x - box.left()) / cell + (y - box.top()) / cell) % 2)
                    painter.fillRect(QRectF(x, y, cell, cell), QColor(0xCC, 0xCC, 0xCC));
    }
    painter.fillRect(box, QColor::fromRgba(color));
    painter.restore();
    if (edge.isValid()) {
        painter.setPen(QPen(edge, 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    }
}

class SwatchWidget : public QWidget {
public:
    SwatchWidget(QRgb color, int size, QColor edge, QWidget *parent)
        : QWidget(parent), m_color(color), m_edge(std::move(edge))
    {
        setFixedSize(size, size);
    }
    void setColor(QRgb color) { m_color = color, update(); }
    QRgb color() const { return m_color; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        paintSwatch(painter, QRectF(rect()), m_color, 4, m_edge);
    }

private:
    QRgb m_color;
    QColor m_edge;
};

// The 120 palette colours, twelve to a row; the draft's colour carries a tick.
class PaletteGrid : public QWidget {
public:
    PaletteGrid(const LumtraChartLocalizations &texts, std::function<void(int)> onChosen, QWidget *parent)
        : QWidget(parent), m_texts(texts), m_onChosen(std::move(onChosen))
    {
        const int rows = int(ChartColorPalette::colors().size()) / ChartColorPalette::kSteps;
        setFixedSize(columnsWidth(), rows * (kSwatch + kSwatchGap) - kSwatchGap);
        setCursor(Qt::PointingHandCursor);
    }
    static int columnsWidth() { return ChartColorPalette::kSteps * (kSwatch + kSwatchGap) - kSwatchGap; }
    void setSelected(QRgb color) { m_selected = color, update(); }
    QRect swatchRect(int index) const
    {
        return {(index % ChartColorPalette::kSteps) * (kSwatch + kSwatchGap),
                (index / ChartColorPalette::kSteps) * (kSwatch + kSwatchGap), kSwatch, kSwatch};
    }

protected:
    int indexAt(QPoint point) const
    {
        for (int i = 0; i < ChartColorPalette::colors().size(); ++i)
            if (swatchRect(i).contains(point))
                return i;
        return -1;
    }
    bool event(QEvent *event) override
    {
        if (event->type() == QEvent::ToolTip) {
            auto *help = static_cast<QHelpEvent *>(event);
            const int index = indexAt(help->pos());
            if (index >= 0)
                QToolTip::showText(help->globalPos(), ChartColorPalette::nameAt(index, m_texts), this);
            else
                QToolTip::hideText();
            return true;
        }
        return QWidget::event(event);
    }
    void mousePressEvent(QMouseEvent *event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        const int index = indexAt(event->position().toPoint());
        if (index >= 0)
            m_onChosen(index);
    }
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const auto &colors = ChartColorPalette::colors();
        for (int i = 0; i < colors.size(); ++i) {
            const QRectF box = swatchRect(i);
            paintSwatch(painter, box, colors.at(i), 2, QColor());
            if (qRgb(qRed(m_selected), qGreen(m_selected), qBlue(m_selected)) != colors.at(i))
                continue;
            QPainterPath tick;
            tick.moveTo(box.left() + 4, box.top() + 8.5);
            tick.lineTo(box.left() + 7, box.top() + 11.5);
            tick.lineTo(box.left() + 12, box.top() + 5);
            painter.setPen(QPen(qGray(colors.at(i)) > 150 ? Qt::black : Qt::white, 1.8, Qt::SolidLine, Qt::RoundCap,
                                Qt::RoundJoin));
            painter.drawPath(tick);
        }
    }

private:
    const LumtraChartLocalizations &m_texts;
    std::function<void(int)> m_onChosen;
    QRgb m_selected = 0;
};

// The opacity track fades the colour in from the left; the thumb wears the chart's highlight.
QString opacitySliderSheet(QRgb color, QColor highlight)
{
    return QStringLiteral("QSlider { background: transparent; }"
                          "QSlider::groove:horizontal { height: 12px; border-radius: 6px;"
                          " background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 #00%1, stop:1 #FF%1);"
                          " border: 1px solid #4B4C4E; }"
                          "QSlider::handle:horizontal { width: 20px; height: 20px; margin: -5px 0;"
                          " border-radius: 10px; background: white; border: 2px solid %2; }")
        .arg(QColor::fromRgba(color).name().mid(1), highlight.name());
}

} // namespace

// Panel

QSize ChartColorPickerPanel::largestSize(QSize window)
{
    return {std::clamp(window.width() - 24, 240, kMaxWidth), std::clamp(int(window.height() * 0.72), 300, kMaxHeight)};
}

ChartColorPickerPanel::ChartColorPickerPanel(QRgb initial, const LumtraChartStyle &style, QSize window,
                                             std::function<void()> onCancel, std::function<void(QRgb)> onConfirm,
                                             QWidget *parent)
    : QWidget(parent), m_draft(initial)
{
    const auto &texts = style.localizations();
    const QSize largest = largestSize(window);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(8, 8, 8, 8);
    column->setSpacing(8);

    auto *header = new QHBoxLayout;
    header->setSpacing(8);
    m_swatch = new SwatchWidget(initial, 18, QColor(0x4B, 0x4C, 0x4E), this);
    header->addWidget(m_swatch);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(0);
    auto *title = new QLabel(texts.selectColor(), this);
    title->setStyleSheet(QStringLiteral("background: transparent; color: white; font-size: 12px; font-weight: 600"));
    m_code = new QLabel(this);
    m_code->setStyleSheet(QStringLiteral("background: transparent; color: rgba(178, 178, 178, 90%); font-size: 11px"));
    titles->addWidget(title);
    titles->addWidget(m_code);
    header->addLayout(titles);
    header->addStretch();
    column->addLayout(header);

    auto *picker = new QWidget;
    auto *pickerColumn = new QVBoxLayout(picker);
    pickerColumn->setContentsMargins(4, 8, 4, 8);
    pickerColumn->setSpacing(8);
    auto *paletteLabel = new QLabel(texts.selectColor(), picker);
    paletteLabel->setStyleSheet(QStringLiteral("background: transparent; color: #B2B2B2; font-size: 11px"));
    pickerColumn->addWidget(paletteLabel);
    auto *grid = new PaletteGrid(
        texts, [this](int index) { chooseSwatch(index); }, picker);
    m_palette = grid;
    pickerColumn->addWidget(grid, 0, Qt::AlignHCenter);
    m_highlight = QColor::fromRgba(style.baseColor());
    m_opacity = new QSlider(Qt::Horizontal, picker);
    m_opacity->setRange(0, 100);
    connect(m_opacity, &QSlider::valueChanged, this, [this](int percent) { setOpacityPercent(percent); });
    pickerColumn->addWidget(m_opacity);
    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(true);
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    scroll->setWidget(picker);
    column->addWidget(scroll, 1);

    auto *footer = new QHBoxLayout;
    footer->addStretch();
    auto *close = ChartButtonWidget::secondary(texts.closeAction(), std::move(onCancel), QSize(82, 30), 6, this);
    close->setObjectName(QStringLiteral("colorPickerClose"));
    auto *confirm = ChartButtonWidget::primary(
        texts.confirm(), [this, onConfirm = std::move(onConfirm)] { onConfirm(m_draft); }, QSize(82, 30), 6, this);
    confirm->setObjectName(QStringLiteral("colorPickerConfirm"));
    footer->addWidget(close);
    footer->addSpacing(8);
    footer->addWidget(confirm);
    column->addLayout(footer);

    setDraft(initial);
    const int contentWidth = PaletteGrid::columnsWidth() + 2 * 8 + 2 * 4 + 12;
    const int width = std::min(largest.width(), std::max(contentWidth, 240));
    const int height = std::min(largest.height(), sizeHint().height());
    resize(width, height);
}

void ChartColorPickerPanel::chooseSwatch(int index)
{
    const QRgb chosen = ChartColorPalette::colors().value(index);
    setDraft(qRgba(qRed(chosen), qGreen(chosen), qBlue(chosen), qAlpha(m_draft)));
}

void ChartColorPickerPanel::setOpacityPercent(int percent)
{
    const int alpha = int(std::lround(std::clamp(percent, 0, 100) * 255 / 100.0));
    setDraft(qRgba(qRed(m_draft), qGreen(m_draft), qBlue(m_draft), alpha));
}

void ChartColorPickerPanel::setDraft(QRgb color)
{
    m_draft = color;
    static_cast<SwatchWidget *>(m_swatch)->setColor(color);
    m_code->setText(ChartColorPalette::formatColor(color));
    static_cast<PaletteGrid *>(m_palette)->setSelected(color);
    m_opacity->setStyleSheet(opacitySliderSheet(color, m_highlight));
    const QSignalBlocker quiet(m_opacity);
    m_opacity->setValue(int(std::lround(qAlpha(color) * 100 / 255.0)));
}

void ChartColorPickerPanel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient fill(0, 0, 0, height());
    fill.setColorAt(0, QColor(0x38, 0x38, 0x38));
    fill.setColorAt(1, QColor(0x2E, 0x2E, 0x2E));
    painter.setPen(QPen(QColor(0x3B, 0x3B, 0x3B), 1));
    painter.setBrush(fill);
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
}

// Dropdown

ChartColorPickerDropdown::ChartColorPickerDropdown(QRgb color, std::function<void(QRgb)> onChanged,
                                                   const LumtraChartStyle &style, QWidget *parent)
    : QWidget(parent), m_color(color), m_onChanged(std::move(onChanged)), m_style(style)
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    DrawingToolbarDropdownOptions options;
    options.buttonBuilder = [this](std::function<void()> toggle, bool) -> QWidget * {
        auto *swatch = new ChartButtonWidget({.size = 20, .onTap = std::move(toggle)});
        auto *face = new SwatchWidget(m_color, 20, kSwatchEdge, swatch);
        face->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_face = face;
        swatch->setObjectName(QStringLiteral("colorSwatch"));
        return swatch;
    };
    options.menuBuilder = [this](std::function<void()> close) -> QWidget * {
        return new ChartColorPickerPanel(m_color, m_style, window()->size(), close, [this, close](QRgb chosen) {
            // Told before it closes; the owner may rebuild with the new colour.
            const auto onChanged = m_onChanged;
            close();
            if (onChanged)
                onChanged(chosen);
        });
    };
    options.offset = QPointF(0, 8);
    options.targetAnchor = Qt::AlignHCenter | Qt::AlignBottom;
    options.followerAnchor = Qt::AlignHCenter | Qt::AlignTop;
    m_dropdown = new DrawingToolbarDropdown(std::move(options), this);
    layout->addWidget(m_dropdown);
}

void ChartColorPickerDropdown::setColor(QRgb color)
{
    m_color = color;
    if (m_face)
        static_cast<SwatchWidget *>(m_face.data())->setColor(color);
}

bool ChartColorPickerDropdown::isOpen() const
{
    return m_dropdown->isOpen();
}

ChartColorPickerPanel *ChartColorPickerDropdown::panel() const
{
    return qobject_cast<ChartColorPickerPanel *>(m_dropdown->menu());
}

void ChartColorPickerDropdown::toggle()
{
    m_dropdown->toggle();
}
