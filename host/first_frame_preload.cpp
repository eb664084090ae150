#include "host/first_frame_preload.h"

#include "core/i18n/translation.h"
#include "ui/kit/icon_registry.h"

#include <QFontDatabase>

FirstFramePreload::FirstFramePreload()
    : m_thread([] {
          // In the order the start-up first asks for them.
          Translation::localeUsEn();
          QFontDatabase::families();
          IconRegistry::materialFont(16);
      })
{
}
