#pragma once

#include "ui/kit/window_chrome_theme.h"

#include <QColor>
#include <QFont>
#include <QList>
#include <QPalette>

#include <memory>

// The colour roles that Qt's own views fall back to where a control gives no
// colours of its own; derived from one seed colour, dark.
struct ColorScheme {
    QColor primary;
    QColor onPrimary;
    QColor primaryContainer;
    QColor secondary;
    QColor onSecondary;
    QColor error;
    QColor onError;
    QColor surface;
    QColor onSurface;
    QColor outline;

    static ColorScheme fromSeedDark(const QColor &seed);
};

// The one dark theme of every window.
struct LumtraTheme {
    QPalette palette;
    QFont font;
    ColorScheme colorScheme;
    QColor scaffoldBackground;
    QColor bodyTextColor;
    QColor displayTextColor;
    QColor primaryBodyTextColor;
    QColor primaryDisplayTextColor;
    QList<std::shared_ptr<const ThemeExtension>> extensions;

    template <class T>
    std::shared_ptr<const T> extension() const
    {
        for (const auto &item : extensions)
            if (auto typed = std::dynamic_pointer_cast<const T>(item))
                return typed;
        return nullptr;
    }

    // Sets palette and font on the application (widget null) or on one window.
    void apply(class QWidget *widget = nullptr) const;

    // Families in fallback order: Latin first, then the CJK face for Chinese.
    static QStringList fontFamilies();
};

LumtraTheme buildLumtraTheme(std::shared_ptr<const WindowChromeTheme> windowChromeTheme = nullptr);
