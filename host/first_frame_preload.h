#pragma once

#include <future>
#include <thread>

class PreloadThread;

// Reads, on two threads while the main thread runs the start-up, what the
// first frame needs and what may be read off the main thread: on one the
// process's font database (fontconfig's configuration and the list of system
// fonts: the larger part of the launch's first text measurement), the theme
// font's fallback families, the icon font and the selects' arrow drawn in it
// (the first frame's only glyph of that font); on the other the shipped time
// zones and the English translation table, so the fonts do not wait behind
// them, then the market switch's track, whose glow the raster engine fills on
// helper threads that are then started there instead of in the main thread's
// first paint (the glow's cut-out rings are kept for the main thread's paint
// as well). Each of them is built once behind its own lock, so the main thread
// finds it ready or waits only for the rest.
// Built after the application object; joined before it goes. Given the
// PreloadThread started at the start of main, with readAheadOfTheApplication
// beside it, the fonts and then the switch's track are read on that thread
// once fontconfig's configuration is, so the main thread starts no thread.
class FirstFramePreload {
public:
    explicit FirstFramePreload(PreloadThread *preloadThread = nullptr);
    ~FirstFramePreload();
    FirstFramePreload(const FirstFramePreload &) = delete;
    FirstFramePreload &operator=(const FirstFramePreload &) = delete;

    // What needs no application object: the time zones and the English table,
    // read from the start of main.
    static void readAheadOfTheApplication();

private:
    std::jthread m_fonts;
    std::jthread m_translations;
    // The reads handed to the preload thread.
    std::future<void> m_handedOver;
};
