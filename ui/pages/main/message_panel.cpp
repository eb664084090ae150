#include "ui/pages/main/message_panel.h"

#include "core/format/time_format_utils.h"
#include "core/format/time_zone_utils.h"
#include "core/i18n/translation.h"
#include "core/storage/config_service.h"
#include "ui/kit/box_decoration.h"
#include "ui/kit/text_widget.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>

namespace {

const QColor kGrey(0xFF8A8A8A);
const QColor kAccent(0xFFFF5714);
const QColor kRed(0xFFED201D);

TextWidget *line(const QString &text, QColor color, double size, int weight = 400, int maxLines = 1)
{
    TextWidget::Options options;
    options.color = color;
    options.size = size;
    options.weight = weight;
    options.maxLines = maxLines;
    options.softWrap = maxLines > 1;
    options.overflow = TextOverflow::Ellipsis;
    return new TextWidget(text, options);
}

class LevelDot : public QWidget {
public:
    explicit LevelDot(QColor color) : m_color(color) { setFixedSize(8, 8); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_color);
        painter.drawEllipse(rect());
    }

private:
    QColor m_color;
};

// A short orange text that acts on a click.
class HeaderAction : public TextWidget {
public:
    HeaderAction(const QString &key, std::function<void()> action)
        : TextWidget(key, actionOptions()), m_action(std::move(action))
    {
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
        setMinimumWidth(sizeHint().width());
    }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (rect().contains(event->position().toPoint()))
            m_action();
    }

private:
    static Options actionOptions()
    {
        Options options;
        options.color = kAccent;
        options.size = 12;
        options.weight = 600;
        options.maxLines = 1;
        options.softWrap = false;
        return options;
    }
    std::function<void()> m_action;
};

class RecordItem : public QWidget {
public:
    RecordItem(const AppNotificationRecord &record, std::function<void()> onTap)
        : m_unread(!record.read), m_levelColor(appNotificationLevelColor(record.level)), m_onTap(std::move(onTap))
    {
        setObjectName(QStringLiteral("notificationItem"));
        setCursor(Qt::PointingHandCursor);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(10, 10, 10, 10);
        row->setSpacing(10);
        auto *dotColumn = new QVBoxLayout;
        dotColumn->setContentsMargins(0, 4, 0, 0);
        dotColumn->addWidget(new LevelDot(m_levelColor));
        dotColumn->addStretch(1);
        row->addLayout(dotColumn);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(4);
        auto *titleRow = new QHBoxLayout;
        titleRow->setSpacing(8);
        titleRow->addWidget(line(record.title, Qt::white, 12, 600), 1);
        titleRow->addWidget(line(MessagePanel::formatNotificationTime(record.timeMs), kGrey, 10));
        texts->addLayout(titleRow);
        texts->addWidget(line(record.summary, QColor(0xFFD0D0D0), 11, 400, 2));
        if (!record.source.trimmed().isEmpty())
            texts->addWidget(line(record.source, kGrey, 10));
        row->addLayout(texts, 1);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (!m_unread)
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor border = m_levelColor;
        border.setAlphaF(0.65);
        painter.setPen(QPen(border, 1));
        painter.setBrush(QColor(0xFF303030));
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            m_onTap();
    }

private:
    bool m_unread;
    QColor m_levelColor;
    std::function<void()> m_onTap;
};

} // namespace

MessagePanel::MessagePanel(AppNotificationService &service,
                           std::function<void(const AppNotificationRecord &)> onRecordTap, QWidget *parent)
    : QWidget(parent), m_service(service), m_onRecordTap(std::move(onRecordTap)), m_column(new QVBoxLayout(this))
{
    setObjectName(QStringLiteral("messagePanel"));
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(0);
    applyDropShadow(this, {{QColor::fromRgba(0x66000000), QPointF(0, 4), 16, 0}});
    m_subscriptions << m_service.records.listen([this](const auto &) { rebuild(); });
    // The pill joins a translated word and a count, so it follows the language itself.
    m_localeListener = Translation::addLocaleListener([self = QPointer<MessagePanel>(this)] {
        if (self && self->m_unreadPill)
            self->m_unreadPill->setText(self->unreadPillText());
    });
    rebuild();
}

MessagePanel::~MessagePanel()
{
    Translation::removeLocaleListener(m_localeListener);
}

QString MessagePanel::unreadPillText() const
{
    return i18n(QStringLiteral("unread_messages")) + u' ' + QString::number(m_service.unreadCount());
}

