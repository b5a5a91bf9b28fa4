#pragma once
// The DPC (differential phase contrast) preset and its view: the preset record with its two
// composite images, and the interface pair Model::IDpcPreset / View::IDpcPreset (no traits).

#include "ExperimentExport.h"

#include "Presenter/Presenter.h"
#include "Presenter/Traits.h"
#include "Types/DpcType.h"

#include <vector>

namespace Qyr::Oskel::Types {

// One composite image of a DPC preset.
struct EXPERIMENT_EXPORT DpcComposite
{
    DpcType dpcType = DpcType::DDpc;
    bool display = false;
    bool filter = false;
    double gaussianHighPassSigma = 0.0;

    // Unequal unless type, display and filter flags are equal and the sigmas nearly equal.
    bool operator!=(const DpcComposite& other) const;
    bool operator==(const DpcComposite& other) const { return !(*this != other); }
};

struct EXPERIMENT_EXPORT DpcPreset
{
    bool segmentDisplays = false;
    std::vector<DpcComposite> composites{DpcComposite{}, DpcComposite{}};
    double detectorRotation = 0.0;
    double detectorRotationOffset = 0.0;

    // Index First selects the first composite, any other index the second; std::out_of_range
    // when the preset has fewer composites.
    DpcComposite& Composite(DpcCompositeIndex index);
    const DpcComposite& Composite(DpcCompositeIndex index) const;

    // Unequal when the flags, the composite counts or any composite differ, or when a rotation is
    // not nearly equal.
    bool operator!=(const DpcPreset& other) const;
    bool operator==(const DpcPreset& other) const { return !(*this != other); }
};

} // namespace Qyr::Oskel::Types

namespace Qyr::Oskel::Model {
class EXPERIMENT_EXPORT IDpcPreset
{
public:
    virtual ~IDpcPreset();
    virtual void SetSegmentDisplays(bool display) = 0;
    virtual void SetDetectorRotation(double rotation) = 0;
    virtual void SetDetectorRotationOffset(double offset) = 0;
    virtual void SetDpcType(Types::DpcCompositeIndex index, Types::DpcType type) = 0;
    virtual void SetCompositeDisplay(Types::DpcCompositeIndex index, bool display) = 0;
    virtual void SetFilter(Types::DpcCompositeIndex index, bool filter) = 0;
    virtual void SetGaussianHighPassSigma(Types::DpcCompositeIndex index, double sigma) = 0;
    virtual void SetComposite(Types::DpcCompositeIndex index, const Types::DpcComposite& composite) = 0;
    virtual void SetPreset(const Types::DpcPreset& preset) = 0;
};
} // namespace Qyr::Oskel::Model

namespace Qyr::Oskel::View {
class EXPERIMENT_EXPORT IDpcPreset
{
public:
    virtual ~IDpcPreset();
    virtual void UpdatePreset(const Types::DpcPreset& preset) = 0;
};
} // namespace Qyr::Oskel::View

namespace Qyr::Oskel::Traits {
template <>
EXPERIMENT_EXPORT Item<Model::IDpcPreset>::Table Item<Model::IDpcPreset>::s_table;
template <>
EXPERIMENT_EXPORT Item<View::IDpcPreset>::Table Item<View::IDpcPreset>::s_table;
} // namespace Qyr::Oskel::Traits

namespace Qyr::Oskel::Presenter {

class EXPERIMENT_EXPORT DpcPresetModel : public Threading::ModelSource<Model::IDpcPreset>
{
};

class EXPERIMENT_EXPORT DpcPresetView : public Threading::ViewSource<View::IDpcPreset>
{
public:
    void UpdatePreset(const Types::DpcPreset& preset);
};

class EXPERIMENT_EXPORT DpcPreset : public Threading::Presenter<DpcPresetModel, DpcPresetView>
{
};

} // namespace Qyr::Oskel::Presenter
