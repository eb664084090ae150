#include "core/shell/sound_cue.h"

namespace {
std::shared_ptr<SoundCue> &player()
{
    static std::shared_ptr<SoundCue> current;
    return current;
}
} // namespace

SoundCue *SoundCue::current()
{
    return player().get();
}

std::shared_ptr<SoundCue> SoundCue::install(std::shared_ptr<SoundCue> next)
{
    return std::exchange(player(), std::move(next));
}
