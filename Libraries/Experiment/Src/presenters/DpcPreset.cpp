/*
 * Implements comparison and indexed access for the DPC preset record, and forwards a whole preset
 * to its view. Preset comparison builds on composite comparison, and both treat their
 * floating-point fields as equal when nearly so. The two Composite overloads share one index
 * check.
 */
#include "presenters/DpcPreset.h"

#include "DisplayBuffers/ImagingTypes.h"
#include "presenters/BindingTables.h"

#include <limits>
#include <stdexcept>

namespace Qyr::Oskel {
Model::IDpcPreset::~IDpcPreset() = default;
View::IDpcPreset::~IDpcPreset() = default;
} // namespace Qyr::Oskel

namespace Qyr::Oskel {

template <>
QYR_TRAIT_TABLE(Model::IDpcPreset) = Traits::Bindings::MakeTable<Model::IDpcPreset>();
template <>
QYR_TRAIT_TABLE(View::IDpcPreset) = Traits::Bindings::MakeTable<View::IDpcPreset>();
} // namespace Qyr::Oskel

namespace Qyr::Oskel::Types {

namespace DpcPresetDetail {
bool NearlyEqual(double a, double b)
{
    return Imaging::AlmostEqual(a, b, std::numeric_limits<double>::epsilon());
}
std::size_t Position(DpcCompositeIndex index, std::size_t count)
{
    // With a single composite, First gives 0 and any other index throws; with none, every index
    // throws.
    const std::size_t position = index == DpcCompositeIndex::First ? 0 : 1;
    if (position >= count)
        throw std::out_of_range("invalid vector subscript");
    return position;
}
} // namespace DpcPresetDetail

bool DpcComposite::operator!=(const DpcComposite& other) const
{
    return !(dpcType == other.dpcType && display == other.display && filter == other.filter &&
             DpcPresetDetail::NearlyEqual(gaussianHighPassSigma, other.gaussianHighPassSigma));
}

DpcComposite& DpcPreset::Composite(DpcCompositeIndex index)
{
    // The reference points into the vector, so it must not be kept across a change that
    // reallocates or shrinks composites.
    return composites[DpcPresetDetail::Position(index, composites.size())];
}

const DpcComposite& DpcPreset::Composite(DpcCompositeIndex index) const
{
    return composites[DpcPresetDetail::Position(index, composites.size())];
}

bool DpcPreset::operator!=(const DpcPreset& other) const
{
    // Comparing the sizes first keeps other.composites[i] in bounds in the loop below.
    if (segmentDisplays != other.segmentDisplays || composites.size() != other.composites.size())
        return true;
    for (std::size_t i = 0; i < composites.size(); ++i)
        if (composites[i] != other.composites[i])
            return true;
    // Rotation and offset are compared separately, not as a sum: 10 with offset 5 differs from 15
    // with offset 0.
    return !(DpcPresetDetail::NearlyEqual(detectorRotation, other.detectorRotation) &&
             DpcPresetDetail::NearlyEqual(detectorRotationOffset, other.detectorRotationOffset));
}

} // namespace Qyr::Oskel::Types

namespace Qyr::Oskel::Presenter {

void DpcPresetView::UpdatePreset(const Types::DpcPreset& preset)
{
    Invoke(&View::IDpcPreset::UpdatePreset, preset);
}

} // namespace Qyr::Oskel::Presenter
