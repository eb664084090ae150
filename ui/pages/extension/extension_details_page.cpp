#include "ui/pages/extension/extension_details_page.h"

#include "core/i18n/translation.h"
#include "framework/async.h"
#include "framework/clock.h"
#include "strategy/extensions/extension_controller.h"
#include "ui/kit/app_alert_dialog.h"
#include "ui/kit/app_colors.h"
#include "ui/kit/app_dialog.h"
#include "ui/kit/button_widget.h"
#include "ui/kit/dialog_route.h"
#include "ui/kit/flow_layout.h"
#include "ui/kit/icon_registry.h"
#include "ui/kit/icon_widget.h"
#include "ui/kit/input_widget.h"
#include "ui/kit/loading_bar.h"
#include "ui/kit/text_widget.h"
#include "ui/pages/extension/extension_display.h"

#include <QAbstractTextDocumentLayout>
#include <QEvent>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextEdit>
#include <QTimeZone>
#include <QVariantAnimation>

namespace {

const QColor kAccent = QColor::fromRgba(AppColors::accent);
const QColor kSecondaryText = QColor::fromRgba(AppColors::text);
const QColor kGrey = QColor::fromRgba(AppColors::secondaryText);
const QColor kGold = QColor::fromRgba(0xFFFEBC2E);
const QColor kRed = QColor::fromRgba(0xFFED201D);
const QColor kRule = QColor::fromRgba(0xFF303030);

TextWidget *text(const QString &content, const QColor &colour, double size, int weight = 400, int maxLines = 1)
{
    TextWidgetOptions options;
    options.color = colour;
    options.size = size;
    options.weight = weight;
    options.maxLines = maxLines;
    options.overflow = TextOverflow::Ellipsis;
    return new TextWidget(content, options);
}

QWidget *rule()
{
    auto *line = new QWidget;
    line->setFixedHeight(1);
    line->setAutoFillBackground(true);
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window, kRule);
    line->setPalette(palette);
    return line;
}

TextWidget *separator()
{
    QColor colour = kGrey;
    colour.setAlphaF(0.34f);
    TextWidgetOptions options;
    options.color = colour;
    options.size = 12;
    options.textAlign = Qt::AlignCenter;
    auto *mark = new TextWidget(QStringLiteral("|"), options);
    mark->setFixedWidth(31); // 15 of space on each side
    return mark;
}

QWidget *glyph(MaterialGlyph symbol, double size, const QColor &colour)
{
    return new IconWidget(symbol, IconWidget::Options::sized(size, colour));
}

QString oneDecimal(double value)
{
    return QString::number(value, 'f', 1);
}

QDateTime localNow()
{
    return QDateTime::fromMSecsSinceEpoch(Clock::current().nowMs());
}

// Read-only Markdown that renders no HTML, fetches no image and follows no link.
class MarkdownView : public QTextEdit {
public:
    MarkdownView()
    {
        setReadOnly(true);
        setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        setFrameShape(QFrame::NoFrame);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        viewport()->setAutoFillBackground(false);
        setStyleSheet(QStringLiteral("QTextEdit { background: transparent; color: #B2B2B2; }"));
        connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
                [this](const QSizeF &size) { setFixedHeight(qCeil(size.height()) + 2); });
    }

    void showMarkdown(const QString &markdown)
    {
        QTextDocument *doc = document();
        doc->setMarkdown(extension_detail_texts::withHardLineBreaks(markdown),
                         QTextDocument::MarkdownFeatures(QTextDocument::MarkdownDialectGitHub
                                                         | QTextDocument::MarkdownNoHTML));
        style(doc);
        setFixedHeight(qCeil(doc->size().height()) + 2);
    }

protected:
    QVariant loadResource(int, const QUrl &) override { return {}; }

private:
    static void style(QTextDocument *doc)
    {
        for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
            QTextCursor cursor(block);
            QTextBlockFormat blockFormat = block.blockFormat();
            const int heading = blockFormat.headingLevel();
            QTextCharFormat charFormat;
            if (heading >= 1 && heading <= 3) {
                charFormat.setForeground(Qt::white);
                charFormat.setFontWeight(QFont::Bold);
                charFormat.setFontPointSize(std::array<double, 3>{18, 15, 13}[static_cast<size_t>(heading - 1)]);
            } else {
                charFormat.setForeground(kSecondaryText);
                blockFormat.setLineHeight(155, QTextBlockFormat::ProportionalHeight);
            }
            const bool codeBlock = blockFormat.hasProperty(QTextFormat::BlockCodeFence)
                                   || blockFormat.nonBreakableLines();
            const bool quote = blockFormat.hasProperty(QTextFormat::BlockQuoteLevel)
                               && blockFormat.intProperty(QTextFormat::BlockQuoteLevel) > 0;
            if (codeBlock || quote) {
                blockFormat.setBackground(QColor::fromRgba(0xFF1E1E1E));
                if (quote) {
                    blockFormat.setLeftMargin(12);
                    blockFormat.setProperty(QTextFormat::BlockQuoteLevel, 0);
                }
            }
            cursor.setBlockFormat(blockFormat);
            // Keep each fragment's own code and link look; colour the rest.
            for (auto it = block.begin(); !it.atEnd(); ++it) {
                const QTextFragment fragment = it.fragment();
                QTextCharFormat format = fragment.charFormat();
                QTextCursor span(doc);
                span.setPosition(fragment.position());
                span.setPosition(fragment.position() + fragment.length(), QTextCursor::KeepAnchor);
                QTextCharFormat merged = charFormat;
                if (format.isAnchor()) {
                    merged.setForeground(kAccent);
                    merged.setAnchor(false);
                } else if (format.fontFixedPitch() && !codeBlock) {
                    merged.setForeground(Qt::white);
                    merged.setBackground(QColor::fromRgba(0xFF1E1E1E));
                }
                span.mergeCharFormat(merged);
            }
        }
    }
};

