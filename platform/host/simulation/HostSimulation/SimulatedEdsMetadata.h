#pragma once
// What the frames of a simulated EDS detector say of themselves: the optics and stage a
// quantification reads, and the analytical detectors "EDS" (the whole detector, the binary
// result's detector) and "EDS1" to "EDS6" (its segments), each with the energy axis and detector
// values of the calibration the spectra are rendered on.

#include "ImagingTypes/ImagingTypes.h"
#include "spectrum/SpectrumRef.h"

#include <atlbase.h>

#include <optional>

namespace MetadataLib {
struct IMetadata;
}

namespace Qyr::Platform::HostSimulation {

// `info`'s dispersion and offset, its high tension, and its EDX record's electronics noise and
// first detector's elevation; the scan size when one is given. HResultException when the
// metadata object cannot be made.
ATL::CComPtr<::MetadataLib::IMetadata> SimulatedEdsMetadata(const Imaging::Spectrum::spectrum_info& info,
                                                            std::optional<Imaging::size_2d<int>> scan);

} // namespace Qyr::Platform::HostSimulation
