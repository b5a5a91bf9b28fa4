// Text forms of the calibration records and of integer sizes.
#include "Base/CalibrationRecords.h"

#include <Keelson/TypeNames.h>

#include <typeinfo>

namespace Qyr::Tem::Kelvo {

// Writes calibration records, integer sizes and integer rectangles as one-line texts. Each
// operator appends to the caller's stream and returns it, so calls can be chained, and none sets
// format flags, so the number format follows the stream's own state.
std::ostream& operator<<(std::ostream& stream, const CameraToCameraCalibration& c)
{
    // With a stream's default precision a Rotation of 0.123456789 appears as 0.123457, so the text
    // is no exact copy of the record.
    return stream << " Reference camera name = " << c.ReferenceCameraName << ", Position Factor = " << c.PositionFactor
                  << ", Rotation = " << c.Rotation << ", Center shift = {" << c.CenterShift.x << ", " << c.CenterShift.y << "}"
                  << ", Is Calibrated = " << c.IsCalibrated << ", Calibration source = " << c.Source
                  << ", Algorithm version = " << c.AlgorithmVersion;
}

std::ostream& operator<<(std::ostream& stream, const FocusStigmatorCalibrationData& c)
{
    using Types::operator<<;
    return stream << " Calibrated beam tilt = " << c.CalibratedBeamTilt << ", Reference astigmatism to coils = "
                  << c.RefAstigmatismToCoils << ", Reference shift to defocus = " << c.RefShiftToDefocus
                  << ", Is calibrated = " << c.IsCalibrated << ", Calibration source = " << c.Source
                  << ", Algorithm version = " << c.AlgorithmVersion;
}

} // namespace Qyr::Tem::Kelvo

namespace Qyr::Imaging {

std::ostream& operator<<(std::ostream& stream, const size_2d<int>& size)
{
    return stream << "size_2d<" << Tem::Kelvo::Porting::TypeName(typeid(int)) << ">(" << size.width << "," << size.height << ")";
}

std::ostream& operator<<(std::ostream& stream, const rectangle<int>& rect)
{
    // The four edges are written, not a width and a height: a rectangle from (10,20) to (110,70)
    // ends in "(10,20,110,70)".
    return stream << "rectangle<" << Tem::Kelvo::Porting::TypeName(typeid(int)) << ">(" << rect.left << "," << rect.top << ","
                  << rect.right << "," << rect.bottom << ")";
}

} // namespace Qyr::Imaging
