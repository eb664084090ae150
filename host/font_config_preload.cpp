#include "host/font_config_preload.h"

#include <fontconfig/fontconfig.h>

FontConfigPreload::FontConfigPreload() : m_read(std::async(std::launch::async, [] { FcInit(); }).share()) {}

void FontConfigPreload::wait() const
{
    m_read.wait();
}
