#pragma once
// What the test plug-ins report to Gantry's tests: the events of their root objects (made,
// initialised, destroyed), named by the plug-in's file name, and the instrument their root
// objects hand out. A shared library of its own, so that it outlives every plug-in.

#include <string>
#include <vector>

#define GANTRY_PLUGIN_RECORDER_EXPORT __attribute__((visibility("default")))

namespace Qyr::Tem::Kelvo {
class IInstrument;
}

namespace GantryPluginRecorder {

// "<file name>:<event>", e.g. "Kelvo.B.dll:Initialize".
GANTRY_PLUGIN_RECORDER_EXPORT void Record(const std::string& plugin, const std::string& event);
GANTRY_PLUGIN_RECORDER_EXPORT std::vector<std::string> Events();
GANTRY_PLUGIN_RECORDER_EXPORT void Clear();

// The instrument the plug-ins' GetInstrument hands out (null: they raise KelvoException).
GANTRY_PLUGIN_RECORDER_EXPORT void SetInstrument(Qyr::Tem::Kelvo::IInstrument* instrument);
GANTRY_PLUGIN_RECORDER_EXPORT Qyr::Tem::Kelvo::IInstrument* Instrument();

} // namespace GantryPluginRecorder