void MessagePanel::rebuild()
{
    // A tap on an item or a header action changes the records while its own
    // event is still running: the old widgets go after it.
    for (QWidget *old : {m_header, m_list}) {
        if (old) {
            m_column->removeWidget(old);
            old->hide();
            old->deleteLater();
        }
    }
    m_unreadPill = nullptr;
    const int unread = m_service.unreadCount();
    const QList<AppNotificationRecord> records = m_service.records.value();

    m_header = new QWidget;
    m_header->setObjectName(QStringLiteral("messagePanelHeader"));
    m_header->setFixedHeight(44);
    auto *header = new QHBoxLayout(m_header);
    header->setContentsMargins(12, 0, 12, 0);
    header->setSpacing(0);
    // The title gives way first (it elides); the pill keeps its whole text,
    // since its count is what it is there to tell, and the actions their size.
    auto *title = line(QStringLiteral("notification_records"), Qt::white, 13, 600);
    title->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    title->setMinimumWidth(40);
    header->addWidget(title, 0);
    if (unread > 0) {
        header->addSpacing(8);
        auto *pill = new QLabel(unreadPillText());
        m_unreadPill = pill;
        pill->setObjectName(QStringLiteral("unreadPill"));
        pill->setStyleSheet(QStringLiteral("color: white; font-size: 10px; padding: 0px 6px; border-radius: 8px;"
                                           "background: rgba(237,32,29,41); border: 1px solid rgba(237,32,29,128);"));
        pill->setFixedHeight(18);
        pill->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        header->addWidget(pill, 0, Qt::AlignVCenter);
    }
    header->addStretch(1);
    header->addSpacing(8); // the actions stay apart from the pill when the title has given way
    if (unread > 0) {
        auto *markAll = new HeaderAction(QStringLiteral("mark_all_read"), [this] { m_service.markAllRead(); });
        markAll->setObjectName(QStringLiteral("markAllRead"));
        header->addWidget(markAll);
        header->addSpacing(8);
    }
    if (!records.isEmpty()) {
        auto *clear = new HeaderAction(QStringLiteral("clear_label"), [this] { m_service.clear(); });
        clear->setObjectName(QStringLiteral("clearRecords"));
        header->addWidget(clear);
    }
    m_column->insertWidget(0, m_header);

    if (records.isEmpty()) {
        auto *empty = line(QStringLiteral("no_content"), kGrey, 12);
        empty->setObjectName(QStringLiteral("noContent"));
        auto *box = new QWidget;
        auto *centred = new QVBoxLayout(box);
        centred->addStretch(1);
        centred->addWidget(empty, 0, Qt::AlignHCenter);
        centred->addStretch(1);
        m_list = box;
    } else {
        auto *scroll = new QScrollArea;
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->setStyleSheet(
            QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
        auto *content = new QWidget;
        auto *items = new QVBoxLayout(content);
        items->setContentsMargins(10, 10, 10, 10);
        items->setSpacing(8);
        for (const AppNotificationRecord &record : records)
            items->addWidget(new RecordItem(record, [this, record] { m_onRecordTap(record); }));
        items->addStretch(1);
        scroll->setWidget(content);
        m_list = scroll;
    }
    m_list->setObjectName(QStringLiteral("messageList"));
    m_column->addWidget(m_list, 1);
}

QString MessagePanel::formatNotificationTime(qint64 timeMs)
{
    auto &locator = ServiceLocator::instance();
    const bool hasConfig = locator.isRegistered<ConfigService>();
    const QString format = hasConfig ? ConfigService::to().timeFormatId.value() : QStringLiteral("yyyy_mm_dd");
    const QString zone = hasConfig ? ConfigService::to().timeZoneId.value() : QStringLiteral("Asia/Shanghai");
    return AppTimeFormatUtils::formatTimestamp(timeMs, QStringLiteral("yyyy-MM-dd HH:mm:ss"), format, zone);
}

QWidget *MessagePanel::buildDetailContent(const AppNotificationRecord &record)
{
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("notificationDetail"));
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(0);
    auto *top = new QHBoxLayout;
    top->setSpacing(8);
    top->addWidget(new LevelDot(appNotificationLevelColor(record.level)));
    top->addWidget(line(formatNotificationTime(record.timeMs), kGrey, 11), 1);
    column->addLayout(top);
    if (!record.source.trimmed().isEmpty()) {
        column->addSpacing(8);
        column->addWidget(line(record.source, QColor(0xFFB0B0B0), 11));
    }
    column->addSpacing(12);
    auto *divider = new QFrame;
    divider->setFixedHeight(1);
    divider->setStyleSheet(QStringLiteral("background: #3A3A3A;"));
    column->addWidget(divider);
    column->addSpacing(12);
    auto *message = new QLabel(record.message);
    message->setObjectName(QStringLiteral("notificationMessage"));
    message->setWordWrap(true);
    message->setTextInteractionFlags(Qt::TextSelectableByMouse);
    message->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    message->setStyleSheet(QStringLiteral("color: white; font-size: 12px; line-height: 160%;"));
    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    scroll->setWidget(message);
    column->addWidget(scroll, 1);
    return content;
}

void MessagePanel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QColor(0xFF3A3A3A));
    painter.setBrush(QColor(0xFF262626));
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    painter.drawLine(QPointF(1, 44.5), QPointF(width() - 1, 44.5));
}
