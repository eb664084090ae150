#include "chart/src/widget/drawing_toolbar.h"

#include "chart/src/core/drawing_controller.h"
#include "chart/src/kline_style/lumtra_chart_style.h"
#include "chart/src/widget/controls/chart_color_picker_dropdown.h"
#include "chart/src/widget/drawing_toolbar_dropdown.h"

#include <QEasingCurve>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr QRgb kIconColor = 0xFFC8CCD4;
constexpr QRgb kBoxColor = 0xF21E222D;

// Painted stand-ins for the toolbar's icons, by asset name.
QIcon iconFor(const QString &assetPath)
{
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(QColor::fromRgba(kIconColor), 1.5);
    p.setPen(pen);
    const QString name = assetPath.section(u'/', -1).section(u'.', 0, 0);
    if (name == u"pen") {
        p.drawLine(QPointF(4, 10), QPointF(12, 2));
    } else if (name == u"dashed") {
        pen.setDashPattern({2, 2});
        p.setPen(pen);
        p.drawLine(QPointF(1, 8), QPointF(15, 8));
    } else if (name == u"dotted") {
        pen.setDashPattern({0.5, 2});
        p.setPen(pen);
        p.drawLine(QPointF(1, 8), QPointF(15, 8));
    } else if (name.startsWith(u"line_")) {
        p.setPen(QPen(QColor::fromRgba(kIconColor), name.mid(5).toDouble()));
        p.drawLine(QPointF(1, 8), QPointF(15, 8));
    } else if (name == u"lock" || name == u"lock_open") {
        p.drawRect(QRectF(3.5, 7.5, 9, 7));
        p.drawArc(QRectF(5, name == u"lock" ? 2 : 0, 6, 10), 0, 180 * 16);
    } else if (name == u"trash") {
        p.drawRect(QRectF(4.5, 4.5, 7, 10));
        p.drawLine(QPointF(2, 3), QPointF(14, 3));
    } else if (name == u"move") {
        for (int y : {4, 8, 12})
            for (int x : {6, 10})
                p.drawPoint(QPointF(x, y));
    } else {
        p.drawLine(QPointF(1, 8), QPointF(15, 8)); // solid
    }
    return QIcon(pixmap);
}

QToolButton *toolButton(const QString &icon, const QString &text)
{
    auto *button = new QToolButton;
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    if (!icon.isEmpty())
        button->setIcon(iconFor(icon));
    button->setText(text);
    button->setToolButtonStyle(icon.isEmpty()
                                   ? Qt::ToolButtonTextOnly
                                   : (text.isEmpty() ? Qt::ToolButtonIconOnly : Qt::ToolButtonTextBesideIcon));
    button->setStyleSheet(QStringLiteral("QToolButton { color: #c8ccd4; border: none; padding: 3px; }"));
    return button;
}

// The grip: dragging it moves the toolbar.
class ToolbarGrip : public QToolButton {
public:
    explicit ToolbarGrip(DrawingToolbar *toolbar) : m_toolbar(toolbar)
    {
        setIcon(iconFor(QStringLiteral("assets/svg/move.svg")));
        setAutoRaise(true);
        setCursor(Qt::PointingHandCursor);
        setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 3px; }"));
    }

protected:
    void mousePressEvent(QMouseEvent *event) override { m_last = event->globalPosition(); }
    void mouseMoveEvent(QMouseEvent *event) override
    {
        const QPointF delta = event->globalPosition() - m_last;
        m_last = event->globalPosition();
        m_toolbar->moveBy(delta);
    }

private:
    DrawingToolbar *m_toolbar;
    QPointF m_last;
};

} // namespace

DrawingToolbar::DrawingToolbar(DrawingController &controller, const LumtraChartStyle &style, QWidget *chart)
    : QWidget(chart), m_controller(controller), m_style(style)
{
    m_scale.setDuration(kAnimationMs);
    m_scale.setStartValue(0.0);
    m_scale.setEndValue(1.0);
    m_scale.setEasingCurve(QEasingCurve::OutBack);
    connect(&m_scale, &QVariantAnimation::valueChanged, this, [this] { relayout(); });
    connect(&m_scale, &QVariantAnimation::finished, this, [this] {
        if (m_scale.direction() == QAbstractAnimation::Backward) {
            m_visibility.hideFinished(m_controller);
            rebuildButtons();
        } else {
            relayout(); // at rest: the row itself again
        }
    });
    m_box = new QWidget(this); // on the dark box that paintEvent fills
    m_row = new QHBoxLayout(m_box);
    m_row->setContentsMargins(4, 2, 4, 2);
    m_row->setSpacing(2);
    m_listener = m_controller.addListener([this] { sync(); });
    hide();
}

DrawingToolbar::~DrawingToolbar()
{
    m_controller.removeListener(m_listener);
}

void DrawingToolbar::setBounds(const QRectF &bounds)
{
    m_bounds = bounds;
    if (m_placement.setBounds(bounds, QSizeF(m_naturalSize)))
        relayout();
}