// A star of the score dialog: lit stars are gold and 1.14 times larger; the
// change eases out over 140 ms.
class ScoreStar : public QWidget {
public:
    ScoreStar(int value, double size) : m_value(value), m_size(size)
    {
        setFixedSize(qCeil(size * 1.2), qCeil(size * 1.2));
        setMouseTracking(true);
        setCursor(Qt::PointingHandCursor);
        m_animation = new QVariantAnimation(this);
        m_animation->setDuration(140);
        m_animation->setEasingCurve(QEasingCurve::OutCubic);
        connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
            m_amount = v.toDouble();
            update();
        });
    }
    int value() const { return m_value; }
    bool isLit() const { return m_lit; }
    void setLit(bool lit)
    {
        if (lit == m_lit)
            return;
        m_lit = lit;
        m_animation->stop();
        m_animation->setStartValue(m_amount);
        m_animation->setEndValue(lit ? 1.0 : 0.0);
        m_animation->start();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        const double scale = 1 + 0.14 * m_amount;
        painter.setFont(IconRegistry::materialFont(m_size * scale));
        const QColor colour = QColor::fromRgbF(kGrey.redF() + (kGold.redF() - kGrey.redF()) * m_amount,
                                               kGrey.greenF() + (kGold.greenF() - kGrey.greenF()) * m_amount,
                                               kGrey.blueF() + (kGold.blueF() - kGrey.blueF()) * m_amount);
        painter.setPen(colour);
        painter.drawText(rect(), Qt::AlignCenter, IconRegistry::glyphText(MaterialGlyph::Star));
    }

private:
    int m_value;
    double m_size;
    bool m_lit = false;
    double m_amount = 0;
    QVariantAnimation *m_animation = nullptr;
};

void clearLayout(QLayout *layout)
{
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *widget = item->widget())
            widget->deleteLater();
        else if (QLayout *child = item->layout())
            clearLayout(child);
        delete item;
    }
}

} // namespace

// ---- texts ----

