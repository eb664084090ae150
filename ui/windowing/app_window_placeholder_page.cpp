#include "ui/windowing/app_window_placeholder_page.h"

#include "ui/kit/text_widget.h"
#include "ui/windowing/app_window_scene_scope.h"

#include <QGraphicsDropShadowEffect>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

namespace {

constexpr QRgb kPageColour = 0xFF262626;
constexpr QRgb kCardColour = 0xFF303030;
constexpr QRgb kLabelColour = 0xFF808080;

// The card: background, border and corner radius painted by hand.
class Card : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(QColor::fromRgba(kCardColour), 1));
        painter.setBrush(QColor::fromRgba(kCardColour));
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    }
};

// The arguments box.
class ArgumentsBox : public QLabel {
public:
    using QLabel::QLabel;

protected:
    void paintEvent(QPaintEvent *event) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(QColor::fromRgba(0xFF222222), 1));
        painter.setBrush(QColor::fromRgba(0xFF4A4A4A));
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
        painter.end();
        QLabel::paintEvent(event);
    }
};

QLabel *valueLabel(const QString &text, double lineHeight)
{
    auto *label = new QLabel;
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setStyleSheet(QStringLiteral("color: #B2B2B2; font-size: 12px;"));
    label->setProperty("lineHeight", lineHeight);
    return label;
}

TextWidget *caption(const QString &key)
{
    TextWidget::Options options;
    options.style = TextStyle{QColor::fromRgba(kLabelColour), 12, 400};
    return new TextWidget(key, options);
}

} // namespace

AppWindowPlaceholderPage::AppWindowPlaceholderPage(const AppWindowEntry &entry, QWidget *parent)
    : QWidget(parent), m_entry(entry)
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(24, 24, 24, 24);
    outer->addStretch(1);
    m_card = new Card;
    m_card->setMaximumWidth(560);
    auto *shadow = new QGraphicsDropShadowEffect(m_card);
    shadow->setColor(QColor(0, 0, 0, qRound(255 * 0.12)));
    shadow->setOffset(0, 10);
    shadow->setBlurRadius(18);
    m_card->setGraphicsEffect(shadow);
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(m_card, 100);
    row->addStretch(1);
    outer->addLayout(row);
    outer->addStretch(1);
    rebuild();
    // Follow the scene's entry when the page stands in a scope.
    QTimer::singleShot(0, this, [this] {
        if (AppWindowSceneScope *scope = AppWindowSceneScope::find(this))
            connect(scope, &AppWindowSceneScope::entryChanged, this, &AppWindowPlaceholderPage::setEntry);
    });
}

void AppWindowPlaceholderPage::setEntry(const AppWindowEntry &entry)
{
    m_entry = entry;
    rebuild();
}

QString AppWindowPlaceholderPage::explanationFor(AppWindowSceneType scene)
{
    return scene == AppWindowSceneType::Placeholder
               ? QStringLiteral("当前窗口已创建，但还没有绑定具体业务场景。")
               : QStringLiteral("当前场景已完成窗口注册，但独立窗口页面还没有接入。");
}

QString AppWindowPlaceholderPage::viewIdText(const AppWindowEntry &entry)
{
    return entry.viewId() ? QString::number(*entry.viewId()) : QStringLiteral("尚未绑定视图");
}

void AppWindowPlaceholderPage::rebuild()
{
    delete m_card->layout();
    qDeleteAll(m_card->findChildren<QWidget *>(Qt::FindDirectChildrenOnly));

    auto *column = new QVBoxLayout(m_card);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(0);

    TextWidget::Options titleStyle;
    titleStyle.style = TextStyle{QColor::fromRgba(0xFFE6E6E6), 18, 600};
    column->addWidget(new TextWidget(m_entry.title(), titleStyle));
    column->addSpacing(10);
    auto *note = caption(explanationFor(m_entry.scene()));
    note->setObjectName(QStringLiteral("explanation"));
    column->addWidget(note);
    column->addSpacing(18);

    const QList<QPair<QString, QString>> rows = {
        {QStringLiteral("windowId"), m_entry.id()},
        {QStringLiteral("scene"), AppWindowScenes::sceneId(m_entry.scene())},
        {QStringLiteral("sceneLabel"), AppWindowScenes::fallbackTitle(m_entry.scene())},
        {QStringLiteral("viewId"), viewIdText(m_entry)},
        {QStringLiteral("state"), lifecycleStateName(m_entry.state())},
    };
    auto *grid = new QGridLayout;
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(0);
    grid->setVerticalSpacing(6);
    grid->setColumnMinimumWidth(0, 88);
    grid->setColumnStretch(1, 1);
    for (int i = 0; i < rows.size(); ++i) {
        auto *label = caption(rows[i].first);
        label->setFixedWidth(88);
        grid->addWidget(label, i, 0, Qt::AlignTop);
        QLabel *value = valueLabel(rows[i].second, 1.4);
        value->setObjectName(QStringLiteral("row_") + rows[i].first);
        grid->addWidget(value, i, 1, Qt::AlignTop);
    }
    column->addLayout(grid);
    column->addSpacing(14);
    column->addWidget(caption(QStringLiteral("arguments")));
    column->addSpacing(6);
    auto *box = new ArgumentsBox;
    box->setObjectName(QStringLiteral("arguments"));
    box->setTextInteractionFlags(Qt::TextSelectableByMouse);
    box->setTextFormat(Qt::PlainText);
    box->setWordWrap(true);
    box->setMargin(12);
    box->setStyleSheet(QStringLiteral("color: #B2B2B2; font-size: 12px;"));
    box->setText(m_entry.arguments().isEmpty() ? QStringLiteral("无") : m_entry.arguments().toIndentedJson());
    column->addWidget(box);
}

QString AppWindowPlaceholderPage::explanation() const
{
    const auto *note = m_card->findChild<TextWidget *>(QStringLiteral("explanation"));
    return note ? note->text() : QString();
}

QString AppWindowPlaceholderPage::rowValue(const QString &label) const
{
    const auto *value = m_card->findChild<QLabel *>(QStringLiteral("row_") + label);
    return value ? value->text() : QString();
}

QString AppWindowPlaceholderPage::argumentsText() const
{
    const auto *box = m_card->findChild<QLabel *>(QStringLiteral("arguments"));
    return box ? box->text() : QString();
}

void AppWindowPlaceholderPage::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor::fromRgba(kPageColour));
}
