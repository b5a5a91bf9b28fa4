#include "Operations/ComplexConversion.h"

#include "Diagnostics/Exception.h"

#include <boost/throw_exception.hpp>

namespace Qyr::Oskel::DataModel {

unsigned long ComplexConversionCode(Types::ComplexRenderingMode mode, const char* sourceFile, const char* function,
                                    int line)
{
    switch (static_cast<int>(mode)) {
    case 0: return 2;
    case 1: return 0;
    case 2: return 1;
    default: {
        Exception::Error error("Complex rendering mode is unknown.");
        error << ::boost::throw_function(function) << ::boost::throw_file(sourceFile) << ::boost::throw_line(line);
        throw error;
    }
    }
}

} // namespace Qyr::Oskel::DataModel
