#pragma once

#include <thread>

// Reads, on a thread of its own while the main thread runs the start-up, what
// the first frame needs and what may be read off the main thread: the English
// translation table, the process's font database (fontconfig's configuration
// and the list of system fonts: the larger part of the launch's first text
// measurement), the theme font's fallback families and the icon font. Each
// of them is built once behind its own lock, so the main thread finds it
// ready or waits only for the rest.
// Built after the application object; joined before it goes.
class FirstFramePreload {
public:
    FirstFramePreload();

private:
    std::jthread m_thread;
};
