#pragma once
// An OpenGL, shading-language or driver version: an ordered list of unsigned components, major
// first. The empty list means unknown; a missing component reads as 0 when comparing.

#include "CommonExport.h"

#include <cstddef>
#include <initializer_list>
#include <string>
#include <vector>

namespace Qyr::Oskel::GL {

class COMMON_EXPORT Version {
public:
    Version() = default;
    // Splits at every full stop and reads each piece as the C atoi does: "4.60 NVIDIA 390.77" is
    // {4, 60, 77}, "" is {0}, "3." is {3, 0}.
    explicit Version(const std::string& text);
    Version(std::initializer_list<unsigned int> components);

    bool operator==(const Version& other) const;
    bool operator!=(const Version& other) const;
    bool operator<(const Version& other) const;
    bool operator<=(const Version& other) const;
    bool operator>(const Version& other) const;
    bool operator>=(const Version& other) const;

    // The component at `index`, 0 beyond the end.
    unsigned int at(std::size_t index) const;
    // "4.6", "1.30"; empty for an empty version.
    std::string str() const;
    bool empty() const { return m_components.empty(); }

private:
    // Negative when this is below `other`, 0 when equal, positive when above.
    int Compare(const Version& other) const;

    std::vector<unsigned int> m_components;
};

} // namespace Qyr::Oskel::GL
