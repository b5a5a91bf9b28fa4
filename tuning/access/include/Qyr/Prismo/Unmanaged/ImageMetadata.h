#pragma once
// The metadata record of one image: twelve sections, copied member by member. Texts, optionals
// and item lists are copied deeply; the detector records are shared between copies.

#include "Qyr/Tem/Kelvo/Types/ImageMetadataTypes.h"

#include <memory>
#include <vector>

namespace Qyr::Prismo::Unmanaged {

struct ImageMetadata {
    Qyr::Tem::Kelvo::Types::Core Core;
    Qyr::Tem::Kelvo::Types::Instrument Instrument;
    Qyr::Tem::Kelvo::Types::Acquisition Acquisition;
    Qyr::Tem::Kelvo::Types::Optics Optics;
    Qyr::Tem::Kelvo::Types::EnergyFilterSettings EnergyFilter;
    Qyr::Tem::Kelvo::Types::StageSettings Stage;
    Qyr::Tem::Kelvo::Types::ScanSettings Scan;
    Qyr::Tem::Kelvo::Types::VacuumProperties Vacuum;
    Qyr::Tem::Kelvo::Types::BinaryResult BinaryResult;
    std::vector<std::shared_ptr<Qyr::Tem::Kelvo::Types::Detector>> Detectors;
    Qyr::Tem::Kelvo::Types::Sample Sample;
    std::vector<Qyr::Tem::Kelvo::Types::GasInjectionSystem> GasInjectionSystems;
};

} // namespace Qyr::Prismo::Unmanaged
