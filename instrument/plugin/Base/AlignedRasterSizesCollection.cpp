// The scan engine's aligned raster sizes.
#include "Base/AlignedRasterSizesCollection.h"

#include "Base/ServerValues.h"
#include "Core/CallPattern.h"

#include <Keelson/TypeNames.h>
#include <RaskAcquisitionLib/RaskAcquisitionLib.h>

namespace Qyr::Tem::Kelvo::Base {

// A count of zero or less gives an empty collection; a null item fails the whole construction.
AlignedRasterSizesCollection::AlignedRasterSizesCollection(IUnknown* list)
{
    RunFacade(L"Qyr::Tem::Kelvo::Base::AlignedRasterSizesCollection::AlignedRasterSizesCollection", [&] {
        using List = Rask4::Com::RaskAcquisitionLib::IAlignedRasterSizeList;
        // An object that is no raster-size list fails here, before anything is read.
        auto typed = RequireAs<List>(list);
        LONG count = 0;
        CallComMethod(typed.p, &List::GetCount, &count);
        for (LONG index = 0; index < count; ++index) {
            ATL::CComPtr<IUnknown> item;
            CallComMethod(typed.p, &List::GetItem, index, &item);
            if (!item)
                throw std::runtime_error("COM pointer is null");
            // The server's size is converted to the plug-in's own type once, so later reads need
            // no server call.
            m_sizes.push_back(std::make_shared<Imaging::size_2d<int>>(ToKelvoType(QueryAs<QyrComTypesLib::ISize2DInt>(item.p).p)));
        }
    });
}

// Although const, it hands out a modifiable reference to the stored size, so a change made by one
// caller is seen by every later reader.
Imaging::size_2d<int>& AlignedRasterSizesCollection::operator[](std::size_t index) const
{
    const wchar_t* name = L"Qyr::Tem::Kelvo::Base::AlignedRasterSizesCollection::operator []";
    try {
        ScopedLog log(name);
        // The index is unsigned, so a negative number passed in turns into a huge one and is
        // refused as well. With three sizes, index 3 is the first to throw.
        if (index >= m_sizes.size())
            Porting::ThrowInvalidVectorSubscript();
        return *m_sizes[index];
    } catch (...) {
        HandleException(name, true);
        throw;
    }
}

std::size_t AlignedRasterSizesCollection::Count() const
{
    ScopedLog log(L"Qyr::Tem::Kelvo::Base::AlignedRasterSizesCollection::Count");
    return m_sizes.size();
}

} // namespace Qyr::Tem::Kelvo::Base
