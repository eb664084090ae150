#pragma once

#include "ui/kit/icon_widget.h"

#include <QColor>
#include <QMargins>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QLineEdit;
class QPlainTextEdit;
class QVariantAnimation;
#include "ui/kit/text_controller.h"
class TextWidget;

enum class InputWidgetType { Text, SuffixTextFilled, TextBorder, Search };
enum class InputKeyboardType { Text, Multiline, EmailAddress, Number, Decimal, SignedDecimal };
enum class TextInputAction { None, Done, Search, Go, Send, Next, Previous, Newline };

// Turns an edit into the text to keep (old text, proposed text).
using InputFormatter = std::function<QString(const QString &oldText, const QString &newText)>;

struct InputWidgetOptions {
    TextController *controller = nullptr;
    QString hintText;
    std::optional<InputKeyboardType> keyboardType;
    bool obscureText = false;
    bool readOnly = false;
    int maxLines = 1;
    int minLines = 1;
    double fontSize = 13;
    IconWidget *prefixIcon = nullptr;
    QMargins iconPadding{8, 0, 3, 0};
    double prefixIconWidth = 30;
    QWidget *suffix = nullptr;
    QString suffixText;
    double suffixFontSize = 12;
    QColor suffixColor = QColor::fromRgba(0xFFB2B2B2);
    TextInputAction textInputAction = TextInputAction::None;
    QList<InputFormatter> inputFormatters;
    Qt::Alignment textAlign = Qt::AlignLeft;
    std::optional<QColor> fillColor;
    bool enableHoverHighlight = true;
    QColor borderColor = QColor::fromRgba(0xFF222222);
    double borderRadius = 5;
    QMargins contentPadding{5, 9, 5, 9};
    QString title;
    QColor titleColor = QColor::fromRgba(0xFFB2B2B2);
    std::function<void(const QString &)> onChanged;
    std::function<void(const QString &)> onSubmitted;
};

// The application's one text field: dark rounded field with an optional
// caption, prefix icon, suffix and a soft hover highlight.
class InputWidget : public QWidget {
    Q_OBJECT
public:
    using Options = InputWidgetOptions;

    InputWidget(InputWidgetType type, Options options, QWidget *parent = nullptr);
    ~InputWidget() override;

    static InputWidget *search(QColor borderColor, QMargins contentPadding, QColor fillColor, const QString &hintText,
                               double borderRadius, double prefixIconWidth, Options options = {});
    static InputWidget *suffixTextFilled(TextController *controller, std::function<void(const QString &)> onSubmitted,
                                         const QString &suffixText, const QString &title);

    QString text() const;
    void setText(const QString &text);
    InputWidgetType type() const { return m_type; }
    const Options &options() const { return m_options; }
    bool isMultiLine() const;
    // The editing widget (QLineEdit or QPlainTextEdit).
    QWidget *editor() const;
    QLineEdit *lineEdit() const { return m_lineEdit; }
    QColor backgroundColor() const;
    double hoverAmount() const { return m_hover; }
    TextController *boundController() const { return m_bound; }
    // Points the field at another controller (null: its own).
    void setController(TextController *controller);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void bindController();
    void showText(const QString &text);
    void handleEdit(const QString &newText);
    void animateHover(bool on);
    void showPlaceholder();

    InputWidgetType m_type;
    Options m_options;
    QPointer<TextController> m_callerController;
    TextController *m_ownController = nullptr;
    QPointer<TextController> m_bound;
    QString m_lastKnownText;
    QLineEdit *m_lineEdit = nullptr;
    QPlainTextEdit *m_textEdit = nullptr;
    QWidget *m_field = nullptr;
    TextWidget *m_caption = nullptr;
    QVariantAnimation *m_hoverAnimation = nullptr;
    double m_hover = 0;
    bool m_hovering = false;
    bool m_updating = false;
    int m_localeListener = -1;
};
