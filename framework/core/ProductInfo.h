#pragma once

// Names and versions that identify the product in saved data and on disk.

namespace hvk::product
{
inline constexpr const char* name = "Tarvex";   // plug-in name and state "magic"
inline constexpr const char* maker = "Halvren"; // maker folder
inline constexpr const char* bundleIdentifier = "com.halvren.tarvex";
inline constexpr const char* stateVersion = "0.9.0";  // format of the saved state
inline constexpr const char* pluginVersion = "1.2.6"; // product version
inline constexpr const char* presetExtension = "trvxpreset";
inline constexpr const char* presetsFolder = "Presets";
inline constexpr const char* initPresetName = "Init";
} // namespace hvk::product
