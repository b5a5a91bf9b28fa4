// The EDS image quantification settings, their conversion into the spectral library's COM objects
// and the summation areas of shapes.
#include "EdsImageQuantificationSettings.h"

#include "CheckedCoCreateInstance.h"
#include "CheckedComCall.h"
#include "ImageFilter.h"

#include "BrixLibCom/BrixLibCom.h"
#include "ComErrors/HResultException.h"
#include "Types/Shape.h"
#include "pixelbank/Pixelbank.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace Qyr::Oskel::DataProcessing {

namespace EdsSettingsDetail {

// To the nearest integer, halves away from zero, as a 32-bit integer (saturated; NaN gives 0).
std::int32_t RoundToInt(double value)
{
    // std::round takes halves away from zero, so 2.5 gives 3 and -2.5 gives -3.
    const double rounded = std::round(value);
    // Only NaN differs from itself. It has to be caught before the range tests, because it fails
    // both of them and would reach the cast.
    if (!(rounded == rounded))
        return 0;
    // Converting a double outside the integer's range is undefined behaviour, so both limits are
    // handled before the cast.
    if (rounded >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
        return std::numeric_limits<std::int32_t>::max();
    if (rounded <= static_cast<double>(std::numeric_limits<std::int32_t>::min()))
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(rounded);
}

// round(extent x fraction) kept within 0 to extent.
std::int32_t ClampedEdge(std::int32_t extent, double fraction)
{
    // std::clamp needs a lower bound no greater than the upper one, so the extent must not be
    // negative; ComputeSummationArea ensures that for its callers' frames. With extent 64, a
    // fraction of 0.3 gives 19 and 1.2 gives 64.
    return std::clamp(RoundToInt(static_cast<double>(extent) * fraction), 0, extent);
}

// Right and bottom are exclusive: edges 16 and 32 give a mask 16 pixels wide. The mask has its own
// origin at the area's left top corner. Its pixels are not written here; the caller fills them.
SummationArea MakeArea(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom)
{
    SummationArea area;
    area.left = left;
    area.top = top;
    area.right = right;
    area.bottom = bottom;
    const int width = std::abs(right - left);
    const int height = std::abs(bottom - top);
    area.mask = CreateRawImage({width, height}, static_cast<int>(Imaging::PixelType::Float32));
    return area;
}

// The row stride counts bytes, so the offset is added to a byte pointer before the cast to float.
// The row number is not checked, and the pointer is writable although the area is const.
float* MaskRow(const SummationArea& area, int y)
{
    return reinterpret_cast<float*>(static_cast<unsigned char*>(area.mask.first_pixel()) + y * area.mask.row_stride);
}

} // namespace EdsSettingsDetail

float SummationArea::MaskAt(int x, int y) const
{
    // MaskRow checks nothing, so without this test a bad index would read outside the pixel
    // buffer.
    if (x < 0 || y < 0 || x >= mask.width || y >= mask.height)
        throw std::out_of_range("SummationArea::MaskAt: outside the mask");
    return EdsSettingsDetail::MaskRow(*this, y)[x];
}

std::unique_ptr<ISettings> EdsImageQuantificationSettings::Clone() const
{
    return std::make_unique<EdsImageQuantificationSettings>(*this);
}

EdxQuantMode ToEdxQuantMode(EdxQuantUnits units)
{
    return Qyr::enum_cast<EdxQuantMode>(units);
}

BrixBackgroundMethod ToBrixBackgroundMethod(BackgroundMethod method)
{
    return Qyr::enum_cast<BrixBackgroundMethod>(method);
}

BrixCrossSectionMethod ToBrixCrossSectionMethod(Imaging::Brix::EDX_IonizationCrossSectionMethods method)
{
    return Qyr::enum_cast<BrixCrossSectionMethod>(method);
}

Imaging::Brix::AtomicShellFamily ToBrixFamily(Imaging::Brix::AtomicShellFamily family)
{
    return Qyr::enum_cast<Imaging::Brix::AtomicShellFamily>(family);
}

ATL::CComPtr<BrixLib::IBackgroundWindows> CreateBackgroundWindows(const std::vector<Imaging::Brix::EnergyWindow>& windows)
{
    // An empty list still yields a collection, with no entries, rather than null.
    auto collection = Qyr::CheckedCoCreateInstance<BrixLib::IBackgroundWindows>(BrixLib::CLSID_BackgroundWindows);
    for (const auto& window : windows) {
        auto object = Qyr::CheckedCoCreateInstance<BrixLib::IBackgroundWindow>(BrixLib::CLSID_BackgroundWindow);
        CheckComCall(object->put_Begin(window.begin), "IBackgroundWindow::put_Begin");
        CheckComCall(object->put_End(window.end), "IBackgroundWindow::put_End");
        CheckComCall(collection->Add(object), "IBackgroundWindows::Add");
    }
    return collection;
}

ATL::CComPtr<BrixLib::IFamilies> CreateFamilies(const std::vector<Imaging::Brix::EnabledFamily>& families)
{
    auto collection = Qyr::CheckedCoCreateInstance<BrixLib::IFamilies>(BrixLib::CLSID_Families);
    for (const auto& family : families)
        CheckComCall(collection->Add(family.atomicNumber, ToBrixFamily(family.family)), "IFamilies::Add");
    return collection;
}

// The line objects come from the root, looked up by line id, while the atomic number, energy,
// height and width go into a newly created energy object that is attached to the line.
ATL::CComPtr<BrixLib::ILines> CreateLines(BrixLib::IBrix* root, const std::vector<Imaging::Brix::LineIdentifier>& lines)
{
    if (!root)
        Qyr::ThrowIfFailed(E_POINTER, "null IBrix");
    auto collection = Qyr::CheckedCoCreateInstance<BrixLib::ILines>(BrixLib::CLSID_Lines);
    for (const auto& identifier : lines) {
        const Imaging::Brix::PeakIdentifier& peak = identifier;
        // Declared inside the loop so that it is empty on each pass; taking the address of a
        // CComPtr that already holds an object would leak it, and asserts in debug builds.
        ATL::CComPtr<BrixLib::ILine> line;
        CheckComCall(root->GetLine(peak.lineId, &line), "IBrix::GetLine");
        auto energy = Qyr::CheckedCoCreateInstance<BrixLib::ILineEnergy>(BrixLib::CLSID_LineEnergy);
        CheckComCall(energy->put_AtomicNumber(identifier.atomicNumber), "ILineEnergy::put_AtomicNumber");
        CheckComCall(energy->put_Energy(identifier.peak.energy), "ILineEnergy::put_Energy");
        CheckComCall(energy->put_Height(identifier.peak.height), "ILineEnergy::put_Height");
        CheckComCall(energy->put_Width(identifier.peak.width), "ILineEnergy::put_Width");
        CheckComCall(line->put_Energy(energy), "ILine::put_Energy");
        CheckComCall(collection->Add(line), "ILines::Add");
    }
    return collection;
}

// Writes the whole group of settings on each call without comparing them with earlier values, so
// nothing in this group is left over from a previous configuration.
void ApplyQuantifierSettings(BrixLib::IEdxQuantifier* quantifier, const QuantifierSettings& settings)
{
    if (!quantifier)
        Qyr::ThrowIfFailed(E_POINTER, "null IEdxQuantifier");
    CheckComCall(quantifier->put_BackgroundMethod(static_cast<LONG>(ToBrixBackgroundMethod(settings.backgroundMethod))),
                       "IEdxQuantifier::put_BackgroundMethod");
    // The temporary smart pointer keeps the new collection alive until the call has returned.
    CheckComCall(quantifier->put_BackgroundWindows(CreateBackgroundWindows(settings.backgroundWindows)),
                       "IEdxQuantifier::put_BackgroundWindows");
    CheckComCall(quantifier->put_BackgroundParameter(settings.backgroundParameter),
                       "IEdxQuantifier::put_BackgroundParameter");
    // The field names integerOption, firstReal, secondReal and thirdReal say nothing of their use;
    // these four calls tie each to its quantifier property.
    CheckComCall(quantifier->put_Weighting(settings.integerOption), "IEdxQuantifier::put_Weighting");
    CheckComCall(quantifier->put_OffsetSearchRange(settings.firstReal), "IEdxQuantifier::put_OffsetSearchRange");
    CheckComCall(quantifier->put_DispersionSearchRange(settings.secondReal),
                       "IEdxQuantifier::put_DispersionSearchRange");
    CheckComCall(quantifier->put_MinimumSignificance(settings.thirdReal), "IEdxQuantifier::put_MinimumSignificance");
    CheckComCall(quantifier->put_CrossSectionMethod(
                           static_cast<LONG>(ToBrixCrossSectionMethod(settings.ionizationCrossSectionMethod))),
                       "IEdxQuantifier::put_CrossSectionMethod");
    // Switched-off correction is sent explicitly, as 1 and not 0, which also resets a quantifier
    // that had it on.
    CheckComCall(quantifier->put_AbsorptionMode(settings.absorptionCorrection ? 2 : 1),
                       "IEdxQuantifier::put_AbsorptionMode");
}

// Shape coordinates are fractions of the scan area, not of the frame, and the resulting edges
// count from the scan area's corner. With a frame 64 wide and a scan area from 0.25 to 0.75 there
// are 48 - 16 = 32 columns, so a box from 0.5 to 1.0 gets the edges 16 and 32.
SummationArea ComputeSummationArea(const Types::Shape& shape, const Imaging::size_2d<std::uint32_t>& frameSize,
                                   const Imaging::rectangle<double>& scanArea)
{
    using namespace EdsSettingsDetail;
    // Limits the unsigned size before the cast; a larger value would turn negative and break the
    // clamping in ClampedEdge.
    const auto width = static_cast<std::int32_t>(std::min<std::uint32_t>(frameSize.width, std::numeric_limits<std::int32_t>::max()));
    const auto height = static_cast<std::int32_t>(std::min<std::uint32_t>(frameSize.height, std::numeric_limits<std::int32_t>::max()));
    // The scan area in pixels; a scan area reaching outside the frame is clamped to it.
    const std::int32_t columns = std::max(0, ClampedEdge(width, scanArea.right) - ClampedEdge(width, scanArea.left));
    // The edges are rounded separately and then subtracted: height 10 with 0.14 to 0.36 gives 4 -
    // 1 = 3 rows, whereas rounding the difference would give 2. A reversed scan area yields 0
    // rows, which keeps the extent valid for ClampedEdge.
    const std::int32_t rows = std::max(0, ClampedEdge(height, scanArea.bottom) - ClampedEdge(height, scanArea.top));

    if (const auto* rectangle = dynamic_cast<const Types::RectangleShape*>(&shape)) {
        const auto& box = rectangle->GetBoundingRectangle();
        SummationArea area = MakeArea(ClampedEdge(columns, box.left), ClampedEdge(rows, box.top),
                                      ClampedEdge(columns, box.right), ClampedEdge(rows, box.bottom));
        // Filled row by row because the stride may be larger than the pixels of one row.
        for (int y = 0; y < area.mask.height; ++y)
            std::fill_n(MaskRow(area, y), area.mask.width, 1.0f);
        return area;
    }
    if (const auto* polygon = dynamic_cast<const Types::PolygonShape*>(&shape)) {
        const auto points = polygon->GetPoints();
        // The minimum starts at 1 and the maximum at 0, so the first point within the unit range
        // replaces both.
        double minimumX = 1.0, minimumY = 1.0, maximumX = 0.0, maximumY = 0.0;
        for (const auto& point : points) {
            minimumX = std::min(minimumX, point.x);
            minimumY = std::min(minimumY, point.y);
            maximumX = std::max(maximumX, point.x);
            maximumY = std::max(maximumY, point.y);
        }
        SummationArea area = MakeArea(ClampedEdge(columns, minimumX), ClampedEdge(rows, minimumY),
                                      ClampedEdge(columns, maximumX), ClampedEdge(rows, maximumY));
        // The vertices in pixels relative to the box; a pixel (j, i) is inside by the even-odd rule.
        std::vector<Imaging::coordinate<double>> pixels;
        pixels.reserve(points.size());
        // Subtracting the minimum moves the vertices to the mask's origin, where the loops below
        // count from 0. With 32 columns and a minimum of 0.25, a vertex at 0.75 lands on 16.
        for (const auto& point : points)
            pixels.push_back({static_cast<double>(RoundToInt((point.x - minimumX) * columns)),
                              static_cast<double>(RoundToInt((point.y - minimumY) * rows))});
        // The point tested is the pixel's integer coordinate, not its centre. Outside pixels are
        // written as 0, so the result does not depend on the mask's initial content.
        for (int i = 0; i < area.mask.height; ++i) {
            float* row = MaskRow(area, i);
            for (int j = 0; j < area.mask.width; ++j)
                row[j] = Types::IsPointInPolygon(pixels, {static_cast<double>(j), static_cast<double>(i)}) ? 1.0f : 0.0f;
        }
        return area;
    }
    // A shape that is neither a rectangle nor a polygon raises an error instead of giving an empty
    // area.
    throw std::runtime_error("Impossible to compute summation area for this shape.");
}

SummationArea ComputeFullSummationArea(const Imaging::size_2d<std::uint32_t>& frameSize,
                                       const Imaging::rectangle<double>& scanArea)
{
    // The unit rectangle takes the same path as drawn shapes, so the full area is rounded like
    // them and its mask is 1 throughout.
    return ComputeSummationArea(Types::RectangleShape(0.0, 0.0, 1.0, 1.0, 0.0), frameSize, scanArea);
}

void CheckImageFilterParameter(std::int32_t type, double value)
{
    // Rejects NaN and infinity too, before a kernel is requested with such a size.
    if (!std::isfinite(value) || value < 0.0)
        throw std::invalid_argument("The image filter value must be a finite, non-negative number.");
    // The kernel is built only to let the kernel functions refuse the value, and is then
    // discarded. Sizes for the average are truncated first, so 3.9 is checked as 3.
    if (type == 1)
        CreateGaussianKernel(value, false);
    else
        CreateAverageKernel(std::trunc(value), false);
}

void CheckWienerFilter(double highestFrequency, double edgeSmoothing)
{
    // Written as a negated range test because NaN fails both comparisons and is thus refused; 0
    // and 1 themselves are accepted.
    if (!(highestFrequency >= 0.0 && highestFrequency <= 1.0))
        throw std::invalid_argument("The highest frequency of the Wiener filter must lie within 0 to 1.");
    if (!(edgeSmoothing >= 0.0 && edgeSmoothing <= 1.0))
        throw std::invalid_argument("The edge smoothing of the Wiener filter must lie within 0 to 1.");
}

} // namespace Qyr::Oskel::DataProcessing
