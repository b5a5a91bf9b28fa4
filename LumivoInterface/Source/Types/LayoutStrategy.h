#pragma once
// How the document window arranges the experiment's displays. The data model only forwards the
// value to the window; the shell's layout generators give each value its arrangement.
#include <cstdint>

namespace Qyr::Oskel::Types {

enum class LayoutStrategy : std::int32_t {
    ZigZag = 0,                 // keeps the user's arrangement, adds new displays in two columns
    Prioritized = 1,            // places displays by priority
    PrioritizedDpc = 2,         // the same for the DPC display set
    SingleDisplay = 3,
    TwoDisplayHorizontal = 4,
    TwoDisplayVertical = 5,
    ThreeDisplay1L2R = 6,
    ThreeDisplay2T1B = 7,
    ThreeDisplay1T2B = 8,
    FourDisplayGrid = 9,
    FiveDisplay1L4R = 10,
    SixDisplayGrid = 11,
    SixDisplay4T2B = 12,
};

} // namespace Qyr::Oskel::Types
