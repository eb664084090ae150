#pragma once

#include <future>

// Reads fontconfig's configuration (its files of rules and the font cache: the
// larger part of the process's font database) on a thread of its own from the
// start of main, while the application object is built; the font database
// itself needs the application and is read afterwards (FirstFramePreload),
// once this read is done, so fontconfig never reads its configuration twice.
// Joined when it goes.
class FontConfigPreload {
public:
    FontConfigPreload();

    // Blocks until the configuration is read.
    void wait() const;

private:
    std::shared_future<void> m_read;
};
