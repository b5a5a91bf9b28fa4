// The "ccube" stream reader, ReadSpectrumCube (see CubeStreamFuzz.h): every slice of what
// it reads, then a write-and-read-back round trip.

#include "CubeStreamFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    return CubeStreamFuzz::Run(data, size);
}
