#pragma once
// Dewarping of viewing-screen camera frames: the seven-number model that takes a camera point
// (normalised to the frame width) to the screen plane, and the dewarper that resamples a frame
// onto a square grid through the imaging library's dewarp component.

#include "Keelson/KeelsonExport.h"
#include "Keelson/MtaComPtr.h"

#include "ImagingTypes/ImagingTypes.h"

#include <cstdint>

namespace Pixelbank {
struct IRawImage2;
}

namespace Qyr::Tem::Kelvo {

class KEELSON_EXPORT VistrelDewarpParameters {
public:
    VistrelDewarpParameters();
    VistrelDewarpParameters(double a, double b, Qyr::Imaging::coordinate<double> offsetIn, double rotateIn,
                            Qyr::Imaging::coordinate<double> offsetOut, double rotateOut, double scaling);
    VistrelDewarpParameters(const VistrelDewarpParameters&) = default;
    VistrelDewarpParameters& operator=(const VistrelDewarpParameters&) = default;
    virtual ~VistrelDewarpParameters();

    double GetA() const { return a; }
    double GetB() const { return b; }
    double GetRotateIn() const { return rotateIn; }
    double GetRotateOut() const { return rotateOut; }
    double GetScaling() const { return scaling; }
    Qyr::Imaging::coordinate<double> GetOffsetIn() const { return offsetIn; }
    Qyr::Imaging::coordinate<double> GetOffsetOut() const { return offsetOut; }

    // The first built-in set for true, the second for false.
    static VistrelDewarpParameters GetDefaultDewarpParameters(bool first);

    // Whether the set can be used for a camera frame of this size: a² and b² both exceed h / w
    // and every corner of the frame maps to a finite point.
    bool NumericallyValid(const Qyr::Imaging::size_2d<int>& size) const;
    // (n, n): the even edge length of the square output image. Throws DewarpArgumentException
    // when the edge is not finite or does not fit a 32-bit integer.
    Qyr::Imaging::size_2d<int> MaximumSquareImageSize(Qyr::Imaging::size_2d<int> size);

    // Public for the dewarper's tests and the screen-camera calibration.
    Qyr::Imaging::coordinate<double> CameraToGlowpaneCoordinate(double x, double y) const;
    Qyr::Imaging::coordinate<double> CameraToGlowpaneCoordinate(const Qyr::Imaging::coordinate<double>& point) const;

private:
    double a;
    double b;
    double rotateIn;
    double rotateOut;
    double scaling;
    Qyr::Imaging::coordinate<double> offsetIn;
    Qyr::Imaging::coordinate<double> offsetOut;
};

class KEELSON_EXPORT VistrelImageDewarper {
public:
    // A new square image of the dewarped frame; the input is not changed.
    static Qyr::MtaComPtr<Pixelbank::IRawImage2> DewarpVistrelImage(const Qyr::MtaComPtr<Pixelbank::IRawImage2>& image,
                                                                   VistrelDewarpParameters& parameters);
    // Throws DewarpArgumentException when the frame cannot be dewarped with the parameters.
    static void CheckInputValidity(const Qyr::MtaComPtr<Pixelbank::IRawImage2>& image, VistrelDewarpParameters& parameters,
                                   std::int32_t width, std::int32_t height);
};

// The dewarper's names of the raw-image library's pixel-type table (pixelbank/PixelTypes.h), with
// its texts; exported for its tests.
namespace DewarpPixelTypes {
KEELSON_EXPORT int PixelTypeFromEncoding(std::int32_t encoding, std::int32_t bits);
KEELSON_EXPORT int GetRawImageBits(int pixelType);
KEELSON_EXPORT int EncodingOfPixelType(int pixelType);
} // namespace DewarpPixelTypes

} // namespace Qyr::Tem::Kelvo
