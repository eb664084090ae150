#include "host/first_frame_preload.h"

#include "chart/src/core/time_zone_table.h"
#include "core/i18n/translation.h"
#include "host/preload_thread.h"
#include "ui/kit/app_switch.h"
#include "ui/kit/lumtra_theme.h"
#include "ui/kit/select_widget.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>

namespace {

void readFonts()
{
    // The font database is the longest read, and the main window's first
    // text measurement waits for it.
    QFontDatabase::families();
    // A measurement in the theme's font looks up its fallback families,
    // which the database keeps for every thread; the font itself is loaded
    // again by the main thread, whose fonts are its own.
    QFont themeFont = QGuiApplication::font();
    themeFont.setFamilies(LumtraTheme::fontFamilies());
    const QFontMetricsF themeMetrics(themeFont);
    themeMetrics.horizontalAdvance(QStringLiteral("0"));
    // Qt keeps the bound it checks every font's bearings table against from
    // the first font asked for its bearings, in the process: the theme
    // font's, as when the main thread lays out the first text. After the icon
    // font's, the theme font's table fails that check and each of its engines
    // measures glyphs for its bearings instead.
    themeMetrics.minRightBearing();
    // The first frame's one glyph of the icon font: the selects' arrow.
    SelectWidget::drawArrowAhead();
}

} // namespace

void FirstFramePreload::readAheadOfTheApplication()
{
    // The shipped time zones: the settings' read checks the configured zone
    // against them early in the start-up, long before the main thread first
    // asks for a translation.
    TimeZoneTable::shipped();
    Translation::localeUsEn();
}

FirstFramePreload::FirstFramePreload(PreloadThread &preloadThread)
    : m_handedOver(preloadThread.then([] {
          readFonts();
          // Last: its first paint's helper threads start there, and its
          // glow's rings are kept.
          AppSwitch::paintTrackAhead();
      }))
{
}

FirstFramePreload::~FirstFramePreload()
{
    m_handedOver.wait();
}
