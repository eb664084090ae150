#pragma once

#include <future>

class PreloadThread;

// Reads, on the PreloadThread started at the start of main while the main
// thread runs the start-up, what the first frame needs and what may be read
// off the main thread: once fontconfig's configuration is read, the process's
// font database (the list of system fonts: the larger part of the launch's
// first text measurement), the theme font's fallback families, the icon font
// and the selects' arrow drawn in it (the first frame's only glyph of that
// font), then the market switch's track, whose glow the raster engine fills
// on helper threads that are then started there instead of in the main
// thread's first paint (the glow's cut-out rings are kept for the main
// thread's paint as well). readAheadOfTheApplication, given to the preload
// thread as its work beside, reads the shipped time zones and the English
// translation table, so the fonts do not wait behind them. Each of them is
// built once behind its own lock, so the main thread finds it ready or waits
// only for the rest, and the main thread starts no thread for them.
// Built after the application object; waited for before it goes.
class FirstFramePreload {
public:
    explicit FirstFramePreload(PreloadThread &preloadThread);
    ~FirstFramePreload();
    FirstFramePreload(const FirstFramePreload &) = delete;
    FirstFramePreload &operator=(const FirstFramePreload &) = delete;

    // What needs no application object: the time zones and the English table,
    // read from the start of main.
    static void readAheadOfTheApplication();

private:
    // The reads handed to the preload thread.
    std::future<void> m_handedOver;
};
