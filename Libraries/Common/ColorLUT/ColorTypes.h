#pragma once
// Colour values of the imaging types: channels in the order red, green, blue (and alpha).

namespace Qyr::Imaging {

template <class T>
struct rgb_type {
    T r{};
    T g{};
    T b{};
    friend bool operator==(const rgb_type&, const rgb_type&) = default;
};

template <class T>
struct rgba_type {
    T r{};
    T g{};
    T b{};
    T a{};
    friend bool operator==(const rgba_type&, const rgba_type&) = default;
};

} // namespace Qyr::Imaging