namespace extension_detail_texts {

QString formatFileSize(double bytes)
{
    if (!(bytes >= 1))
        return QStringLiteral("-");
    const auto scaled = [](double x, const char *unit) {
        return QString::number(x, 'f', x >= 10 ? 1 : 2) + QLatin1String(unit);
    };
    if (bytes >= 1048576)
        return scaled(bytes / 1048576, " MB");
    if (bytes < 1024)
        return QString::number(static_cast<qint64>(bytes)) + QStringLiteral(" B");
    return scaled(bytes / 1024, " KB");
}

std::optional<QDateTime> parseMarketDate(const QString &raw)
{
    const QString text = raw.trimmed();
    if (text.isEmpty())
        return std::nullopt;
    bool isInteger = false;
    const qint64 number = text.toLongLong(&isInteger);
    if (isInteger && number > 0) {
        const qint64 ms = text.size() == 10 ? number * 1000 : number;
        return QDateTime::fromMSecsSinceEpoch(ms);
    }
    static const QRegularExpression iso(QStringLiteral(
        R"(^([+-]?\d{4,6})(?:-(\d{2})-(\d{2})|(\d{2})(\d{2}))(?:[T ](\d{2})(?::?(\d{2})(?::?(\d{2})(?:[.,](\d{1,9}))?)?)?)"
        R"(\s*(Z|[+-]\d{2}(?::?\d{2})?)?)?$)"));
    const QRegularExpressionMatch m = iso.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    const int year = m.captured(1).toInt();
    const int month = (m.captured(2).isEmpty() ? m.captured(4) : m.captured(2)).toInt();
    const int day = (m.captured(3).isEmpty() ? m.captured(5) : m.captured(3)).toInt();
    const QDate date(year, month, day);
    if (!date.isValid())
        return std::nullopt;
    const int hour = m.captured(6).toInt();
    const int minute = m.captured(7).toInt();
    const int second = m.captured(8).toInt();
    const int ms = m.captured(9).isEmpty() ? 0 : m.captured(9).left(3).leftJustified(3, u'0').toInt();
    const QTime time(hour, minute, second, ms);
    if (!time.isValid())
        return std::nullopt;
    const QString zone = m.captured(10);
    if (zone.isEmpty())
        return QDateTime(date, time);
    int offsetSeconds = 0;
    if (zone != u"Z") {
        const QString digits = QString(zone.mid(1)).remove(u':');
        offsetSeconds = digits.left(2).toInt() * 3600 + digits.mid(2).toInt() * 60;
        if (zone.startsWith(u'-'))
            offsetSeconds = -offsetSeconds;
    }
    return QDateTime(date, time, QTimeZone(offsetSeconds)).toLocalTime();
}

qint64 calendarDayDistance(const QDateTime &date, const QDateTime &now)
{
    const QDateTime from(date.toLocalTime().date(), QTime(0, 0));
    const QDateTime to(now.toLocalTime().date(), QTime(0, 0));
    return from.msecsTo(to) * 1000 / 86'400'000'000LL;
}

int calendarMonthDistance(const QDateTime &date, const QDateTime &now)
{
    const QDate d = date.toLocalTime().date();
    const QDate n = now.toLocalTime().date();
    int months = (n.year() - d.year()) * 12 + n.month() - d.month();
    if (n.day() < d.day())
        --months;
    return qMax(months, 0);
}

int calendarYearDistance(const QDateTime &date, const QDateTime &now)
{
    const QDate d = date.toLocalTime().date();
    const QDate n = now.toLocalTime().date();
    int years = n.year() - d.year();
    if (n.month() < d.month() || (n.month() == d.month() && n.day() < d.day()))
        --years;
    return qMax(years, 0);
}

namespace {
QString formatDate(const QString &text, const QDateTime &now, bool ago)
{
    const std::optional<QDateTime> date = parseMarketDate(text);
    if (!date)
        return QStringLiteral("-");
    const auto counted = [ago](const char *key, qint64 count) {
        return i18n(QLatin1String(key) + (ago ? QStringLiteral("_ago") : QString()),
                    {{QStringLiteral("count"), QString::number(count)}});
    };
    const qint64 days = calendarDayDistance(*date, now);
    if (days < 1)
        return i18n(QStringLiteral("extension_today"));
    if (days < 30)
        return counted("extension_days", days);
    const int months = calendarMonthDistance(*date, now);
    if (months < 12)
        return counted("extension_months", qMax(months, 1));
    return counted("extension_years", qMax(calendarYearDistance(*date, now), 1));
}
} // namespace

QString formatRelativeMarketDate(const QString &text, const QDateTime &now)
{
    return formatDate(text, now, true);
}

QString formatMarketElapsed(const QString &text, const QDateTime &now)
{
    return formatDate(text, now, false);
}

QString descriptionText(const MarketExtension &extension)
{
    if (!extension.detail.trimmed().isEmpty())
        return extension.detail.trimmed();
    if (!extension.describe.trimmed().isEmpty())
        return extension.describe.trimmed();
    return extension.describe;
}

QString versionText(const MarketExtension &extension)
{
    const QString version = extension.version.trimmed();
    return version.isEmpty() ? QStringLiteral("-") : QStringLiteral("v") + version;
}

QString sizeText(const MarketExtension &extension)
{
    return formatFileSize(extension.latestVersion.size >= 1 ? extension.latestVersion.size : extension.size);
}

QString lastUpdatedText(const MarketExtension &extension, const QDateTime &now)
{
    return formatRelativeMarketDate(market_extension_readers::firstNotBlank(
                                        {extension.updateTime, extension.latestVersion.updatedAt, extension.updatedAt}),
                                    now);
}

QString publishedText(const MarketExtension &extension, const QDateTime &now)
{
    return formatMarketElapsed(extension.releaseTime, now);
}

QString lastPublishedText(const MarketExtension &extension, const QDateTime &now)
{
    return formatRelativeMarketDate(extension.releaseTime, now);
}

QString withHardLineBreaks(const QString &markdown)
{
    const QStringList lines = markdown.split(u'\n');
    QStringList out;
    bool inFence = false;
    for (int i = 0; i < lines.size(); ++i) {
        QString line = lines.at(i);
        const QString trimmed = line.trimmed();
        if (trimmed.startsWith(QLatin1String("```")) || trimmed.startsWith(QLatin1String("~~~")))
            inFence = !inFence;
        const bool nextIsText = i + 1 < lines.size() && !lines.at(i + 1).trimmed().isEmpty();
        if (!inFence && !trimmed.isEmpty() && nextIsText && !line.endsWith(QLatin1String("  ")))
            line += QStringLiteral("  ");
        out.append(line);
    }
    return out.join(u'\n');
}

} // namespace extension_detail_texts

// ---- detail page ----

