#pragma once

#include "ui/kit/app_colors.h"

#include <QPalette>
#include <QWidget>

// Fills a widget (or a scroll area's viewport) with a flat colour, so a panel
// looks the same inside the main window and on its own.
inline void fillWidgetBackground(QWidget *widget, QRgb rgb = AppColors::windowBackground)
{
    widget->setAutoFillBackground(true);
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, QColor::fromRgba(rgb));
    palette.setColor(QPalette::Base, QColor::fromRgba(rgb));
    widget->setPalette(palette);
}
