#pragma once
// The EDS data selection: which segments of the EDS detector and which frames of a spectrum
// stream a feature uses. The interface pair Model::IEdsDataSelection / View::IEdsDataSelection
// (no traits) and its presenter.

#include "ExperimentExport.h"

#include "DisplayBuffers/ImagingTypes.h"
#include "Presenter/Presenter.h"
#include "Presenter/Traits.h"
#include "Types/EdsSegmentType.h"

#include <set>

namespace Qyr::Oskel::Types {
// A set of EDS detector segments (DataModel::g_allEdsSegmentTypes holds all of them).
using EdsSegmentSet = std::set<EdsSegmentType>;
} // namespace Qyr::Oskel::Types

namespace Qyr::Oskel::Model {

class EXPERIMENT_EXPORT IEdsDataSelection
{
public:
    virtual ~IEdsDataSelection();
    virtual void ChangeSegmentSelection(const std::set<Types::EdsSegmentType>& selected) = 0;
    virtual void SelectFrames(Imaging::range<unsigned int> frames) = 0;
};

} // namespace Qyr::Oskel::Model

namespace Qyr::Oskel::View {

class EXPERIMENT_EXPORT IEdsDataSelection
{
public:
    virtual ~IEdsDataSelection();
    virtual void SetSegments(std::set<Types::EdsSegmentType> all, std::set<Types::EdsSegmentType> acquired,
                             std::set<Types::EdsSegmentType> selected) = 0;
    virtual void EnableSelection() = 0;
    virtual void DisableSelection() = 0;
    virtual void EnableFrameSelection() = 0;
    virtual void DisableFrameSelection() = 0;
    virtual void DisableFrameRemovalAfterReduceFileSize() = 0;
    virtual void SetSelectedFrames(Imaging::range<unsigned int> frames) = 0;
    virtual void SetFrameCount(unsigned int count) = 0;
};

} // namespace Qyr::Oskel::View

namespace Qyr::Oskel::Traits {
template <>
EXPERIMENT_EXPORT Item<Model::IEdsDataSelection>::Table Item<Model::IEdsDataSelection>::s_table;
template <>
EXPERIMENT_EXPORT Item<View::IEdsDataSelection>::Table Item<View::IEdsDataSelection>::s_table;
} // namespace Qyr::Oskel::Traits

namespace Qyr::Oskel::Presenter {

class EXPERIMENT_EXPORT EdsDataSelectionModel : public Threading::ModelSource<Model::IEdsDataSelection>
{
};

class EXPERIMENT_EXPORT EdsDataSelectionView : public Threading::ViewSource<View::IEdsDataSelection>
{
public:
    void SetSegments(const Types::EdsSegmentSet& all, const Types::EdsSegmentSet& acquired,
                     const Types::EdsSegmentSet& selected);
    void EnableSelection();
    void DisableSelection();
    void EnableFrameSelection();
    void DisableFrameSelection();
    void DisableFrameRemovalAfterReduceFileSize();
    void SetSelectedFrames(Imaging::range<unsigned int> frames);
    void SetFrameCount(unsigned int count);
};

class EXPERIMENT_EXPORT EdsDataSelection : public Threading::Presenter<EdsDataSelectionModel, EdsDataSelectionView>
{
};

} // namespace Qyr::Oskel::Presenter
