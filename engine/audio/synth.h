#pragma once
// The game's sounds, synthesized at start-up (no recorded samples). SDL-free.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace eb::audio {

inline constexpr int kSampleRate = 44100;

struct Pcm {
    int rate = kSampleRate;
    std::vector<std::int16_t> samples;   // mono
    float seconds() const { return float(samples.size()) / float(rate); }
};

// Every clip name: "ball_click", "cushion", "pocket", "tray_roll",
// "cue_strike", "clock_tick", "ui_tap", "win", "lose", and "turn_start",
// "match_start", "foul", "coins", "landing", "reel_tick".
const std::vector<std::string>& clipNames();
// The clip of that name; empty for an unknown name.
Pcm synthesize(std::string_view name);
// A WAV file (RIFF, PCM16 mono) of the clip, for the mixer's loader.
std::string toWav(const Pcm& pcm);

}  // namespace eb::audio
