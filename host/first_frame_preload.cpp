#include "host/first_frame_preload.h"

#include "core/i18n/translation.h"
#include "host/font_config_preload.h"
#include "ui/kit/icon_registry.h"
#include "ui/kit/lumtra_theme.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>

FirstFramePreload::FirstFramePreload(const FontConfigPreload *fontConfig)
    : m_fonts([fontConfig] {
          // The font database is the longest read (fontconfig's configuration
          // first), and the main window's first text measurement waits for it.
          if (fontConfig)
              fontConfig->wait();
          QFontDatabase::families();
          // A measurement in the theme's font looks up its fallback families,
          // which the database keeps for every thread; the font itself is
          // loaded again by the main thread, whose fonts are its own.
          QFont themeFont = QGuiApplication::font();
          themeFont.setFamilies(LumtraTheme::fontFamilies());
          QFontMetricsF(themeFont).horizontalAdvance(QStringLiteral("0"));
          IconRegistry::materialFont(16);
      }),
      m_translations([] { Translation::localeUsEn(); })
{
}
