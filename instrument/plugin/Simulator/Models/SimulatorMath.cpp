// Rotations, the row copy and the tiled copy.
#include "Simulator/Models/SimulatorMath.h"

#include <cstring>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <stdexcept>

namespace Qyr::Tem::Kelvo::Simulator {

DenseMatrix MakeRotationMatrix(double angle)
{
    const double c = std::cos(angle), s = std::sin(angle);
    return DenseMatrix{2, 2, {c, -s, s, c}};
}

DenseVector Rotate(const DenseVector& vector, double angle)
{
    if (vector.storage.size() < 2)
        throw std::invalid_argument("Rotate needs a vector of two elements");
    const DenseMatrix m = MakeRotationMatrix(angle);
    const double x = vector.storage[0], y = vector.storage[1];
    return DenseVector{2, {m.storage[0] * x + m.storage[1] * y, m.storage[2] * x + m.storage[3] * y}};
}

void ProcessImageTiles(std::size_t columns, std::size_t rows, void* destination, std::ptrdiff_t destinationElementStep,
                       std::ptrdiff_t destinationRowStep, std::ptrdiff_t destinationOffset, const void* source,
                       std::ptrdiff_t sourceElementStep, std::ptrdiff_t sourceRowStep, std::ptrdiff_t sourceOffset)
{
    const std::size_t tileRowCount = std::max<std::size_t>(2, rows / 256);
    const std::size_t tileColumnCount = std::max<std::size_t>(2, columns / 256);
    const std::size_t tileRows = rows / tileRowCount;
    const std::size_t tileColumns = columns / tileColumnCount;
    const std::size_t lastTileRows = rows - (tileRowCount - 1) * tileRows;
    const std::size_t lastTileColumns = columns - (tileColumnCount - 1) * tileColumns;
    const std::ptrdiff_t rowSpan = std::abs(sourceRowStep);
    const std::ptrdiff_t elementSpan = std::abs(sourceElementStep);
    std::vector<unsigned char> scratch(static_cast<std::size_t>(rowSpan) * lastTileRows * lastTileColumns + 2, 0);
    const auto* from = static_cast<const unsigned char*>(source);
    for (std::size_t tr = 0; tr < tileRowCount; ++tr) {
        const std::size_t r0 = tr * tileRows;
        const std::size_t nr = tr + 1 == tileRowCount ? lastTileRows : tileRows;
        for (std::size_t tc = 0; tc < tileColumnCount; ++tc) {
            const std::size_t c0 = tc * tileColumns;
            const std::size_t nc = tc + 1 == tileColumnCount ? lastTileColumns : tileColumns;
            if (nr == 0 || nc == 0)
                continue;
            const auto lastRow = static_cast<std::ptrdiff_t>(r0 + nr - 1);
            const auto lastColumn = static_cast<std::ptrdiff_t>(c0 + nc - 1);
            // Gather: from the tile's lowest address, each tile column as one row of nr elements.
            const std::ptrdiff_t lowest = sourceOffset + (sourceRowStep < 0 ? lastRow : static_cast<std::ptrdiff_t>(r0)) * sourceRowStep +
                                          (sourceElementStep < 0 ? lastColumn : static_cast<std::ptrdiff_t>(c0)) * sourceElementStep;
            const std::ptrdiff_t columnSpan = rowSpan * static_cast<std::ptrdiff_t>(nr);
            CopyImageRows(nr, nc, scratch.data(), rowSpan, columnSpan, from + lowest, rowSpan, elementSpan);
            // Scatter, row by row in the destination, in the source's orientation.
            const std::ptrdiff_t readElement = sourceElementStep < 0 ? -columnSpan : columnSpan;
            const std::ptrdiff_t readRow = sourceRowStep < 0 ? -rowSpan : rowSpan;
            const std::ptrdiff_t start = (sourceRowStep < 0 ? static_cast<std::ptrdiff_t>(nr - 1) * rowSpan : 0) +
                                         (sourceElementStep < 0 ? static_cast<std::ptrdiff_t>(nc - 1) * columnSpan : 0);
            CopyImageRows(nc, nr,
                          static_cast<unsigned char*>(destination) + destinationOffset + static_cast<std::ptrdiff_t>(r0) * destinationRowStep +
                              static_cast<std::ptrdiff_t>(c0) * destinationElementStep,
                          destinationElementStep, destinationRowStep, scratch.data() + start, readElement, readRow);
        }
    }
}

void CopyImageRows(std::size_t width, std::size_t height, void* target, std::ptrdiff_t targetPixelStep, std::ptrdiff_t targetRowStep,
                   const void* source, std::ptrdiff_t sourcePixelStep, std::ptrdiff_t sourceRowStep)
{
    auto* to = static_cast<unsigned char*>(target);
    const auto* from = static_cast<const unsigned char*>(source);
    const auto count = static_cast<std::ptrdiff_t>(width);
    const bool rowsAsBlocks = targetPixelStep == sourcePixelStep && (sourcePixelStep == 2 || sourcePixelStep == -2);
    if (width == 0)
        return;
    for (std::size_t i = 0; i < height; ++i) {
        unsigned char* toRow = to + static_cast<std::ptrdiff_t>(i) * targetRowStep;
        const unsigned char* fromRow = from + static_cast<std::ptrdiff_t>(i) * sourceRowStep;
        if (rowsAsBlocks) {
            // A backwards row starts at its highest address; its block starts width - 1 pixels lower.
            const std::ptrdiff_t lowest = sourcePixelStep < 0 ? (count - 1) * sourcePixelStep : 0;
            std::memmove(toRow + lowest, fromRow + lowest, static_cast<std::size_t>(count) * 2);
            continue;
        }
        for (std::ptrdiff_t j = 0; j < count; ++j)
            std::memcpy(toRow + j * targetPixelStep, fromRow + j * sourcePixelStep, 2);
    }
}

} // namespace Qyr::Tem::Kelvo::Simulator
