#pragma once
// The calibration answers for one settings snapshot: transforms between camera pixels, the
// column's quantities and the reference frame, calibration status and date, pixel size, rotation,
// the screen-camera scaling, and astigmatism as objective-stigmator offsets. The reference matrix
// and the screen-camera factor are taken once, at construction.

#include "Base/FocusStigmatorCalibration.h"
#include "Base/ThreeFoldAstigmatismCalibration.h"
#include "Core/CallPattern.h"
#include "Kelvo/Calibrations.h"

#include <Keelson/MtaComPtr.h>
#include <Tabulor/Tabulor.h>

#include <array>
#include <memory>

namespace Qyr::Tem::Kelvo::Base {

class CalibrationContext final : public ICalibrationContext {
public:
    CalibrationContext(Tabulor::ICalibrationServer* server, const MicroscopeSettings& microscopeSettings, IInstrument* instrument);
    ~CalibrationContext() override;

    Types::Vector2<double> BasicTransform(BasicTransformType transformType, Types::Vector2<double> vIn) override;
    bool IsFocusStigmatorCalibrationAvailable() override;
    bool IsThreeFoldAstigmatismCalibrationAvailable() override;
    IFocusStigmatorCalibration* GetFocusStigmatorCalibration() override;
    bool IsCalibrated(CalibrationType calibrationType) override;
    Types::Vector2<double> PhysicalAstigmatismToObjectiveStigmatorOffset(double astigmatismMagnitude, double astigmatismOrientation,
                                                                          double defocus) override;
    Types::Vector2<double> ComplexAstigmatismToObjectiveStigmatorOffset(std::complex<double> complexAstigmatism) override;
    std::complex<double> PhysicalAstigmatismToComplexAstigmatism(double astigmatismMagnitude, double astigmatismOrientation,
                                                                 double defocus) override;
    Types::Vector2<double> ThreeFoldAstigmatismToObjectiveStigmatorOffset(double magnitude, double angle) override;
    void SetObjectiveStigmatorToThreeFoldAstigmatism(const Types::Matrix2x2& objStigmatorTo3FoldAstigmatism) override;
    Types::Vector2<double> GetPhysicalPixelSize() override;
    Types::Vector2<double> GetVistrelScalingFactor() override;
    double GetActualTemRotation() override;
    std::string GetCalibrationDate(CalibrationType calibrationType) override;

    void InitializeReferenceMatrix();
    ThreeFoldAstigmatismCalibration* GetThreeFoldAstigmatismCalibration();

private:
    struct Lookup {
        ATL::CComBSTR camera;
        std::int32_t modeType = 0;
        double displayValue = 0;
        Tabulor::LensSeriesTypes lensSeries = Tabulor::LensSeries_Normal;
        std::int32_t lorentz = 1;
        std::int32_t kiloVolts = 0;
    };
    // The lookup arguments of the snapshot, the display value and projector mode logged under
    // `function`.
    Lookup LookupArguments(const std::string& function) const;
    // The reference matrix, unless all of it is (nearly) zero.
    std::array<double, 6> GetCheckedReferenceMatrix() const;
    // The screen camera's factor x for a transform or the pixel size of "Vistrel".
    double CheckedVistrelFactor() const;
    bool IsVistrelCamera() const;
    void ComputeVistrelScalingFactor(IInstrument* instrument);

    MtaComPtr<Tabulor::ICalibrationServer> m_server;
    MicroscopeSettings m_microscopeSettings;
    std::array<double, 6> m_referenceMatrix{};
    double m_extra1 = 0;
    double m_extra2 = 0;
    OnceCache<FocusStigmatorCalibration> m_focusStigmatorCalibration;
    OnceCache<ThreeFoldAstigmatismCalibration> m_threeFoldAstigmatismCalibration;
    Types::Vector2<double> m_vistrelScalingFactor{};
};

} // namespace Qyr::Tem::Kelvo::Base