QWidget *DrawingToolbar::button(DrawingToolbarActionId id) const
{
    for (const auto &[buttonId, widget] : m_buttons) {
        if (buttonId == id)
            return widget;
    }
    return nullptr;
}

void DrawingToolbar::sync()
{
    const double scale = m_scale.state() == QAbstractAnimation::Running ? m_scale.currentValue().toDouble()
                         : isVisible() && m_visibility.shown()          ? 1.0
                                                                        : 0.0;
    const auto animation = m_visibility.sync(m_controller, scale);
    rebuildButtons();
    const bool selected = m_controller.selectedObject() && m_visibility.shown();
    // A selection grows the toolbar, also back from the middle of shrinking.
    if (animation == DrawingToolbarVisibility::Animation::show
        || (selected && m_scale.direction() == QAbstractAnimation::Backward))
        runScale(QAbstractAnimation::Forward);
    else if (animation == DrawingToolbarVisibility::Animation::hide)
        runScale(QAbstractAnimation::Backward);
    setAttribute(Qt::WA_TransparentForMouseEvents, !m_visibility.acceptsInput(m_controller));
}

void DrawingToolbar::runScale(QAbstractAnimation::Direction direction)
{
    m_scale.setDirection(direction);
    if (m_scale.state() != QAbstractAnimation::Running)
        m_scale.start(); // from 0 forward, from the end backward
}

void DrawingToolbar::rebuildButtons()
{
    const DrawingObjectPtr &drawing = m_visibility.shown();
    QList<DrawingToolbarButton> entries;
    if (drawing)
        entries = DrawingToolbarActions::buttonsFor(*drawing, m_style);
    // Hover and repaint notices change nothing shown: an open menu stays open.
    if (drawing && drawing == m_builtFor && entries == m_builtSpecs) {
        relayout();
        return;
    }
    m_builtFor = drawing;
    m_builtSpecs = entries;
    m_snapshot = QPixmap();
    while (QLayoutItem *item = m_row->takeAt(0)) {
        if (item->widget())
            item->widget()->deleteLater();
        delete item;
    }
    m_buttons.clear();
    m_grip = nullptr;
    if (!drawing) {
        hide();
        return;
    }
    m_grip = new ToolbarGrip(this);
    m_row->addWidget(m_grip);
    for (const DrawingToolbarButton &entry : entries) {
        QWidget *widget = makeButton(entry);
        m_row->addWidget(widget);
        m_buttons.append({entry.id, widget});
    }
    // Shown at once, so that the row is measured with its new buttons.
    for (QWidget *child : m_box->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        if (m_row->indexOf(child) >= 0)
            child->show();
    }
    m_box->adjustSize();
    m_naturalSize = m_box->sizeHint();
    m_placement.ensureInitialOffset(m_bounds, QSizeF(m_naturalSize));
    show();
    raise();
    relayout();
}

