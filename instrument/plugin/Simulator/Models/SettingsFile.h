#pragma once
// The settings file "Settings.xml" of a simulation task: keys, units, limits and error texts.

#include "Simulator/Models/SimulatorRecords.h"

#include <functional>
#include <string>

namespace Qyr::Tem::Kelvo::Simulator {

// Loads the image file of a `SampleImage` path into the settings' sampleImage, imageSize and
// bitDepth (the plug-in reads it through the platform's image helper).
using SampleImageLoader = std::function<void(const std::wstring& path, SimulatorSettings& settings)>;

// The settings file of a task's first file path: its folder (up to and including the last '\' or
// '/', empty without one) followed by "Settings.xml".
std::wstring SettingsFilePath(const std::wstring& taskFilePath);

// Reads the file (UTF-8 path) into the settings, key by key in document order. The first failure
// (the file cannot be opened or parsed, no root element, an unknown key, a number that cannot be
// parsed or is not finite, a grid period or measuring resolution of 0 or less, an angle out of
// its limits, a missing coefficient element, a sample image that cannot be loaded) raises a
// std::exception whose text is the error's; the keys before it keep their new values.
void ReadSettingsFile(const std::string& path, SimulatorSettings& settings, const SampleImageLoader& loadSample);

} // namespace Qyr::Tem::Kelvo::Simulator
