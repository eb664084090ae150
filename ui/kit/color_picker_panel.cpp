#include "ui/kit/color_picker_panel.h"

#include "ui/kit/app_colors.h"
#include "ui/kit/box_decoration.h"
#include "ui/kit/color_palette_picker.h"
#include "ui/kit/color_utils.h"
#include "ui/kit/panel_action_buttons.h"
#include "ui/kit/text_widget.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {
class Swatch : public QWidget {
public:
    explicit Swatch(const QColor *color) : m_color(color) { setFixedSize(18, 18); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        BoxDecoration box;
        box.fill = *m_color;
        box.border = QColor::fromRgba(AppColors::outline);
        box.radii = CornerRadii::all(4);
        box.paint(painter, rect());
    }

private:
    const QColor *m_color;
};
} // namespace

ColorPickerPanel::ColorPickerPanel(const QColor &color, double maxWidth, double maxHeight, const QString &title,
                                   std::function<void()> onCancel, std::function<void(const QColor &)> onConfirm,
                                   std::function<void(const QColor &)> onPreview, QWidget *parent)
    : QWidget(parent), m_initial(color), m_draft(color), m_onPreview(std::move(onPreview))
{
    setMaximumSize(qRound(maxWidth), qRound(maxHeight));
    applyDropShadow(this, {BoxShadow{QColor::fromRgba(0x2E000000), QPointF(0, 4), 12, 0}});
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(8, 8, 8, 8);
    column->setSpacing(8);

    auto *header = new QHBoxLayout;
    header->setSpacing(8);
    m_swatch = new Swatch(&m_draft);
    header->addWidget(m_swatch, 0, Qt::AlignVCenter);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(2);
    TextWidget::Options titleStyle;
    titleStyle.style = TextStyle{Qt::white, 12, 600};
    titleStyle.softWrap = false;
    titles->addWidget(new TextWidget(title, titleStyle, this));
    TextWidget::Options codeStyle;
    codeStyle.style = TextStyle{QColor::fromRgba(AppColors::secondaryText), 11, 400};
    codeStyle.softWrap = false;
    m_code = new TextWidget(QString(), codeStyle, this);
    titles->addWidget(m_code);
    header->addLayout(titles, 1);
    column->addLayout(header);

    m_picker = new ColorPalettePicker(m_draft, [this](const QColor &reported) { takePickerColor(reported); });
    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setWidget(m_picker);
    m_picker->setAutoFillBackground(false); // the panel gradient shows through
    scroll->setMinimumHeight(std::min(m_picker->heightForWidth(qRound(maxWidth) - 16), qRound(maxHeight) - 120));
    column->addWidget(scroll, 1);

    auto *footer = new QHBoxLayout;
    footer->setSpacing(8);
    const PanelActionButtons buttons = PanelActionButtons::addTo(footer, QSize(82, 30), std::move(onCancel),
                                                                 [this, onConfirm] { onConfirm(m_draft); });
    m_cancel = buttons.cancel;
    m_confirm = buttons.confirm;
    column->addLayout(footer);
    refreshDraft();
}

QColor ColorPickerPanel::resolveColorPickerDropdownValue(const QColor &draft, const QColor &reported)
{
    if (draft.alpha() == 0 && reported.alpha() == 0) {
        QColor opaque = reported;
        opaque.setAlpha(255);
        return opaque;
    }
    return reported;
}

QString ColorPickerPanel::colorCodeText() const
{
    return ColorUtils::code(m_draft);
}

void ColorPickerPanel::takePickerColor(const QColor &reported)
{
    m_draft = resolveColorPickerDropdownValue(m_draft, reported);
    refreshDraft();
    if (m_onPreview)
        m_onPreview(m_draft);
}

void ColorPickerPanel::setColor(const QColor &color)
{
    if (color == m_initial)
        return;
    m_initial = color;
    m_draft = color;
    refreshDraft();
}

void ColorPickerPanel::refreshDraft()
{
    m_code->setText(colorCodeText());
    m_picker->setSelected(m_draft);
    m_swatch->update();
}

void ColorPickerPanel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    BoxDecoration box;
    box.gradient = BoxDecoration::twoStops(0xFF383838, 0xFF2E2E2E);
    box.border = QColor::fromRgba(AppColors::body);
    box.radii = CornerRadii::all(6);
    box.paint(painter, rect());
}
