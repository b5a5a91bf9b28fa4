#pragma once
// Helpers the spectra-feature tests share: the COM apartment a test runs in and segment sets.

#include "Types/EdsSegmentType.h"

#include <objbase.h>

#include <initializer_list>
#include <set>

namespace SpectraFeaturesTestSupport {

// Joins the multithreaded COM apartment for the test's lifetime.
struct ComApartment
{
    ComApartment() { ::CoInitializeEx(nullptr, COINIT_MULTITHREADED); }
    ~ComApartment() { ::CoUninitialize(); }
};

using Segments = std::set<Qyr::Oskel::Types::EdsSegmentType>;

inline Segments Of(std::initializer_list<int> values)
{
    Segments segments;
    for (int value : values)
        segments.insert(Qyr::Oskel::Types::EdsSegmentType{value});
    return segments;
}

} // namespace SpectraFeaturesTestSupport