QWidget *DrawingToolbar::makeButton(const DrawingToolbarButton &entry)
{
    using Id = DrawingToolbarActionId;
    const DrawingObjectPtr drawing = m_visibility.shown();
    DrawingController &controller = m_controller;
    const auto dropdown = [this](std::function<QWidget *()> trigger, QList<DrawingToolbarMenuRow> rows,
                                 std::function<void(double)> choose) {
        DrawingToolbarDropdown::Options options;
        options.buttonBuilder = [trigger](std::function<void()> toggle, bool) {
            QWidget *widget = trigger();
            if (auto *button = qobject_cast<QToolButton *>(widget))
                QObject::connect(button, &QToolButton::clicked, button, [toggle] { toggle(); });
            return widget;
        };
        options.menuBuilder = [this, rows, choose](std::function<void()> close) {
            return makeMenu(rows, choose, close);
        };
        return new DrawingToolbarDropdown(std::move(options));
    };
    QWidget *result = nullptr;
    switch (entry.id) {
    case Id::color: {
        // The colour panel opens centred 8 px below the button.
        DrawingToolbarDropdown::Options options;
        options.targetAnchor = Qt::AlignHCenter | Qt::AlignBottom;
        options.followerAnchor = Qt::AlignHCenter | Qt::AlignTop;
        const QRgb shownColor = entry.colorBar.value_or(drawing->baseColor);
        options.buttonBuilder = [entry, shownColor](std::function<void()> toggle, bool) {
            QToolButton *button = toolButton(entry.icon, QString());
            // The pen above a short bar in the drawing's colour.
            QPixmap pixmap = button->icon().pixmap(16, 16);
            QPainter painter(&pixmap);
            painter.fillRect(QRectF(2, 13, 12, 3), QColor::fromRgba(shownColor));
            painter.end();
            button->setIcon(QIcon(pixmap));
            QObject::connect(button, &QToolButton::clicked, button, [toggle] { toggle(); });
            return button;
        };
        options.menuBuilder = [this, &controller, drawing](std::function<void()> close) -> QWidget * {
            return new ChartColorPickerPanel(drawing->baseColor, m_style, window()->size(), close,
                                             [&controller, drawing, close](QRgb color) {
                                                 close();
                                                 DrawingToolbarActions::setColor(controller, *drawing, color);
                                             });
        };
        result = new DrawingToolbarDropdown(std::move(options));
        break;
    }
    case Id::width:
        result = dropdown(
            [entry] {
                return toolButton(QStringLiteral("assets/svg/line_%1.svg").arg(std::clamp(int(entry.barHeight), 1, 4)),
                                  entry.text);
            },
            DrawingToolbarActions::widthMenu(m_style),
            [&controller, drawing](double width) {
                DrawingToolbarActions::setStrokeWidth(controller, *drawing, width);
            });
        break;
    case Id::fontSize:
        result = dropdown([entry] { return toolButton(QString(), entry.text); }, DrawingToolbarActions::fontSizeMenu(),
                          [&controller, drawing](double size) {
                              DrawingToolbarActions::setFontSize(controller, *drawing, size);
                          });
        break;
    case Id::dashed:
        result = dropdown([entry] { return toolButton(entry.icon, QString()); },
                          DrawingToolbarActions::lineStyleMenu(m_style),
                          [&controller, drawing](double style) {
                              DrawingToolbarActions::setLineStyle(controller, *drawing, LineStyle(int(style)));
                          });
        break;
    case Id::lock: {
        QToolButton *button = toolButton(entry.icon, QString());
        connect(button, &QToolButton::clicked, this,
                [&controller, drawing] { DrawingToolbarActions::toggleLock(controller, *drawing); });
        result = button;
        break;
    }
    case Id::deleteAction: {
        QToolButton *button = toolButton(entry.icon, QString());
        connect(button, &QToolButton::clicked, this,
                [&controller, drawing] { DrawingToolbarActions::remove(controller, drawing); });
        result = button;
        break;
    }
    }
    result->setObjectName(toString(entry.id));
    return result;
}

QWidget *DrawingToolbar::makeMenu(const QList<DrawingToolbarMenuRow> &rows, std::function<void(double)> choose,
                                  std::function<void()> close)
{
    auto *menu = new QWidget;
    menu->setAutoFillBackground(true);
    QPalette palette = menu->palette();
    palette.setColor(QPalette::Window, QColor::fromRgba(kBoxColor));
    menu->setPalette(palette);
    auto *column = new QVBoxLayout(menu);
    column->setContentsMargins(4, 4, 4, 4);
    column->setSpacing(0);
    for (const DrawingToolbarMenuRow &row : rows) {
        QToolButton *button = toolButton(row.icon, row.text);
        button->setObjectName(row.text);
        const double value = row.value;
        connect(button, &QToolButton::clicked, menu, [choose, close, value] {
            choose(value);
            close();
        });
        column->addWidget(button);
    }
    return menu;
}

void DrawingToolbar::moveBy(QPointF delta)
{
    m_placement.moveBy(delta, m_bounds, QSizeF(m_naturalSize));
    relayout();
}

void DrawingToolbar::relayout()
{
    if (!m_visibility.shown())
        return;
    const bool scaling = m_scale.state() == QAbstractAnimation::Running;
    const double scale = std::max(scaling ? m_scale.currentValue().toDouble()
                                  : m_scale.direction() == QAbstractAnimation::Backward ? 0.0
                                                                                        : 1.0,
                                  0.0);
    const QPointF topLeft = m_placement.offset() ? *m_placement.offset()
                                                 : m_placement.position(m_bounds) - QPointF(m_naturalSize.width(), 0);
    m_box->setGeometry(0, 0, m_naturalSize.width(), m_naturalSize.height());
    // While it scales the row is shown as a picture of itself, scaled around
    // its top-right corner; at rest the row itself takes input.
    if (scaling || scale != 1.0) {
        if (m_snapshot.isNull()) {
            // The buttons on a clear picture; the box is filled when painted.
            const qreal ratio = devicePixelRatioF();
            m_snapshot = QPixmap(m_naturalSize * ratio);
            m_snapshot.setDevicePixelRatio(ratio);
            m_snapshot.fill(Qt::transparent);
            m_box->render(&m_snapshot, QPoint(), QRegion(), QWidget::DrawChildren);
        }
        m_box->hide();
    } else {
        m_snapshot = QPixmap();
        m_box->show();
    }
    const QSizeF scaled = QSizeF(m_naturalSize) * scale;
    setGeometry(QRectF(QPointF(topLeft.x() + m_naturalSize.width() - scaled.width(), topLeft.y()), scaled).toRect());
    update();
}

void DrawingToolbar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor::fromRgba(kBoxColor));
    if (!m_snapshot.isNull() && !m_box->isVisible()) {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawPixmap(rect(), m_snapshot);
    }
}
