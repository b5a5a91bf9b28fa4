#pragma once
// The simulator's numeric helpers: rotations, the row copy and the tiled copy of 16-bit image
// blocks.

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

// Copies a width x height block of 16-bit pixels: pixel j of row i goes from source + i *
// sourceRowStep + j * sourcePixelStep to the place computed alike from target. Steps are signed
// byte counts; the start pointers address the first pixel. Rows whose pixel steps are equal and of
// magnitude 2 move as one block (a backwards row from its lowest address).
void CopyImageRows(std::size_t width, std::size_t height, void* target, std::ptrdiff_t targetPixelStep, std::ptrdiff_t targetRowStep,
                   const void* source, std::ptrdiff_t sourcePixelStep, std::ptrdiff_t sourceRowStep);

} // namespace Qyr::Tem::Kelvo::Simulator
