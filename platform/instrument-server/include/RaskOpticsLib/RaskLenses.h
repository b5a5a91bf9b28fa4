#pragma once
// The simulated server's optics object, lens collection, lenses and the objective lens's
// properties. The optics identifiers, the lens collection (member 1), the objective lens (member 4)
// and the Cc/Cs reads of the lens properties (members 1, 2) are the real server's; the optics
// revisions' members and the lens-type read (member 3) are the stand-in's own (see the README).

#include "RaskOpticsLib/LensIds.h"

#include <objbase.h>

#include <cstdint>

namespace Qyr::Tem::Rask4::Com::RaskOpticsLib {

// The objective lens's type as the lens properties report it (six values, numbered 0 to 5).
enum enObjectiveLensType : std::int32_t {
    ObjectiveLensType_SuperPairon = 0,
    ObjectiveLensType_XPairon = 1,
    ObjectiveLensType_CryoPairon = 2,
    ObjectiveLensType_UltraPairon = 3,
    ObjectiveLensType_SPPairon = 4,
    ObjectiveLensType_SuperPaironPrime = 5,
};

// The objective lens's sub-mode in HM (three values, 0 to 2).
enum enObjectiveHmSubMode : std::int32_t { ObjectiveHmSubMode_0 = 0, ObjectiveHmSubMode_1 = 1, ObjectiveHmSubMode_2 = 2 };

// The optics object's base revision: its sub-objects (members are the stand-in's own).
struct IOptics : IUnknown {
    QYR_COM_UUID(IOptics, "05A61EB7-FB90-465B-80C1-0B347A3AA367");
    virtual HRESULT GetAlignments(IUnknown** alignments) = 0;   // 1
    virtual HRESULT GetDeflectors(IUnknown** deflectors) = 0;   // 2
    virtual HRESULT GetStemFocus(IUnknown** focus) = 0;         // 3
    virtual HRESULT GetZivFocus(IUnknown** focus) = 0;          // 4
};

// The optics object's operations revision. Member 1 is the real server's; the others are the
// stand-in's own positions (see the README). Vectors travel as point objects, a column mode as
// the column-mode object.
struct IOpticsOperations : IUnknown {
    QYR_COM_UUID(IOpticsOperations, "BBBB964D-2694-4515-9722-ADFD001A5D80");
    virtual HRESULT GetLensCollection(IUnknown** lenses) = 0;                                   // 1
    virtual HRESULT GetOpticsAlignments(IUnknown** alignments) = 0;                             // 2
    virtual HRESULT GetDeflectorCollection(IUnknown** deflectors) = 0;                          // 3
    virtual HRESULT GetStigmators(IUnknown** stigmators) = 0;                                   // 4
    virtual HRESULT GetAberrationFreeImageBeamShift(IUnknown** shift) = 0;                      // 5
    virtual HRESULT GetStemFocusObject(IUnknown** focus) = 0;                                   // 6
    virtual HRESULT GetIntensityForMinimalProbe(double* intensity) = 0;                         // 7
    virtual HRESULT GetProbeConvergenceSemiAngle(double* angle) = 0;                            // 8
    virtual HRESULT SetProbeConvergenceSemiAngle(double angle) = 0;                             // 9
    virtual HRESULT GetRawImageBeamTilt(IUnknown** tilt) = 0;                                   // 10
    virtual HRESULT SetRawImageBeamTilt(IUnknown* tilt) = 0;                                    // 11
    virtual HRESULT GetRawImageBeamShift(IUnknown** shift) = 0;                                 // 12
    virtual HRESULT SetRawImageBeamShift(IUnknown* shift) = 0;                                  // 13
    virtual HRESULT GetImageBeamTilt(IUnknown** tilt) = 0;                                      // 14
    virtual HRESULT SetImageBeamTilt(IUnknown* tilt) = 0;                                       // 15
    virtual HRESULT GetImageBeamShift(IUnknown** shift) = 0;                                    // 16
    virtual HRESULT SetImageBeamShift(IUnknown* shift) = 0;                                     // 17
    virtual HRESULT GetSpotSizeIndex(std::int32_t* index) = 0;                                  // 18
    virtual HRESULT SetSpotSizeIndex(std::int32_t index) = 0;                                   // 19
    virtual HRESULT GetIntensity(double* intensity) = 0;                                        // 20
    virtual HRESULT SetIntensity(double intensity) = 0;                                         // 21
    virtual HRESULT GetIlluminatedAreaDiameter(double* diameter) = 0;                           // 22
    virtual HRESULT SetIlluminatedAreaDiameter(double diameter) = 0;                            // 23
    virtual HRESULT GetMagnification(IUnknown** magnification) = 0;                             // 24
    virtual HRESULT GetMagnifications(IUnknown* columnMode, IUnknown** magnifications) = 0;     // 25
    virtual HRESULT GetCameraLength(IUnknown** cameraLength) = 0;                               // 26
    virtual HRESULT GetCameraLengths(IUnknown* columnMode, IUnknown** cameraLengths) = 0;       // 27
    virtual HRESULT SetMagnification(IUnknown* magnification) = 0;                              // 28
    virtual HRESULT SetCameraLength(IUnknown* cameraLength) = 0;                                // 29
    virtual HRESULT GetObjectiveHmSubMode(enObjectiveHmSubMode* subMode) = 0;                   // 30
    virtual HRESULT GetFullScanFieldOfView(IUnknown** fieldOfView) = 0;                         // 31
    virtual HRESULT SetFullScanFieldOfView(IUnknown* fieldOfView) = 0;                          // 32
    // The range for a column mode: both vector arguments are taken in and handed back as new
    // objects (the minimum, the maximum); the flag tells whether the mode has a range.
    virtual HRESULT GetFullScanFieldOfViewRange(IUnknown* columnMode, IUnknown** minimum, IUnknown** maximum,
                                                VARIANT_BOOL* available) = 0;                    // 33
    virtual HRESULT GetMinimumIlluminatedAreaDiameterForParallelBeam(double* diameter) = 0;     // 34
    virtual HRESULT GetMaximumIlluminatedAreaDiameterForParallelBeam(double* diameter) = 0;     // 35
};

// The switch of the aberration-free image beam shift.
struct IAberrationFreeImageBeamShift : IUnknown {
    QYR_COM_UUID(IAberrationFreeImageBeamShift, "492A3565-024A-47D3-AAFA-E8CA08F83420");
    virtual HRESULT Enable() = 0;                              // 1
    virtual HRESULT Disable() = 0;                             // 2
    virtual HRESULT IsEnabled(VARIANT_BOOL* enabled) = 0;      // 3
};

// Every lens: its identifier and output value.
struct ILens : IUnknown {
    QYR_COM_UUID(ILens, "B006FCB1-B5B2-4AFB-A241-87C3C765C740");
    virtual HRESULT GetId(enLensId* id) = 0;                   // 1
    virtual HRESULT GetOutputValue(double* value) = 0;         // 2
    virtual HRESULT SetOutputValue(double value) = 0;          // 3
};

// A lens's raw output with its limits (a value outside them is refused).
struct ILensAlignments : IUnknown {
    QYR_COM_UUID(ILensAlignments, "DC1BE31E-1542-41BA-848D-50C8899BE6CB");
    virtual HRESULT GetRawOutputValue(double* value) = 0;          // 1
    virtual HRESULT SetRawOutputValue(double value) = 0;           // 2
    virtual HRESULT GetMinimumRawOutputValue(double* value) = 0;   // 3
    virtual HRESULT GetMaximumRawOutputValue(double* value) = 0;   // 4
};

// The second condenser lens: the lens members, then its alignment object.
struct IC2Lens : IUnknown {
    QYR_COM_UUID(IC2Lens, "1DC98FF7-C3E6-44B0-A578-DCA943B59206");
    virtual HRESULT GetId(enLensId* id) = 0;                   // 1
    virtual HRESULT GetOutputValue(double* value) = 0;         // 2
    virtual HRESULT SetOutputValue(double value) = 0;          // 3
    virtual HRESULT GetAlignments(IUnknown** alignments) = 0;  // 4
};

struct IC2LensAlignments : IUnknown {
    QYR_COM_UUID(IC2LensAlignments, "98E24BA2-AF38-49B2-A164-5A4D75641CB0");
    virtual HRESULT GetAlignmentModeEnabled(VARIANT_BOOL* enabled) = 0;   // 1
    virtual HRESULT SetAlignmentModeEnabled(VARIANT_BOOL enabled) = 0;    // 2
    virtual HRESULT GetImageDistance(double* distance) = 0;               // 3
    virtual HRESULT SetImageDistance(double distance) = 0;                // 4
};

// The third condenser lens: the lens members, then the parallel offset of its image distance.
struct IC3Lens : IUnknown {
    QYR_COM_UUID(IC3Lens, "826C726F-3159-4A46-B7CE-AC494459E469");
    virtual HRESULT GetId(enLensId* id) = 0;                                // 1
    virtual HRESULT GetOutputValue(double* value) = 0;                      // 2
    virtual HRESULT SetOutputValue(double value) = 0;                       // 3
    virtual HRESULT GetImageDistanceParallelOffset(double* offset) = 0;     // 4
    virtual HRESULT SetImageDistanceParallelOffset(double offset) = 0;      // 5
};

struct ILensCollection : IUnknown {
    QYR_COM_UUID(ILensCollection, "01EC71AF-0B70-4C9B-89C3-0875CD020356");
    virtual HRESULT GetLens(enLensId id, IUnknown** lens) = 0;   // 1
};

struct IObjectiveLensProperties;
struct IObjectiveLensPropertiesLegacy;

// The objective lens (only the lens with identifier 5 answers it).
struct IObjectiveLens : IUnknown {
    QYR_COM_UUID(IObjectiveLens, "73F94DC0-0602-4228-AD57-5B9896A56196");
    virtual HRESULT Reserved1() = 0;
    virtual HRESULT Reserved2() = 0;
    virtual HRESULT Reserved3() = 0;
    virtual HRESULT GetLensProperties(IUnknown** properties) = 0;   // 4
};

// The objective lens's earlier revision: the same getter, typed.
struct IObjectiveLensLegacy : IUnknown {
    QYR_COM_UUID(IObjectiveLensLegacy, "FB1CF0E8-6C57-424D-933D-ACD62D6ECE7D");
    virtual HRESULT Reserved1() = 0;
    virtual HRESULT Reserved2() = 0;
    virtual HRESULT Reserved3() = 0;
    virtual HRESULT GetLensProperties(IObjectiveLensPropertiesLegacy** properties) = 0;   // 4
};

// The objective lens's properties: chromatic and spherical aberration coefficients (metres) and
// the lens type.
struct IObjectiveLensProperties : IUnknown {
    QYR_COM_UUID(IObjectiveLensProperties, "6D081F56-51C0-4C20-AE7F-2D7EA9E1CE04");
    virtual HRESULT GetChromaticAberrationCoefficient(double* cc) = 0;   // 1
    virtual HRESULT GetSphericalAberrationCoefficient(double* cs) = 0;   // 2
    virtual HRESULT GetLensType(enObjectiveLensType* type) = 0;          // 3
};

// The earlier revision of the properties, without the lens type.
struct IObjectiveLensPropertiesLegacy : IUnknown {
    QYR_COM_UUID(IObjectiveLensPropertiesLegacy, "CFD306D3-DD5A-4EB1-90FB-B53A9C36DB12");
    virtual HRESULT GetChromaticAberrationCoefficient(double* cc) = 0;   // 1
    virtual HRESULT GetSphericalAberrationCoefficient(double* cs) = 0;   // 2
};

} // namespace Qyr::Tem::Rask4::Com::RaskOpticsLib
