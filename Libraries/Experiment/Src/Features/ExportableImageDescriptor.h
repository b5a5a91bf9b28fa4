#pragma once
// What a feature offers for image export: a title and the image display that shows it.
#include <string>

namespace Qyr::Oskel::DataModel {

class ImageDisplay;

struct ExportableImageDescriptor
{
    std::wstring title;
    ImageDisplay* display = nullptr;
};

} // namespace Qyr::Oskel::DataModel
