#pragma once

// The kinds and the ZAM plugins that do their job, each pair with settings under which both sides
// work on the benchmark's programme material (it peaks near -6 dBFS, clicks near 0 dBFS, with quiet
// passages at -46 dBFS and silence between): at their defaults several of the plugins leave that
// material bit for bit untouched.

#include <string>
#include <utility>
#include <vector>

namespace orvella::bench {

using Settings = std::vector<std::pair<std::string, double>>;

struct Pair {
    std::string kind;
    std::string plugin;  // file name under /usr/lib/clap without ".clap"; id "com.zamaudio.<plugin>"
    Settings kind_settings;    // the kind's construction map (its keys)
    Settings plugin_settings;  // plugin parameters by their names
    std::string what;          // the settings in words, for the table
};

// ZamGEQ31's bands, every one of them moved: alternately +6 and -6 dB.
inline Settings zam_geq_bands() {
    const char* names[] = {"32Hz",   "40Hz",   "50Hz",   "63Hz",   "79Hz",   "100Hz",  "126Hz",  "158Hz",
                           "200Hz",  "251Hz",  "316Hz",  "398Hz",  "501Hz",  "631Hz",  "794Hz",  "999Hz",
                           "1257Hz", "1584Hz", "1997Hz", "2514Hz", "3165Hz", "3986Hz", "5017Hz", "6318Hz",
                           "7963Hz", "10032Hz", "12662Hz", "16081Hz", "20801Hz"};
    Settings s;
    for (std::size_t i = 0; i < std::size(names); ++i) s.emplace_back(names[i], i % 2 == 0 ? 6.0 : -6.0);
    return s;
}

inline Settings graphic_eq_bands() {
    Settings s;
    for (int i = 0; i < 10; ++i) s.emplace_back("band" + std::to_string(i), i % 2 == 0 ? 6.0 : -6.0);
    return s;
}

// One row per kind and the plugin that does its job.
inline const std::vector<Pair>& pairs() {
    static const std::vector<Pair> table{
        {"compressor", "ZamComp",
         {{"threshold", -30}, {"ratio", 4}, {"knee", 6}, {"attack", 0.01}, {"release", 0.1}, {"makeupGain", 0}},
         {{"Threshold", -30}, {"Ratio", 4}, {"Knee", 6}, {"Attack", 10}, {"Release", 100}, {"Makeup", 0}},
         "threshold -30 dB, ratio 4, knee 6 dB, attack 10 ms, release 100 ms"},
        {"glue-compressor", "ZamCompX2",
         {{"threshold", -30}, {"ratio", 4}, {"knee", 6}, {"attack", 0.01}, {"release", 0.1}, {"makeupGain", 0}},
         {{"Threshold", -30}, {"Ratio", 4}, {"Knee", 6}, {"Attack", 10}, {"Release", 100}, {"Makeup", 0}},
         "threshold -30 dB, ratio 4, knee 6 dB, attack 10 ms, release 100 ms"},
        {"multiband-compressor", "ZaMultiCompX2",
         {{"lowThreshold", -30}, {"midThreshold", -30}, {"highThreshold", -30}, {"lowRatio", 4}, {"midRatio", 4},
          {"highRatio", 4}},
         {{"Threshold 1", -30}, {"Threshold 2", -30}, {"Threshold 3", -30}, {"Ratio1", 4}, {"Ratio2", 4}, {"Ratio3", 4},
          {"ZamComp 1 ON", 1}, {"ZamComp 2 ON", 1}, {"ZamComp 3 ON", 1}},
         "three bands, each threshold -30 dB, ratio 4"},
        {"limiter", "ZaMaximX2", {{"threshold", -12}, {"ceiling", -1}, {"release", 0.05}},
         {{"Threshold", -12}, {"Output Ceiling", -1}, {"Release", 50}}, "threshold -12 dB, ceiling -1 dB, release 50 ms"},
        {"dynamic-eq", "ZamDynamicEQ",
         {{"dynamicBands.count", 1}, {"dynamicBands.0.enabled", 1}, {"dynamicBands.0.frequency", 1000},
          {"dynamicBands.0.q", 1}, {"dynamicBands.0.thresholdDb", -30}, {"dynamicBands.0.ratio", 4},
          {"dynamicBands.0.attack", 0.01}, {"dynamicBands.0.release", 0.08}, {"dynamicBands.0.mode", 1}},
         {{"Peak", 1}, {"Detect Frequency", 1000}, {"Target Frequency", 1000}, {"Threshold", -30}, {"Ratio", 4},
          {"Attack", 10}, {"Release", 80}},
         "one peaking band at 1 kHz cutting above -30 dB, ratio 4"},
        {"noise-gate", "ZamGate",
         {{"threshold", -30}, {"attack", 0.001}, {"release", 0.05}, {"range", -50}},
         {{"Threshold", -30}, {"Attack", 1}, {"Release", 50}, {"Max gate close", -50}},
         "threshold -30 dB, attack 1 ms, release 50 ms, closed -50 dB"},
        {"delay", "ZamDelay", {{"time", 0.25}, {"feedback", 0.3}, {"wet", 0.5}},
         {{"Time", 250}, {"Feedback", 0.3}, {"Dry/Wet", 0.5}}, "250 ms, feedback 0.3, wet 0.5"},
        {"distortion", "ZamTube", {{"drive", 50}}, {{"Tube Drive", 5}}, "drive at mid travel"},
        {"saturation", "ZamAutoSat", {}, {}, "defaults (the plugin has no parameters)"},
        {"reverb", "ZamVerb", {}, {}, "defaults (both wet)"},
        {"graphic-eq", "ZamGEQ31", graphic_eq_bands(), zam_geq_bands(),
         "every band moved, alternately +6 and -6 dB (10 bands against 29)"},
        {"eq", "ZamEQ2", {{"frequency", 1000}, {"q", 1}, {"gain", 6}},
         {{"Peaks ON", 1}, {"Boost/Cut 1", 6}, {"Frequency 1", 1000}, {"Bandwidth 1", 1}},
         "one peak +6 dB at 1 kHz"},
    };
    return table;
}

}  // namespace orvella::bench
