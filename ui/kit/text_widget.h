#pragma once

#include <QColor>
#include <QFont>
#include <QWidget>

#include <optional>

enum class TextOverflow { Clip, Ellipsis, Fade };

struct TextStyle {
    QColor color = QColor::fromRgba(0xFFB2B2B2);
    double size = 12;
    int weight = 400;
};

struct TextWidgetOptions {
    TextStyle style;
    std::optional<QColor> color;
    std::optional<double> size;
    std::optional<int> weight;
    std::optional<double> height; // line-height factor
    std::optional<int> maxLines;
    bool softWrap = true;
    TextOverflow overflow = TextOverflow::Clip;
    Qt::Alignment textAlign = Qt::AlignLeft;
};

// The application's one text label. The text is a translation key (any other
// text shows unchanged), looked up again whenever the language changes.
class TextWidget : public QWidget {
    Q_OBJECT
public:
    using Options = TextWidgetOptions;

    explicit TextWidget(const QString &text, QWidget *parent = nullptr);
    TextWidget(const QString &text, const Options &options, QWidget *parent = nullptr);
    ~TextWidget() override;

    // A button label: base colour `color`, weight 500, font size `size`, one
    // unwrapped line.
    static TextWidget *button(const QColor &color, const QString &text, double size = 13,
                              std::optional<int> maxLines = std::nullopt, TextOverflow overflow = TextOverflow::Clip);

    const QString &text() const { return m_text; }
    QString displayText() const;
    const Options &options() const { return m_options; }
    QColor effectiveColor() const { return m_options.color.value_or(m_options.style.color); }
    QFont effectiveFont() const;

    void setText(const QString &text);
    void setColor(const QColor &color);
    void setOptions(const Options &options);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

    // Whether the text is cut short at the present size.
    bool isElided() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    // A text cut short shows in full as its tooltip (unless one is set).
    bool event(QEvent *event) override;

private:
    struct Line {
        QString text;
        bool elided = false;
    };
    // The lines at `width` (-1: unwrapped), kept while the shown text, the
    // font and the width stay: a layout asks a label's size several times
    // per pass, and its paint lays the same lines out again.
    const QList<Line> &layoutLines(int width) const;
    QList<Line> measureLines(const QString &text, const QFont &font, int width) const;
    double lineHeight() const;
    void refresh();
    void forgetLayout() const;

    struct KeptLines {
        QString text;
        int width = 0;
        QList<Line> lines;
    };

    QString m_text;
    Options m_options;
    int m_localeListener = -1;
    // The font, kept while the application's font (its base) stays: one font
    // shares its engines' lookups, a font made anew looks them up again.
    mutable std::optional<QFont> m_font;
    mutable QFont m_fontBase;
    // The unwrapped lines (the size hint's) and the last wrapped ones.
    mutable std::optional<KeptLines> m_natural;
    mutable std::optional<KeptLines> m_wrapped;
    mutable std::optional<QSize> m_sizeHint;
};
