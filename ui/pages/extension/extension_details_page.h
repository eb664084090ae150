#pragma once

#include "framework/reactive.h"
#include "strategy/extensions/market_extension.h"

#include <QCoroTask>
#include <QDateTime>
#include <QPointer>
#include <QWidget>

#include <optional>

class ButtonWidget;
class ExtensionController;
class InputWidget;
class LoadingBar;
class QScrollArea;
class QTextEdit;
class QVBoxLayout;
class TextWidget;

// The texts of the detail page: sizes, market dates and the fallbacks of
// empty values. Dates are measured in calendar days, months and years of
// local time against `now`.
namespace extension_detail_texts {
QString formatFileSize(double bytes);
// Epoch seconds (10 digits) or milliseconds (any other positive integer), or
// an ISO 8601 date with an optional time and zone; local time.
std::optional<QDateTime> parseMarketDate(const QString &text);
qint64 calendarDayDistance(const QDateTime &date, const QDateTime &now);
int calendarMonthDistance(const QDateTime &date, const QDateTime &now);
int calendarYearDistance(const QDateTime &date, const QDateTime &now);
QString formatRelativeMarketDate(const QString &text, const QDateTime &now);
QString formatMarketElapsed(const QString &text, const QDateTime &now);

QString descriptionText(const MarketExtension &extension);
QString versionText(const MarketExtension &extension);
QString sizeText(const MarketExtension &extension);
QString lastUpdatedText(const MarketExtension &extension, const QDateTime &now);
QString publishedText(const MarketExtension &extension, const QDateTime &now);
QString lastPublishedText(const MarketExtension &extension, const QDateTime &now);
// Markdown as the page renders it: a single line break stays a line break.
QString withHardLineBreaks(const QString &markdown);
} // namespace extension_detail_texts

// One market extension inside the market tab: header with actions, the
// description and changelog as Markdown, install and market facts, categories
// and the comments. Everything shown comes from the item and the controller's
// observable state; every action is a controller call.
class ExtensionDetailsPage : public QWidget {
    Q_OBJECT
public:
    ExtensionDetailsPage(MarketExtension item, ExtensionController &controller, QWidget *parent = nullptr);
    ~ExtensionDetailsPage() override;

    // The selection was replaced (detail fetched, installed, upgraded, rated):
    // the page shows it and keeps its scroll position.
    void setItem(MarketExtension item);
    const MarketExtension &item() const { return m_item; }

    bool showsTopBarTitle() const { return m_showTopBarTitle; }
    QScrollArea *scrollArea() const { return m_scroll; }
    // The rendered Markdown of the selected tab.
    QTextEdit *markdownView() const { return m_markdown; }

    static constexpr int kTopBarTitleOffset = 300;

private:
    void rebuild();
    QWidget *buildHeader();
    QWidget *buildMetaRow();
    QWidget *buildActions();
    void refreshActions();
    QWidget *buildTabs();
    void showTab(int index);
    QWidget *buildSidebar();
    void rebuildComments();
    QWidget *buildCommentCard(const MarketExtensionComment &comment, int depth);
    void handleScroll(int offset);
    QCoro::Task<> showScoreDialog();

    MarketExtension m_item;
    ExtensionController &m_controller;
    QScrollArea *m_scroll = nullptr;
    TextWidget *m_topBarTitle = nullptr;
    LoadingBar *m_detailLoading = nullptr;
    QWidget *m_body = nullptr;
    QVBoxLayout *m_commentsColumn = nullptr;
    QList<QPointer<QWidget>> m_tabLabels;
    QTextEdit *m_markdown = nullptr;
    QWidget *m_markdownEmpty = nullptr;
    ButtonWidget *m_install = nullptr;
    ButtonWidget *m_upgrade = nullptr;
    ButtonWidget *m_rate = nullptr;
    ButtonWidget *m_uninstall = nullptr;
    int m_tab = 0;
    bool m_showTopBarTitle = false;
    int m_localeListener = -1;
    SubscriptionBag m_subscriptions;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

// The rating dialog: one to five stars and a comment, both required. It
// closes with true only when the controller reports the rating submitted.
class ExtensionScoreDialog : public QWidget {
    Q_OBJECT
public:
    ExtensionScoreDialog(ExtensionController &controller, MarketExtension extension, QWidget *parent = nullptr);
    ~ExtensionScoreDialog() override;

    // Opens the dialog over `context`; true after a successful submit, false
    // after Cancel, none when it was closed otherwise.
    static QCoro::Task<std::optional<bool>> show(QWidget *context, ExtensionController &controller,
                                                 MarketExtension extension);

    int score() const { return m_score; }
    std::optional<int> hoverScore() const { return m_hoverScore; }
    int displayScore() const { return m_hoverScore.value_or(m_score); }
    QString errorText() const { return m_errorText; }
    QWidget *star(int value) const { return m_stars.value(value - 1); }
    InputWidget *commentInput() const { return m_comment; }
    ButtonWidget *submitButton() const { return m_submit; }
    ButtonWidget *cancelButton() const { return m_cancel; }

    void setScore(int value);
    void updateHoverScore(std::optional<int> value);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QCoro::Task<> submit();
    void setErrorText(const QString &text);
    void refreshStars();
    void refreshSubmitting();

    ExtensionController &m_controller;
    MarketExtension m_extension;
    int m_score = 0;
    std::optional<int> m_hoverScore;
    QString m_errorText;
    QList<QWidget *> m_stars;
    QWidget *m_starRow = nullptr;
    TextWidget *m_scoreText = nullptr;
    InputWidget *m_comment = nullptr;
    TextWidget *m_error = nullptr;
    ButtonWidget *m_submit = nullptr;
    ButtonWidget *m_cancel = nullptr;
    SubscriptionBag m_subscriptions;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
