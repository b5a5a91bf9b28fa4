#pragma once
// A collection of two-dimensional vectors copied from a server array of 16-byte records.

#include "Kelvo/Types.h"

#include <oaidl.h>

#include <vector>

namespace Qyr::Tem::Kelvo::Base {

class VectorCollection final : public IVectorCollection {
public:
    // Takes ownership of the array and always destroys it. Only a one-dimensional array of
    // 16-byte records is read; any other layout raises KelvoException.
    explicit VectorCollection(SAFEARRAY* array);

    iterator begin() const override;
    iterator end() const override;
    Types::Vector2<double> operator[](std::size_t index) const override;
    std::size_t Count() const override;

private:
    std::vector<Types::Vector2<double>> m_vectors;
};

} // namespace Qyr::Tem::Kelvo::Base
