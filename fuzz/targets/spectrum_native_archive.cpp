// The spectrum header in boost's native binary archive, as older versions wrote it, read by
// ReadSpectrumHeaderNative (which checks boost's header itself). Its interface allows boost's
// archive_exception and std::runtime_error.

#include "FuzzSupport.h"

#include "spectrum/SpectrumRecords.h"

#include <boost/archive/archive_exception.hpp>

#include <sstream>
#include <stdexcept>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::istringstream in(FuzzSupport::AsText(data, size), std::ios::binary);
    Qyr::Imaging::Spectrum::SpectrumHeader header;
    try {
        Qyr::Imaging::Spectrum::ReadSpectrumHeaderNative(in, header);
    } catch (const boost::archive::archive_exception&) {
    } catch (const std::runtime_error&) {
    }
    return 0;
}
