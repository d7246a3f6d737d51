#pragma once

#include <cstddef>
#include <string_view>

// What a host learns about each of the nine demo plugins: the plugins report it
// from their factories and the account server writes it into moduleinfo.json.
// Header-only and free of the VST3 SDK, so that the server can include it.

namespace kestrune::demo
{

struct DemoClass
{
    const char* id;              // the catalog id
    const char* name;            // the catalog name, also the bundle's base name
    const char* processorCid;    // 32 hex digits, never to change once published
    const char* controllerCid;
    const char* subCategories;   // VST3 sub categories, "|" between them
};

inline constexpr const char* vendor = "Kestrune Audio";
inline constexpr const char* sdkVersion = "VST 3.7.12";

inline constexpr DemoClass demoClasses[] {
    { "kestrune-summit", "Kestrune Summit", "6584D935CB122D84C4D46640B0EB3AC9", "AC32E0E60C89B740F81D18EE9AFD046C", "Fx|Mastering" },
    { "kestrune-tilt",   "Kestrune Tilt",   "375D5AB67CA24337EE5BFD9FF62713C4", "1DF168D4C7B085A49FA578D672BD06B7", "Fx|EQ" },
    { "kestrune-lane",   "Kestrune Lane",   "DF40B4BA4981866E0805ED5D0297B2A9", "3DD9A381C59F49A0CE4DE95843F16DE0", "Fx|Channel Strip" },
    { "kestrune-press",  "Kestrune Press",  "5E8CEA54F0FEB54AE7D8E2F6829487BA", "7019627F1E3A386B07B4CC041C5C5B42", "Fx|Dynamics" },
    { "bolvar-chant",    "Bolvar Chant",    "211930E9E31EEE010487B80E9390A273", "C5F86956C98D047D88BAFAB07A370A27", "Fx|Vocals" },
    { "bolvar-clamp",    "Bolvar Clamp",    "FE868DCE10F5587FB0F7F41F95B483CB", "01F0EA8A99A4E5564C8623CF1F5AE97D", "Fx|Dynamics" },
    { "bolvar-hall",     "Bolvar Hall",     "056113C1F6C6150828B14F6C8AB94EFE", "20E1F513CC3E57FB1591EB90926AF261", "Fx|Reverb" },
    { "bolvar-echo",     "Bolvar Echo",     "78DF8A1117F2DF5DEA4E508E3DF80CD5", "FFE75FD32A49979580E5D184BDC7DD66", "Fx|Delay" },
    { "quillon-stack",   "Quillon Stack",   "18E9B0CEF309A5AA9387CE238FC8CCAB", "5C98E2DE9F908397BF0A90B8E6F4F183", "Fx|Dynamics|Distortion" },
};

inline constexpr const DemoClass* findDemoClass (std::string_view id)
{
    for (auto& c : demoClasses)
        if (id == c.id)
            return &c;

    return nullptr;
}

inline constexpr bool isDemoPlugin (std::string_view id)
{
    for (auto& c : demoClasses)
        if (id == c.id)
            return true;

    return false;
}

// The published version lives in the binary, in a fixed-size field right after
// this marker; publishing writes it (zero-padded) into a copy of the binary.
#define KESTRUNE_VERSION_MARKER "KESTRUNE-PUBLISHED-VERSION:"
inline constexpr char versionMarker[] = KESTRUNE_VERSION_MARKER;
inline constexpr std::size_t versionMarkerSize = sizeof (versionMarker) - 1;
inline constexpr std::size_t versionFieldSize = 33;   // 32 characters and the terminating zero

} // namespace kestrune::demo
