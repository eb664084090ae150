#include "host/first_frame_preload.h"

#include "core/i18n/translation.h"
#include "ui/kit/icon_registry.h"
#include "ui/kit/lumtra_theme.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>

FirstFramePreload::FirstFramePreload()
    : m_thread([] {
          // In the order the start-up first asks for them.
          Translation::localeUsEn();
          QFontDatabase::families();
          // A measurement in the theme's font looks up its fallback families,
          // which the database keeps for every thread; the font itself is
          // loaded again by the main thread, whose fonts are its own.
          QFont themeFont = QGuiApplication::font();
          themeFont.setFamilies(LumtraTheme::fontFamilies());
          QFontMetricsF(themeFont).horizontalAdvance(QStringLiteral("0"));
          IconRegistry::materialFont(16);
      })
{
}
