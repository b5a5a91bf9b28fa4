/*
 * Keeps a private byte copy of a spectrum's samples beside a spectrum_ref that describes them, so
 * the view does not depend on the source's buffer. The view's data member is a raw pointer into
 * the byte vector, so each copy or move first takes over storage and view and then aims the
 * pointer again. An object that holds no bytes shows a null pointer.
 */
#include "SharedSpectrum.h"

#include "spectrum/SpectrumEncoding.h"

#include <cstring>
#include <stdexcept>

namespace Qyr::Oskel::DataProcessing {

using Imaging::Spectrum::spectrum_ref;

SharedSpectrum::SharedSpectrum() = default;

SharedSpectrum::SharedSpectrum(const spectrum_ref& spectrum)
{
    // EncodingSize refuses encodings outside 0 to 4 with the SWITCH_SPECTRUMENCODING text.
    const std::size_t elementSize = Imaging::Spectrum::EncodingSize(spectrum.encoding);
    // Tested before the cast below, which would turn a negative count into a huge unsigned size.
    if (spectrum.bin_count < 0)
        throw std::invalid_argument("SharedSpectrum: negative channel count");
    const std::size_t byteCount = static_cast<std::size_t>(spectrum.bin_count) * elementSize;
    m_storage.assign(byteCount, 0);
    m_view.info = spectrum.info;
    m_view.encoding = spectrum.encoding;
    m_view.bin_count = spectrum.bin_count;
    PointViewAtStorage();
    if (spectrum.bin_count > 0) {
        if (!spectrum.data)
            throw std::invalid_argument("SharedSpectrum: spectrum without samples");
        std::memcpy(m_storage.data(), spectrum.data, byteCount);
    }
}

SharedSpectrum::SharedSpectrum(const SharedSpectrum& other) : m_storage(other.m_storage), m_view(other.m_view)
{
    // Until this call the copied view still holds the address of the other object's bytes.
    PointViewAtStorage();
}

SharedSpectrum& SharedSpectrum::operator=(const SharedSpectrum& other)
{
    if (this != &other) {
        m_storage = other.m_storage;
        m_view = other.m_view;
        PointViewAtStorage();
    }
    return *this;
}

SharedSpectrum::SharedSpectrum(SharedSpectrum&& other) noexcept
    : m_storage(std::move(other.m_storage)), m_view(std::move(other.m_view))
{
    PointViewAtStorage();
    // Clearing gives the moved-from vector a defined empty state, so its view gets a null pointer
    // to match the zero channel count.
    other.m_storage.clear();
    other.PointViewAtStorage();
    other.m_view.bin_count = 0;
}

SharedSpectrum& SharedSpectrum::operator=(SharedSpectrum&& other) noexcept
{
    if (this != &other) {
        m_storage = std::move(other.m_storage);
        m_view = std::move(other.m_view);
        PointViewAtStorage();
        other.m_storage.clear();
        other.PointViewAtStorage();
        other.m_view.bin_count = 0;
    }
    return *this;
}

SharedSpectrum::~SharedSpectrum() = default;

void SharedSpectrum::PointViewAtStorage()
{
    m_view.data = m_storage.empty() ? nullptr : m_storage.data();
}

} // namespace Qyr::Oskel::DataProcessing
