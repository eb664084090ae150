#pragma once

#include <memory>

// The sound cues of the application. The audio service installs the real
// player; tests install a recording one. Without a player nothing sounds.
// The player drops a repeat of the same cue within 350 ms, respects the sound
// setting and never lets a playback error reach the caller.
class SoundCue {
public:
    virtual ~SoundCue() = default;
    // The short error cue.
    virtual void playError() = 0;
    // A new order or position shows up.
    virtual void playOpenPosition() = 0;
    // An order goes away or a position shrinks or closes.
    virtual void playClosePosition() = 0;

    static SoundCue *current();
    // Installs a player; returns the previous one (nullptr: none).
    static std::shared_ptr<SoundCue> install(std::shared_ptr<SoundCue> player);
};
