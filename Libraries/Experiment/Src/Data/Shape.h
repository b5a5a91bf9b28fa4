#pragma once
// The base of the geometric data objects; SetGeometry takes a value of the shared shape
// hierarchy and refuses shapes of another kind with std::invalid_argument.

#include "Data/Data.h"

namespace Qyr::Oskel::Types {
class Shape;
}

namespace Qyr::Oskel::DataModel {

class EXPERIMENT_EXPORT Shape : public Data {
public:
    ~Shape() override;
    virtual void SetGeometry(const Types::Shape* geometry) = 0;

protected:
    explicit Shape(Experiment& experiment);
};

} // namespace Qyr::Oskel::DataModel
