#pragma once
// Qyr::ISupportCoClassCast and Qyr::coclass_cast: turning a COM pointer back into the class of
// this build that implements it.
//
// A class of our own lists ISupportCoClassCast in its COM map; coclass_cast<T>(p) asks p for that
// interface and casts it to T. Objects of other builds (the pipeline's filters, a caller's own
// sink) do not answer the interface and are refused: their vtables may look alike, but their
// classes are not ours. Header-only.

#include <guiddef.h>
#include <unknwn.h>

#include <atlbase.h>

#include <stdexcept>
#include <typeinfo>

namespace Qyr {

// Marker interface: the object is an in-process object of this build.
struct ISupportCoClassCast : IUnknown {
    QYR_COM_UUID(ISupportCoClassCast, "6B8FF54A-BE2C-41A3-B9A1-5C443A1E14BB");
};

// The object answers ISupportCoClassCast, but is not a T.
class bad_coclass_cast : public std::bad_cast {
public:
    const char* what() const noexcept override { return "bad coclass_cast"; }
};

// The object behind `object` as its implementing class T (no reference is added: the caller's
// reference on `object` keeps it alive). Null gives null; an object that does not answer
// ISupportCoClassCast throws std::invalid_argument "not a local interface"; one that is not a T
// throws bad_coclass_cast (a std::bad_cast) "bad coclass_cast".
template <typename T>
T* coclass_cast(IUnknown* object)
{
    if (!object)
        return nullptr;
    ATL::CComPtr<ISupportCoClassCast> local;
    if (FAILED(object->QueryInterface(__uuidof(ISupportCoClassCast), reinterpret_cast<void**>(&local))) || !local)
        throw std::invalid_argument("not a local interface");
    T* result = dynamic_cast<T*>(local.p);
    if (!result)
        throw bad_coclass_cast();
    return result;
}

} // namespace Qyr
