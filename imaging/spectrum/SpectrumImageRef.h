#pragma once
// dynamic_spectrum_image_ref: an untyped reference to spectrum-image data in memory. The value
// of pixel (x, y), bin b lies at data + x * stride_x + y * stride_y + b * stride_bin (byte
// offsets, computed in 64 bits). The reference never allocates or frees; `owner`, when set,
// keeps the memory alive.

#include "BaseObject.h"
#include "SpectrumEncoding.h"
#include "SpectrumRecords.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace Qyr::Imaging::Spectrum {

// Raises std::runtime_error "dynamic_spectrum_image_ref::get_spectrum_image_data(): invalid typecast".
[[noreturn]] void ThrowSpectrumImageTypecast();

// The owner of a byte array, for references to buffers a source allocated.
template <class T>
class UniqueArrayRef final : public BaseObject {
public:
    explicit UniqueArrayRef(std::size_t count) : m_values(new T[count]) {}
    T* get() const { return m_values.get(); }

private:
    std::unique_ptr<T[]> m_values;
};

// Pixel layout of a two-dimensional block: extent and byte strides.
struct layout_2d {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int64_t stride_x = 0;
    std::int64_t stride_y = 0;
};

// Typed access to a block after the encoding check.
template <class T>
struct spectrum_image_data {
    T* data = nullptr;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t bin_count = 0;
    std::int64_t stride_x = 0;
    std::int64_t stride_y = 0;
    std::int64_t stride_bin = 0;

    T* pixel(std::int64_t x, std::int64_t y) const
    {
        return reinterpret_cast<T*>(reinterpret_cast<unsigned char*>(data) + x * stride_x + y * stride_y);
    }
    T& at(std::int64_t x, std::int64_t y, std::int64_t bin) const
    {
        return *reinterpret_cast<T*>(reinterpret_cast<unsigned char*>(pixel(x, y)) + bin * stride_bin);
    }
};

struct dynamic_spectrum_image_ref {
    spectrum_info info;
    void* data = nullptr;
    std::int32_t encoding = UInt8;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t bin_count = 0;
    std::int64_t stride_x = 0;
    std::int64_t stride_y = 0;
    std::int64_t stride_bin = 0;
    std::shared_ptr<BaseObject> owner;

    dynamic_spectrum_image_ref() = default;
    // Bins of a pixel adjacent: stride_bin is the value size of the encoding.
    dynamic_spectrum_image_ref(void* data, int encoding, int binCount, const layout_2d& layout, const spectrum_info& info);
    dynamic_spectrum_image_ref(const dynamic_spectrum_image_ref&) = default;
    dynamic_spectrum_image_ref& operator=(const dynamic_spectrum_image_ref&) = default;
    dynamic_spectrum_image_ref(dynamic_spectrum_image_ref&&) noexcept = default;
    dynamic_spectrum_image_ref& operator=(dynamic_spectrum_image_ref&&) noexcept = default;

    // The sub-block of `area` and `bins`, sharing no ownership. The rectangle must lie within
    // 0 <= left <= right <= width, 0 <= top <= bottom <= height and the bins within
    // 0 <= begin <= end <= bin_count, else std::invalid_argument
    // "dynamic_spectrum_image_ref::slice: invalid rectangle".
    dynamic_spectrum_image_ref slice(const rectangle<int>& area, range<int> bins) const;

    template <class T>
    spectrum_image_data<T> get_spectrum_image_data() const
    {
        if (encoding != EncodingOf<T>)
            ThrowSpectrumImageTypecast();
        return {static_cast<T*>(data), width, height, bin_count, stride_x, stride_y, stride_bin};
    }

    // Address of pixel (x, y), bin 0.
    unsigned char* pixel_address(std::int64_t x, std::int64_t y) const
    {
        return static_cast<unsigned char*>(data) + x * stride_x + y * stride_y;
    }
};

// A new dense block for `area` and `bins` in the header's encoding and calibration: bins of a
// pixel adjacent, pixels of a row adjacent, rows adjacent, owned by a UniqueArrayRef.
dynamic_spectrum_image_ref MakeDenseSpectrumImage(const rectangle<int>& area, range<int> bins, const SpectrumHeader& header);

} // namespace Qyr::Imaging::Spectrum
