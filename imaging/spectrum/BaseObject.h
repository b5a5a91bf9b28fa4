#pragma once
// The imaging library's root class: shared owners of spectrum storage are shared pointers to it.

namespace Qyr::Imaging {

class BaseObject {
public:
    virtual ~BaseObject() = default;
};

} // namespace Qyr::Imaging
