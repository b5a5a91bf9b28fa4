#pragma once
// Detector names the plug-in compares and reports. The instrument server names the viewing-screen
// camera in lower case (VistrelServerName); the plug-in reports it as VistrelName. Each source file
// that includes this header has its own copies.

#include <string>

namespace Qyr::Tem::Kelvo {

static const std::wstring VistrelServerName = L"vistrel";
static const std::wstring VistrelName = L"Vistrel";
static const std::wstring ArdelG2Name = L"ArdelG2";
static const std::wstring ArdelG2LiteName = L"ArdelG2Lite";
static const std::wstring PeakorName = L"Peakor";

} // namespace Qyr::Tem::Kelvo
