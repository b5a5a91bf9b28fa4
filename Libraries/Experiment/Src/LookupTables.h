#pragma once
// Small lookup tables of the data model, built at load and never changed: conversions from
// data-model enumerations to the values that processing nodes and filters take, fixed capability
// and segment sets, the display texts of processing steps and two label prefixes. Each source
// file that includes this header holds its own copy. Lookups use at(): an unknown key throws
// std::out_of_range.

#include "CorrelationFunction.h"
#include "MathematicsOperationType.h"
#include "Types/CropMode.h"
#include "Types/EdsSegmentType.h"
#include "Types/ProcessingStep.h"
#include "Types/QuantificationMode.h"

#include <QString>

#include <map>
#include <set>
#include <string>

namespace Qyr::Oskel::DataModel {

const std::map<CorrelationFunction, int> g_correlationFunctionMap{
    {CorrelationFunction{0}, 0}, {CorrelationFunction{1}, 1}};

const std::map<Types::QuantificationMode, int> g_quantificationModeMap{
    {Types::QuantificationMode{0}, 0}, {Types::QuantificationMode{1}, 1},
    {Types::QuantificationMode{2}, 2}, {Types::QuantificationMode{3}, 3}};

const std::map<MathematicsOperationType, int> g_mathematicsOperationMap{
    {MathematicsOperationType::Add, 0}, {MathematicsOperationType::Subtract, 1},
    {MathematicsOperationType::Multiply, 2}, {MathematicsOperationType::Divide, 3}};

const std::map<MathematicsOperationType, int> g_profileMathematicsOperationMap{
    {MathematicsOperationType::Add, 0}, {MathematicsOperationType::Subtract, 1},
    {MathematicsOperationType::Multiply, 2}, {MathematicsOperationType::Divide, 3}};

const std::map<Types::CropMode, int> g_cropModeMap{
    {Types::CropMode{0}, 0}, {Types::CropMode{2}, 2}, {Types::CropMode{1}, 1}};

const std::set<Types::EdsSegmentType> g_allEdsSegmentTypes{
    Types::EdsSegmentType{1}, Types::EdsSegmentType{2}, Types::EdsSegmentType{3},
    Types::EdsSegmentType{4}, Types::EdsSegmentType{5}, Types::EdsSegmentType{6}};

// Step 6 has no text: its progress is never listed (see ListProgress).
const std::map<Types::ProcessingStep, QString> g_processingStepNames{
    {Types::ProcessingStep::FrameCount, QStringLiteral("FrameCount")},
    {Types::ProcessingStep::SelectingEvents, QStringLiteral("Selecting Events")},
    {Types::ProcessingStep::PreFiltering, QStringLiteral("Pre-filtering")},
    {Types::ProcessingStep::Quantifying, QStringLiteral("Quantifying")},
    {Types::ProcessingStep::Exporting, QStringLiteral("Exporting")},
    {Types::ProcessingStep::FrameIntegration, QStringLiteral("Frame Integration")},
    {Types::ProcessingStep::AcquiringProgress, QStringLiteral("AcquiringProgress")},
    {Types::ProcessingStep::ExtractingSpectrumProfile, QStringLiteral("Extracting Spectrum Profile")},
    {Types::ProcessingStep::ScanLinePos, QStringLiteral("ScanLinePos")},
    {Types::ProcessingStep::ScanLineLeftPos, QStringLiteral("ScanLineLeftPos")},
};

const std::wstring AreaLabelPrefix = L"Area #";
const std::wstring SegmentLabelPrefix = L"Segment #";

} // namespace Qyr::Oskel::DataModel
