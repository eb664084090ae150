#include "ui/kit/select_widget.h"

#include "core/i18n/translation.h"
#include "ui/kit/app_colors.h"
#include "ui/kit/box_decoration.h"
#include "ui/kit/icon_widget.h"
#include "ui/kit/text_widget.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace {
constexpr int kArrowSize = 16;

QColor arrowColor()
{
    return QColor::fromRgba(AppColors::text);
}

class SelectBox : public QWidget {
public:
    SelectBox(const SelectWidgetOptions &options) : m_options(options) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        BoxDecoration box;
        box.fill = m_options.backgroundColor.value_or(QColor::fromRgba(AppColors::fieldFill));
        if (m_options.bordered)
            box.border = QColor::fromRgba(AppColors::fieldBorder);
        box.radii = CornerRadii::all(m_options.borderRadius);
        box.paint(painter, rect());
    }

private:
    const SelectWidgetOptions &m_options;
};

// The arrow turned by the select's animation.
class TurningArrow : public IconWidget {
public:
    TurningArrow() : IconWidget(MaterialGlyph::KeyboardArrowDown, arrowOptions()) {}
    void setTurn(double turns)
    {
        m_turns = turns;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.translate(width() / 2.0, height() / 2.0);
        painter.rotate(360.0 * m_turns);
        painter.translate(-width() / 2.0, -height() / 2.0);
        painter.drawImage(QPoint(0, 0), render());
    }

private:
    static IconWidget::Options arrowOptions()
    {
        IconWidget::Options options;
        options.size = kArrowSize;
        options.color = arrowColor();
        return options;
    }
    double m_turns = 0;
};
} // namespace

void SelectWidget::drawArrowAhead()
{
    IconWidget::glyphImage(MaterialGlyph::KeyboardArrowDown, kArrowSize, arrowColor());
}

SelectWidget::SelectWidget(Options options, QWidget *parent) : QWidget(parent), m_options(std::move(options))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    if (!m_options.label.trimmed().isEmpty()) {
        TextWidget::Options style;
        style.style = TextStyle{QColor::fromRgba(AppColors::text), 12, 400};
        column->addWidget(new TextWidget(m_options.label, style, this));
        column->addSpacing(6);
    }

    m_box = new SelectBox(m_options);
    m_row = new QHBoxLayout(m_box);
    m_row->setContentsMargins(m_options.padding);
    m_row->setSpacing(2);
    showValueView();
    auto *arrow = new TurningArrow;
    m_arrow = arrow;
    m_row->addWidget(arrow, 0, Qt::AlignVCenter);

    AppDropdown::Options dropdown;
    dropdown.items = m_options.items;
    dropdown.loadItems = m_options.loadItems;
    dropdown.onChanged = m_options.onChanged;
    dropdown.menuWidth = m_options.menuWidth;
    dropdown.maxHeight = 800;
    dropdown.menuGap = m_options.menuGap;
    dropdown.searchable = m_options.searchable;
    dropdown.searchHintText = m_options.searchHintText;
    dropdown.emptyText = m_options.emptyText;
    dropdown.itemSearchText = m_options.itemSearchText;
    dropdown.onOpenChanged = [this](bool open) {
        m_open = open;
        m_turnAnimation->stop();
        m_turnAnimation->setStartValue(m_turn);
        m_turnAnimation->setEndValue(open ? 0.5 : 0.0);
        m_turnAnimation->start();
    };
    m_dropdown = new AppDropdown(m_box, dropdown, this);
    if (m_options.width)
        m_dropdown->setFixedWidth(qRound(*m_options.width));
    if (m_options.height)
        m_dropdown->setFixedHeight(qRound(*m_options.height));
    column->addWidget(m_dropdown);

    m_turnAnimation = new QVariantAnimation(this);
    m_turnAnimation->setDuration(180);
    m_turnAnimation->setEasingCurve(QEasingCurve::InOutCubic);
    connect(m_turnAnimation, &QVariantAnimation::valueChanged, this, [this, arrow](const QVariant &value) {
        m_turn = value.toDouble();
        arrow->setTurn(m_turn);
    });
    refreshValue();
}

QString SelectWidget::displayText() const
{
    if (m_options.displayTextBuilder)
        return m_options.displayTextBuilder(m_options.value);
    if (m_options.value.isValid())
        return m_options.value.toString();
    if (!m_options.placeholder.isEmpty())
        return m_options.placeholder;
    return QStringLiteral("please_select");
}

void SelectWidget::setValue(const QVariant &value)
{
    m_options.value = value;
    showValueView();
    refreshValue();
}

void SelectWidget::showValueView()
{
    // The owner's view draws one value (a shape's icon, say), so each value
    // gets its own; without one the value is shown as text.
    QWidget *view = m_options.selectedBuilder ? m_options.selectedBuilder(m_options.value) : nullptr;
    if (!view && m_valueText)
        return;
    TextWidget *text = nullptr;
    if (!view) {
        TextWidget::Options style;
        style.style = TextStyle{QColor::fromRgba(AppColors::text), m_options.fontSize, 500};
        style.softWrap = false;
        style.maxLines = 1;
        style.overflow = TextOverflow::Ellipsis;
        view = text = new TextWidget(QString(), style);
    }
    if (m_valueView) {
        delete m_row->replaceWidget(m_valueView, view);
        delete m_valueView;
    } else {
        m_row->insertWidget(0, view, m_options.width.has_value() ? 1 : 0);
    }
    m_valueView = view;
    m_valueText = text;
}

void SelectWidget::refreshValue()
{
    if (!m_valueText)
        return;
    m_valueText->setText(displayText());
    const bool hasValue = m_options.value.isValid();
    m_valueText->setColor(hasValue ? m_options.textColor.value_or(QColor::fromRgba(AppColors::text))
                                   : m_options.placeholderColor.value_or(QColor::fromRgba(AppColors::secondaryText)));
}
