#pragma once

#include <memory>

// The sound cues the kit plays. The audio service installs the real player;
// tests install a recording one. Without a player nothing sounds.
class SoundCue {
public:
    virtual ~SoundCue() = default;
    // The error cue; the player drops repeats and respects the sound setting.
    virtual void playError() = 0;

    static SoundCue *current();
    // Installs a player; returns the previous one (nullptr: none).
    static std::shared_ptr<SoundCue> install(std::shared_ptr<SoundCue> player);
};
