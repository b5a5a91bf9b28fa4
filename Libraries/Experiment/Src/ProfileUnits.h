#pragma once
// The x-axis unit of a profile in pixels; the same text as Units::Pixel, a constant of its own.
#include <string>

namespace Qyr::Oskel::DataModel {
const std::wstring ProfilePixelUnit = L"px";
} // namespace Qyr::Oskel::DataModel
