#pragma once
// Qyr::SafeArray: owns a SAFEARRAY (destroyed with it). Movable, not copyable.

#include "ExperimentExport.h"

#include <oleauto.h>

#include <initializer_list>
#include <utility>
#include <vector>

namespace Qyr {

class EXPERIMENT_EXPORT SafeArray {
public:
    SafeArray() = default;
    // A new array of the element type with the bounds, first dimension first; std::bad_alloc
    // when it cannot be made.
    SafeArray(VARTYPE type, const std::vector<SAFEARRAYBOUND>& bounds);
    explicit SafeArray(SAFEARRAY* owned) : m_array(owned) {}
    SafeArray(SafeArray&& other) noexcept : m_array(std::exchange(other.m_array, nullptr)) {}
    SafeArray& operator=(SafeArray&& other) noexcept;
    SafeArray(const SafeArray&) = delete;
    SafeArray& operator=(const SafeArray&) = delete;
    ~SafeArray();

    SAFEARRAY* get() const { return m_array; }
    SAFEARRAY* Detach() { return std::exchange(m_array, nullptr); }

private:
    SAFEARRAY* m_array = nullptr;
};

} // namespace Qyr
