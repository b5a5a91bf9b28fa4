#pragma once
// What the STEM and DPC tests share: detector types by name and the settings of a small square
// simulated scan.

#include "pipelinesim/SimulatedAcquisition.h"
#include "Types/DetectorType.h"

#include <initializer_list>
#include <set>

namespace StemDpcTestSupport {

inline Qyr::Oskel::Types::DetectorType Named(const char* name)
{
    return *Qyr::Oskel::Types::DetectorType::FromName(name);
}

inline std::set<Qyr::Oskel::Types::DetectorType> Set(std::initializer_list<const char*> names)
{
    std::set<Qyr::Oskel::Types::DetectorType> set;
    for (const char* name : names)
        set.insert(Named(name));
    return set;
}

// A square scan of `size` pixels delivered in one block.
inline PipelineStandIn::SimulationSettings SquareScan(long size)
{
    PipelineStandIn::SimulationSettings settings;
    settings.width = size;
    settings.height = size;
    settings.linesPerBlock = size;
    return settings;
}

} // namespace StemDpcTestSupport
