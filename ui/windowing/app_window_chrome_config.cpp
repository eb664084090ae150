#include "ui/windowing/app_window_chrome_config.h"

size_t qHash(const AppWindowChromeConfig &chrome, size_t seed) noexcept
{
    const int flags = (chrome.fixedSize ? 1 : 0) | (chrome.disableMaximizeButton ? 2 : 0)
                      | (chrome.showSystemTitleBar ? 4 : 0) | (chrome.darkWindowTitleBar ? 8 : 0)
                      | (chrome.linuxUseDialogTypeHint ? 16 : 0);
    const quint64 colour = chrome.backgroundColor ? (quint64(1) << 32) | chrome.backgroundColor->rgba() : 0;
    return qHashMulti(seed, flags, colour);
}
