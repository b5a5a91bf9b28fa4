#pragma once
// The entries of a server acquisition-object list (the STEM and X-ray detector lists), read on
// the worker apartment: the list's collection interface ("Not Supported" without it), its count,
// then each item by index; `keep` decides which items stay.

#include "Core/CallPattern.h"

#include <Keelson/MtaComPtr.h>
#include <RaskAcquisitionConnectionLib/RaskAcquisitionConnectionLib.h>

#include <vector>

namespace Qyr::Tem::Kelvo::Base {

template <typename Keep>
std::vector<MtaComPtr<IUnknown>> ReadDetectorListEntries(IUnknown* serverList, Keep keep)
{
    using List = Rask4::Com::RaskAcquisitionConnectionLib::IAcquisitionObjectCollection;
    auto list = RequireAs<List>(serverList);
    LONG count = 0;
    CallComMethod(list.p, &List::GetCount, &count);
    std::vector<MtaComPtr<IUnknown>> entries;
    for (LONG index = 0; index < count; ++index) {
        ATL::CComPtr<IUnknown> item;
        CallComMethod(list.p, &List::GetItem, index, &item);
        if (item && keep(item.p))
            entries.emplace_back(item.p);
    }
    return entries;
}

} // namespace Qyr::Tem::Kelvo::Base