ExtensionDetailsPage::ExtensionDetailsPage(MarketExtension item, ExtensionController &controller, QWidget *parent)
    : QWidget(parent), m_item(std::move(item)), m_controller(controller)
{
    setObjectName(QStringLiteral("extensionDetailsPage"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *topBar = new QWidget;
    topBar->setFixedHeight(44);
    auto *bar = new QHBoxLayout(topBar);
    bar->setContentsMargins(12, 0, 12, 0);
    bar->setSpacing(8);
    ButtonWidget::Options back;
    back.icon = new IconWidget(MaterialGlyph::ArrowBack, IconWidget::Options::sized(18, kSecondaryText));
    back.hoverIconColor = QColor(Qt::white);
    back.tooltip = QStringLiteral("extension_back_to_market");
    back.width = 28;
    back.height = 28;
    back.onTap = [this] { m_controller.closeDetail(); };
    auto *backButton = new ButtonWidget(ButtonWidgetType::Icon, back);
    backButton->setObjectName(QStringLiteral("extensionBackButton"));
    bar->addWidget(backButton);
    m_topBarTitle = text(m_item.name(), Qt::white, 14, 600);
    m_topBarTitle->setVisible(false);
    bar->addWidget(m_topBarTitle, 1);
    bar->addStretch();
    m_detailLoading = new LoadingBar(40);
    m_detailLoading->setFixedWidth(120);
    bar->addWidget(m_detailLoading);
    column->addWidget(topBar);

    m_scroll = new QScrollArea;
    m_scroll->setObjectName(QStringLiteral("extensionDetailsScroll"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    column->addWidget(m_scroll, 1);
    connect(m_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int v) { handleScroll(v); });

    MarketState &state = m_controller.state;
    m_detailLoading->setVisible(state.detailLoading.value());
    m_subscriptions << state.detailLoading.listen([this](bool loading) { m_detailLoading->setVisible(loading); });
    m_subscriptions << state.actionLoading.listen([this](bool) { refreshActions(); });
    m_subscriptions << state.scoreSubmitting.listen([this](bool) { refreshActions(); });
    m_subscriptions << state.comments.listen([this](const auto &) { rebuildComments(); });
    m_subscriptions << state.commentsLoading.listen([this](bool) { rebuildComments(); });
    rebuild();
    m_localeListener = Translation::addLocaleListener([self = QPointer<ExtensionDetailsPage>(this)] {
        if (self)
            self->setItem(self->m_item);
    });
}

ExtensionDetailsPage::~ExtensionDetailsPage()
{
    *m_alive = false;
    Translation::removeLocaleListener(m_localeListener);
}

void ExtensionDetailsPage::setItem(MarketExtension item)
{
    m_item = std::move(item);
    const int offset = m_scroll->verticalScrollBar()->value();
    rebuild();
    m_scroll->widget()->adjustSize();
    m_scroll->verticalScrollBar()->setValue(offset);
}

void ExtensionDetailsPage::rebuild()
{
    m_topBarTitle->setText(m_item.name());
    auto *body = new QWidget;
    body->setObjectName(QStringLiteral("extensionDetailsBody"));
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(24, 12, 24, 24);
    column->setSpacing(24);
    column->addWidget(buildHeader());

    auto *content = new QHBoxLayout;
    content->setSpacing(18);
    auto *left = new QVBoxLayout;
    left->setSpacing(0);
    left->addWidget(buildTabs());
    left->addSpacing(40);
    auto *comments = new QWidget;
    m_commentsColumn = new QVBoxLayout(comments);
    m_commentsColumn->setContentsMargins(0, 0, 0, 0);
    m_commentsColumn->setSpacing(0);
    left->addWidget(comments);
    left->addStretch();
    content->addLayout(left, 1);
    content->addWidget(buildSidebar(), 0, Qt::AlignTop);
    column->addLayout(content);
    column->addStretch();

    m_body = body;
    m_scroll->setWidget(body); // deletes the previous body
    rebuildComments();
    refreshActions();
}

QWidget *ExtensionDetailsPage::buildHeader()
{
    auto *header = new QWidget;
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(18);
    row->addWidget(new ExtensionThumbnail(m_item, 128, 128), 0, Qt::AlignTop);

    auto *column = new QVBoxLayout;
    column->setSpacing(10);
    auto *first = new QHBoxLayout;
    first->setSpacing(8);
    first->addWidget(new ExtensionModePill(m_item.mode), 0, Qt::AlignVCenter);
    auto *name = text(m_item.name(), Qt::white, 22, 700, 2);
    name->setObjectName(QStringLiteral("extensionDetailName"));
    first->addWidget(name, 1);
    first->addWidget(buildActions(), 0, Qt::AlignTop);
    column->addLayout(first);
    column->addWidget(buildMetaRow());
    auto *summary = text(m_item.describe, kSecondaryText, 13, 400, 2);
    column->addWidget(summary);
    column->addStretch();
    row->addLayout(column, 1);
    return header;
}

QWidget *ExtensionDetailsPage::buildMetaRow()
{
    auto *meta = new QWidget;
    auto *flow = new FlowLayout(meta, 0, 8);
    auto *author = new QWidget;
    auto *authorRow = new QHBoxLayout(author);
    authorRow->setContentsMargins(0, 0, 0, 0);
    authorRow->setSpacing(4);
    if (m_item.authorInfo.certified)
        authorRow->addWidget(glyph(MaterialGlyph::Verified, 14, QColor::fromRgba(0xFF32A5E4)));
    auto *authorName = text(m_item.displayAuthorName(), kSecondaryText, 12);
    authorName->setMaximumWidth(180);
    authorRow->addWidget(authorName);
    flow->addWidget(author);
    flow->addWidget(separator());

    auto *rating = new QWidget;
    auto *ratingRow = new QHBoxLayout(rating);
    ratingRow->setContentsMargins(0, 0, 0, 0);
    ratingRow->setSpacing(4);
    ratingRow->addWidget(new MarketRatingStars(m_item.score, 14));
    ratingRow->addWidget(text(oneDecimal(m_item.score), kSecondaryText, 12));
    flow->addWidget(rating);
    flow->addWidget(separator());
    flow->addWidget(text(formatExtensionDownloadText(m_item.downloadCount), kSecondaryText, 12));

    const QStringList types = market_extension_readers::resolveMarketTypes(m_item.market);
    if (!types.isEmpty()) {
        flow->addWidget(separator());
        auto *pills = new QWidget;
        auto *pillRow = new QHBoxLayout(pills);
        pillRow->setContentsMargins(0, 0, 0, 0);
        pillRow->setSpacing(6);
        for (const QString &type : types)
            pillRow->addWidget(new MarketTypePill(type));
        flow->addWidget(pills);
    }
    return meta;
}

QWidget *ExtensionDetailsPage::buildActions()
{
    auto *actions = new QWidget;
    auto *row = new QHBoxLayout(actions);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    const auto primary = [](const QString &key, std::function<void()> tap) {
        ButtonWidget::Options options;
        options.onTap = std::move(tap);
        options.height = 32;
        options.padding = QMargins(18, 0, 18, 0);
        return ButtonWidget::primary(key, options);
    };
    const auto secondary = [](const QString &key, std::function<void()> tap) {
        ButtonWidget::Options options;
        options.height = 32;
        options.padding = QMargins(18, 0, 18, 0);
        return ButtonWidget::secondary(key, std::move(tap), options);
    };
    m_install = m_upgrade = m_rate = m_uninstall = nullptr;
    if (!m_item.installed) {
        m_install = primary(QStringLiteral("extension_install_action"),
                            [this] { runDetached(m_controller.installSelectedExtension()); });
        m_install->setObjectName(QStringLiteral("extensionInstallButton"));
        row->addWidget(m_install);
        return actions;
    }
    if (m_item.hasUpdate()) {
        m_upgrade = primary(QStringLiteral("extension_upgrade_action"),
                            [this] { runDetached(m_controller.upgradeSelectedExtension()); });
        m_upgrade->setObjectName(QStringLiteral("extensionUpgradeButton"));
        row->addWidget(m_upgrade);
    }
    m_rate = secondary(QStringLiteral("extension_score_action"), [this] { runDetached(showScoreDialog()); });
    m_rate->setObjectName(QStringLiteral("extensionRateButton"));
    row->addWidget(m_rate);
    m_uninstall = secondary(QStringLiteral("extension_uninstall_action"),
                            [this] { runDetached(m_controller.uninstallSelectedExtension()); });
    m_uninstall->setObjectName(QStringLiteral("extensionUninstallButton"));
    row->addWidget(m_uninstall);
    return actions;
}

void ExtensionDetailsPage::refreshActions()
{
    const bool acting = m_controller.state.actionLoading.value();
    const bool rating = m_controller.state.scoreSubmitting.value();
    for (ButtonWidget *button : {m_install, m_upgrade, m_uninstall}) {
        if (!button)
            continue;
        button->setLoading(acting);
        button->setEnabledState(!rating);
    }
    if (m_rate) {
        m_rate->setLoading(rating);
        m_rate->setEnabledState(!acting);
    }
}

QWidget *ExtensionDetailsPage::buildTabs()
{
    auto *tabs = new QWidget;
    auto *column = new QVBoxLayout(tabs);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *labels = new QHBoxLayout;
    labels->setSpacing(24);
    m_tabLabels.clear();
    const QStringList keys = {QStringLiteral("extension_details_tab"), QStringLiteral("extension_changelog_tab")};
    for (int i = 0; i < keys.size(); ++i) {
        // The label over its accent underline, which only the selected tab shows.
        auto *face = new QWidget;
        auto *stack = new QVBoxLayout(face);
        stack->setContentsMargins(0, 8, 0, 0);
        stack->setSpacing(6);
        stack->addWidget(text(keys.at(i), kGrey, 14, 600));
        auto *underline = rule();
        underline->setObjectName(QStringLiteral("underline"));
        underline->setFixedHeight(2);
        stack->addWidget(underline);
        ButtonWidget::Options options;
        options.child = face;
        options.onTap = [this, i] { showTab(i); };
        auto *tab = new ButtonWidget(ButtonWidgetType::Child, options);
        tab->setObjectName(QStringLiteral("extensionTab%1").arg(i));
        labels->addWidget(tab);
        m_tabLabels.append(tab);
    }
    labels->addStretch();
    column->addLayout(labels);
    column->addWidget(rule());
    column->addSpacing(12);
    m_markdown = new MarkdownView;
    m_markdown->setObjectName(QStringLiteral("extensionMarkdown"));
    column->addWidget(m_markdown);
    m_markdownEmpty = text(QString(), kGrey, 13);
    column->addWidget(m_markdownEmpty);
    showTab(m_tab);
    return tabs;
}

void ExtensionDetailsPage::showTab(int index)
{
    m_tab = index;
    for (int i = 0; i < m_tabLabels.size(); ++i) {
        QWidget *tab = m_tabLabels.at(i);
        if (!tab)
            continue;
        if (auto *label = tab->findChild<TextWidget *>())
            label->setColor(i == index ? Qt::white : kGrey);
        if (auto *underline = tab->findChild<QWidget *>(QStringLiteral("underline"))) {
            QPalette palette = underline->palette();
            palette.setColor(QPalette::Window, i == index ? kAccent : QColor(Qt::transparent));
            underline->setPalette(palette);
        }
        tab->setProperty("selected", i == index);
    }
    const QString source = index == 0 ? extension_detail_texts::descriptionText(m_item) : m_item.latestVersion.detailed;
    const QString trimmed = source.trimmed();
    m_markdown->setVisible(!trimmed.isEmpty());
    m_markdownEmpty->setVisible(trimmed.isEmpty());
    if (trimmed.isEmpty())
        static_cast<TextWidget *>(m_markdownEmpty)
            ->setText(index == 0 ? QStringLiteral("extension_empty_details")
                                 : QStringLiteral("extension_empty_changelog"));
    else
        static_cast<MarkdownView *>(m_markdown)->showMarkdown(trimmed);
}

QWidget *ExtensionDetailsPage::buildSidebar()
{
    using namespace extension_detail_texts;
    auto *sidebar = new QWidget;
    sidebar->setObjectName(QStringLiteral("extensionSidebar"));
    sidebar->setFixedWidth(270);
    auto *column = new QVBoxLayout(sidebar);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    const QDateTime now = localNow();
    const auto section = [&](const QString &titleKey) {
        if (column->count() > 0)
            column->addSpacing(14);
        column->addWidget(text(titleKey, Qt::white, 14, 600));
        column->addWidget(rule());
    };
    const auto row = [&](const QString &labelKey, const QString &value) {
        auto *line = new QHBoxLayout;
        line->setSpacing(8);
        auto *label = text(labelKey, kGrey, 12);
        label->setFixedWidth(86);
        line->addWidget(label, 0, Qt::AlignTop);
        line->addWidget(text(value, kSecondaryText, 12, 400, 2), 1);
        column->addLayout(line);
    };
    section(QStringLiteral("extension_install_section"));
    if (m_item.installed && !m_item.currentVersion.trimmed().isEmpty())
        row(QStringLiteral("extension_installed"), QStringLiteral("v") + m_item.currentVersion.trimmed());
    row(QStringLiteral("extension_version"), versionText(m_item));
    row(QStringLiteral("extension_last_updated"), lastUpdatedText(m_item, now));
    row(QStringLiteral("extension_size"), sizeText(m_item));
    section(QStringLiteral("extension_market_section"));
    row(QStringLiteral("extension_published"), publishedText(m_item, now));
    row(QStringLiteral("extension_last_published"), lastPublishedText(m_item, now));
    section(QStringLiteral("extension_category_section"));
    auto *pills = new QWidget;
    auto *flow = new FlowLayout(pills, 8, 8);
    for (const QString &name : m_item.categoryNames())
        flow->addWidget(new MarketCategoryPill(name));
    column->addWidget(pills);
    return sidebar;
}

void ExtensionDetailsPage::rebuildComments()
{
    if (!m_commentsColumn)
        return;
    clearLayout(m_commentsColumn);
    m_commentsColumn->addWidget(text(QStringLiteral("extension_comments"), Qt::white, 14, 600));
    m_commentsColumn->addSpacing(8);
    m_commentsColumn->addWidget(rule());
    m_commentsColumn->addSpacing(10);
    const MarketState &state = m_controller.state;
    const QList<MarketExtensionComment> &comments = state.comments.value();
    if (state.commentsLoading.value()) {
        auto *bar = new LoadingBar(80);
        bar->setObjectName(QStringLiteral("extensionCommentsLoading"));
        m_commentsColumn->addWidget(bar);
        m_commentsColumn->addSpacing(6);
    } else if (comments.isEmpty()) {
        auto *empty = text(QStringLiteral("extension_no_comments"), kGrey, 13);
        empty->setObjectName(QStringLiteral("extensionNoComments"));
        m_commentsColumn->addWidget(empty);
    }
    for (const MarketExtensionComment &comment : comments)
        m_commentsColumn->addWidget(buildCommentCard(comment, 0));
}

QWidget *ExtensionDetailsPage::buildCommentCard(const MarketExtensionComment &comment, int depth)
{
    auto *card = new QWidget;
    card->setObjectName(QStringLiteral("extensionComment"));
    card->setProperty("depth", depth);
    card->setAttribute(Qt::WA_StyledBackground);
    card->setStyleSheet(QStringLiteral("#extensionComment { background: %1; border-radius: 6px; }")
                            .arg(depth == 0 ? QStringLiteral("#2B2B2B") : QStringLiteral("#232323")));
    auto *outer = new QVBoxLayout;
    outer->setContentsMargins(0, 0, 0, depth == 0 ? 10 : 8);
    auto *column = new QVBoxLayout(card);
    const int inset = depth == 0 ? 12 : 10;
    column->setContentsMargins(inset, inset, inset, inset);
    column->setSpacing(6);

    auto *header = new QHBoxLayout;
    header->setSpacing(6);
    if (comment.certified)
        header->addWidget(glyph(MaterialGlyph::Verified, 13, QColor::fromRgba(0xFF32A5E4)));
    header->addWidget(text(comment.displayAuthorName(), Qt::white, 12, 600), 1);
    if (comment.score > 0) {
        header->addWidget(new MarketRatingStars(comment.score, 13));
        header->addWidget(text(oneDecimal(comment.score), kSecondaryText, 12));
    }
    const QString when = extension_detail_texts::formatRelativeMarketDate(market_extension_readers::firstNotBlank(
                                                                              {comment.createdAt, comment.updatedAt}),
                                                                          localNow());
    if (when != u"-")
        header->addWidget(text(when, kGrey, 11));
    column->addLayout(header);
    const bool blank = comment.details.trimmed().isEmpty();
    auto *details = text(blank ? QStringLiteral("extension_empty_comment") : comment.details,
                         blank ? kGrey : kSecondaryText, 13, 400, 100);
    column->addWidget(details);
    if (!comment.replies.isEmpty()) {
        auto *replies = new QWidget;
        replies->setObjectName(QStringLiteral("extensionReplies"));
        replies->setAttribute(Qt::WA_StyledBackground);
        replies->setStyleSheet(QStringLiteral("#extensionReplies { border-left: 1px solid #3B3B3B; }"));
        auto *nested = new QVBoxLayout(replies);
        nested->setContentsMargins(12, 0, 0, 0);
        nested->setSpacing(0);
        for (const MarketExtensionComment &reply : comment.replies)
            nested->addWidget(buildCommentCard(reply, depth + 1));
        column->addWidget(replies);
    }
    auto *holder = new QWidget;
    outer->addWidget(card);
    holder->setLayout(outer);
    outer->setContentsMargins(0, 0, 0, depth == 0 ? 10 : 8);
    return holder;
}

void ExtensionDetailsPage::handleScroll(int offset)
{
    const bool show = offset >= kTopBarTitleOffset;
    if (show == m_showTopBarTitle)
        return;
    m_showTopBarTitle = show;
    m_topBarTitle->setVisible(show);
}

QCoro::Task<> ExtensionDetailsPage::showScoreDialog()
{
    const std::weak_ptr<bool> alive = m_alive;
    QPointer<ExtensionDetailsPage> self(this);
    const std::optional<bool> result = co_await ExtensionScoreDialog::show(this, m_controller, m_item);
    if (alive.expired() || !self || result != std::optional<bool>(true))
        co_return;
    AppAlertOptions options;
    options.title = QStringLiteral("extension_score_success_title");
    co_await AppAlertDialog::show(self, QStringLiteral("extension_score_success_message"), AppAlertType::Success,
                                  options);
}

// ---- score dialog ----

ExtensionScoreDialog::ExtensionScoreDialog(ExtensionController &controller, MarketExtension extension, QWidget *parent)
    : QWidget(parent), m_controller(controller), m_extension(std::move(extension))
{
    setObjectName(QStringLiteral("extensionScoreDialog"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(15, 15, 15, 15);
    column->setSpacing(10);
    column->addWidget(text(QStringLiteral("extension_score_title"), kSecondaryText, 13));

    m_starRow = new QWidget;
    m_starRow->setObjectName(QStringLiteral("extensionScoreStars"));
    m_starRow->installEventFilter(this);
    auto *stars = new QHBoxLayout(m_starRow);
    stars->setContentsMargins(0, 0, 0, 0);
    stars->setSpacing(4);
    for (int value = 1; value <= 5; ++value) {
        auto *star = new ScoreStar(value, 24);
        star->setObjectName(QStringLiteral("extensionScoreStar%1").arg(value));
        star->setToolTip(
            i18n(QStringLiteral("extension_star_tooltip"), {{QStringLiteral("value"), QString::number(value)}}));
        star->installEventFilter(this);
        stars->addWidget(star);
        m_stars.append(star);
    }
    auto *scoreRow = new QHBoxLayout;
    scoreRow->addWidget(m_starRow);
    scoreRow->addSpacing(10);
    m_scoreText = text(QString(), kGrey, 13, 600);
    m_scoreText->setObjectName(QStringLiteral("extensionScoreText"));
    m_scoreText->setMinimumWidth(64);
    scoreRow->addWidget(m_scoreText);
    scoreRow->addStretch();
    column->addLayout(scoreRow);

    column->addWidget(text(QStringLiteral("extension_comment_label"), kSecondaryText, 13));
    InputWidget::Options input;
    input.hintText = QStringLiteral("extension_comment_placeholder");
    input.keyboardType = InputKeyboardType::Multiline;
    input.minLines = 4;
    input.maxLines = 5;
    input.onChanged = [this](const QString &) {
        if (!m_errorText.isEmpty())
            setErrorText({});
    };
    m_comment = new InputWidget(InputWidgetType::TextBorder, input);
    m_comment->setObjectName(QStringLiteral("extensionScoreComment"));
    column->addWidget(m_comment);
    m_error = text(QString(), kRed, 12, 400, 2);
    m_error->setObjectName(QStringLiteral("extensionScoreError"));
    m_error->setVisible(false);
    column->addWidget(m_error);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    ButtonWidget::Options cancel;
    cancel.height = 32;
    cancel.padding = QMargins(18, 0, 18, 0);
    m_cancel = ButtonWidget::secondary(
        QStringLiteral("extension_cancel_action"), [this] { DialogRoute::maybePop(this, false); }, cancel);
    m_cancel->setObjectName(QStringLiteral("extensionScoreCancel"));
    buttons->addWidget(m_cancel);
    buttons->addSpacing(10);
    ButtonWidget::Options submit;
    submit.height = 32;
    submit.padding = QMargins(18, 0, 18, 0);
    submit.onTap = [this] { runDetached(this->submit()); };
    m_submit = ButtonWidget::primary(QStringLiteral("extension_submit_action"), submit);
    m_submit->setObjectName(QStringLiteral("extensionScoreSubmit"));
    buttons->addWidget(m_submit);
    column->addLayout(buttons);

    m_subscriptions << m_controller.state.scoreSubmitting.listen([this](bool) { refreshSubmitting(); });
    refreshStars();
    refreshSubmitting();
}

ExtensionScoreDialog::~ExtensionScoreDialog()
{
    *m_alive = false;
}

QCoro::Task<std::optional<bool>> ExtensionScoreDialog::show(QWidget *context, ExtensionController &controller,
                                                            MarketExtension extension)
{
    auto *dialog = new ExtensionScoreDialog(controller, std::move(extension));
    AppDialog::ShowOptions options;
    options.draggable = true;
    options.barrierDismissible = false;
    const std::optional<QVariant> result = co_await AppDialog::show(context, dialog,
                                                                    QStringLiteral("extension_score_title"), 420,
                                                                    options);
    if (!result || !result->isValid())
        co_return std::nullopt;
    co_return result->toBool();
}

void ExtensionScoreDialog::setScore(int value)
{
    if (m_controller.state.scoreSubmitting.value())
        return;
    m_score = value;
    m_hoverScore.reset();
    if (m_errorText == i18n(QStringLiteral("extension_score_required")))
        setErrorText({});
    refreshStars();
}

void ExtensionScoreDialog::updateHoverScore(std::optional<int> value)
{
    if (m_controller.state.scoreSubmitting.value() || value == m_hoverScore)
        return;
    m_hoverScore = value;
    refreshStars();
}

bool ExtensionScoreDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_starRow && event->type() == QEvent::Leave) {
        updateHoverScore(std::nullopt);
    } else if (auto *star = dynamic_cast<ScoreStar *>(watched)) {
        switch (event->type()) {
        case QEvent::Enter:
        case QEvent::MouseMove:
            updateHoverScore(star->value());
            break;
        case QEvent::MouseButtonRelease:
            if (static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton
                && star->rect().contains(static_cast<QMouseEvent *>(event)->position().toPoint()))
                setScore(star->value());
            return true;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void ExtensionScoreDialog::refreshStars()
{
    const int shown = displayScore();
    for (QWidget *widget : std::as_const(m_stars)) {
        auto *star = static_cast<ScoreStar *>(widget);
        star->setLit(shown >= star->value());
    }
    m_scoreText->setText(
        shown > 0 ? i18n(QStringLiteral("extension_score_value"), {{QStringLiteral("score"), QString::number(shown)}})
                  : QStringLiteral("extension_zero_score"));
    m_scoreText->setColor(shown < 1 ? kGrey : kGold);
}

void ExtensionScoreDialog::refreshSubmitting()
{
    const bool submitting = m_controller.state.scoreSubmitting.value();
    m_submit->setLoading(submitting);
    m_submit->setEnabledState(!submitting);
    m_cancel->setEnabledState(!submitting);
}

void ExtensionScoreDialog::setErrorText(const QString &text)
{
    m_errorText = text;
    m_error->setText(text);
    m_error->setVisible(!text.isEmpty());
}

QCoro::Task<> ExtensionScoreDialog::submit()
{
    if (m_score <= 0) {
        setErrorText(i18n(QStringLiteral("extension_score_required")));
        co_return;
    }
    const QString comment = m_comment->text().trimmed();
    if (comment.isEmpty()) {
        setErrorText(i18n(QStringLiteral("extension_comment_required")));
        co_return;
    }
    setErrorText({});
    const std::weak_ptr<bool> alive = m_alive;
    QPointer<ExtensionScoreDialog> self(this);
    const bool ok = co_await m_controller.submitExtensionScore(comment, m_extension, m_score);
    if (ok && !alive.expired() && self)
        DialogRoute::maybePop(self, true);
}
