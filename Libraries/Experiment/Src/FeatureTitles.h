#pragma once
// Names of the spectrum displays that the features create, label prefixes, and the tags of the
// quantification CSV files. Each source file that includes this header holds its own copy;
// compare by value.

#include "DetectorNames.h"
#include "MathematicsOperationType.h"
#include "Types/DpcType.h"

#include <map>
#include <string>

namespace Qyr::Oskel::DataModel {

const std::wstring g_segmentSpectraTitle = L"Segment Spectra";
const std::wstring g_edsSpectrumTitle = L"EDS Spectrum";
const std::wstring g_eelsSpectrumTitle = L"EELS Spectrum";
const std::wstring g_integratedSpectraTitle = L"Integrated Spectra";
const std::wstring g_eelsIntegratedSpectraTitle = L"EELS Integrated Spectra";
const std::wstring g_extractedSpectraTitle = L"Extracted Spectra";
const std::wstring g_positionLabelPrefix = L"Position #";
const std::wstring g_cropLabelPrefix = L"Crop";
const std::wstring g_fftLabelPrefix = L"FFT";
const std::wstring g_inverseFftLabelPrefix = L"iFFT";
const std::wstring g_dpcLabelPrefix = L"DPC";
const std::wstring g_spectraFromPrefix = L"Spectra from ";

const std::wstring g_compositionFileTag = L"Composition";
const std::wstring g_linesFileTag = L"Lines";

// The operator symbols of a mathematics feature's equation.
inline std::map<std::string, MathematicsOperationType> MakeMathOperators()
{
    std::map<std::string, MathematicsOperationType> operators;
    operators.emplace("+", MathematicsOperationType::Add);
    operators.emplace("-", MathematicsOperationType::Subtract);
    operators.emplace("*", MathematicsOperationType::Multiply);
    operators.emplace("/", MathematicsOperationType::Divide);
    return operators;
}
const std::map<std::string, MathematicsOperationType> g_mathOperators = MakeMathOperators();

// DPC image names by DPC type, copies of the detector-name constants of this source file.
const std::map<Types::DpcType, std::string> g_dpcTypeNames{
    {Types::DpcType::AMinusC, DetectorNames::g_aMinusC},
    {Types::DpcType::BMinusD, DetectorNames::g_bMinusD},
    {Types::DpcType::IDpc, DetectorNames::g_iDpc},
    {Types::DpcType::DDpc, DetectorNames::g_dDpc},
    {Types::DpcType::Dpc, DetectorNames::g_dpc},
};

} // namespace Qyr::Oskel::DataModel
