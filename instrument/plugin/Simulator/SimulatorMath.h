#pragma once
// The simulator's numeric helpers: rotations and the tiled copy of 16-bit image blocks.

#include <cstddef>
#include <vector>

namespace Qyr::Tem::Kelvo::Simulator {

struct DenseMatrix {
    std::size_t rows = 0;
    std::size_t columns = 0;
    std::vector<double> storage;   // row-major
};

struct DenseVector {
    std::size_t count = 0;
    std::vector<double> storage;
};

// [[cos a, -sin a], [sin a, cos a]].
DenseMatrix MakeRotationMatrix(double angle);
// The rotation of a two-element vector.
DenseVector Rotate(const DenseVector& vector, double angle);

// Copies rows x columns 16-bit elements between two layouts (signed byte steps and offsets)
// through tiles of about 256 x 256 gathered into one scratch buffer, for sources that run
// column-wise. The result equals a plain strided copy.
void ProcessImageTiles(std::size_t columns, std::size_t rows, void* destination, std::ptrdiff_t destinationElementStep,
                       std::ptrdiff_t destinationRowStep, std::ptrdiff_t destinationOffset, const void* source,
                       std::ptrdiff_t sourceElementStep, std::ptrdiff_t sourceRowStep, std::ptrdiff_t sourceOffset);

} // namespace Qyr::Tem::Kelvo::Simulator
