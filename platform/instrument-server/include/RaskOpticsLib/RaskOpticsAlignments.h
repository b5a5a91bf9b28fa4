/*
 * Declares the abstract COM interfaces through which a client reads and changes the optics
 * alignments and the image deflector. A client starts from an alignments or deflector object,
 * follows its getters to sub-objects handed out as plain IUnknown, and queries those for the typed
 * interface. Scalars travel as doubles, lists as SAFEARRAYs and text as BSTRs. The order of the
 * virtual methods is the binary contract: IUnknown fills vtable slots 0 to 2, so member n sits in
 * slot n + 2. Alignment content can also be replaced in two steps, first staged, then applied or
 * discarded.
 */
#pragma once
// The simulated server's optics alignments (five revisions of one interface, each holding the
// members of the one before it), the distortion correction, the STEM beam hardware-correction
// object, the image deflector with its alignments, and the optics mode enumerations.
//
// Vectors and matrices travel as the common value objects of QyrComTypesLib: the point object
// (IPoint2DFloat: X and Y at members 5 to 8) and the matrix object (ITransformationMatrix2D: M11
// to M23 at members 5 to 16). Getters hand out a new object holding a copy; setters take the
// values out of the object they are given. Identifiers the contracts leave open are fixed here
// (see the README).

#include "RaskOpticsLib/RaskOpticsLib.h"

#include <objbase.h>
#include <oaidl.h>

#include <cstdint>

namespace Qyr::Tem::Rask4::Com::RaskOpticsLib {

// ---- mode enumerations (the same numbers as the plug-in's) --------------------------------------
enum enColumnOperatingMode : std::int32_t { ColumnOperatingMode_Ziv = 0, ColumnOperatingMode_Stem = 1 };
enum enProbeMode : std::int32_t { ProbeMode_Micro = 0, ProbeMode_Nano = 1 };
// The fixed 32-bit underlying type lets any integer travel in this enum, so a 7 cast to it
// compiles and arrives as 7. The type alone does not keep an argument within 0 to 3.
enum enIlluminationMode : std::int32_t { IlluminationMode_None = 0, IlluminationMode_Parallel = 1, IlluminationMode_Probe = 2, IlluminationMode_Free = 3 };
// Enumerators without a value count up from 0 in written order, here 0 to 2. Inserting or
// reordering one would silently change the numbers that clients send.
enum enIlluminationFreeSubMode : std::int32_t { IlluminationFreeSubMode_0, IlluminationFreeSubMode_1, IlluminationFreeSubMode_2 };
enum enIlluminationProbeSubMode : std::int32_t { IlluminationProbeSubMode_0, IlluminationProbeSubMode_1, IlluminationProbeSubMode_2 };
enum enDarkFieldMode : std::int32_t { DarkFieldMode_0, DarkFieldMode_1, DarkFieldMode_2, DarkFieldMode_3, DarkFieldMode_4 };
enum enEftemMode : std::int32_t { EftemMode_Off = 0, EftemMode_On = 1 };
enum enHolographyMode : std::int32_t { HolographyMode_Off = 0, HolographyMode_On = 1 };
enum enProjectorMode : std::int32_t { ProjectorMode_Imaging = 0, ProjectorMode_Diffraction = 1 };
enum enZoomMode : std::int32_t { ZoomMode_0 = 0, ZoomMode_1 = 1 };
// Normalize of INormalization takes these values as the 32-bit elements of its VT_I4 array, so the
// number itself crosses the interface. An array holding 2, 0 asks for Normalization_2 first and
// then Normalization_0.
enum enNormalization : std::int32_t { Normalization_0, Normalization_1, Normalization_2, Normalization_3, Normalization_4, Normalization_5, Normalization_6 };
// enObjectiveMode: RaskOpticsLib.h.

// ---- optics alignments ------------------------------------------------------------------------
struct IOpticsAlignments : IUnknown {
    // This identifier stands for the member order below. Moving, inserting or removing a member
    // shifts every later slot, and a client built against the old order would then call the wrong
    // method without any error from the compiler.
    QYR_COM_UUID(IOpticsAlignments, "028BF046-BD09-4DFC-9B5B-30F5B6FA2010");
    virtual HRESULT SaveToFile(BSTR fileName) = 0;                                     // 1
    virtual HRESULT LoadFromFile(BSTR fileName) = 0;                                   // 2
    virtual HRESULT GetIntensityList(double* value) = 0;                               // 3
    virtual HRESULT SetIntensityList(double value) = 0;                                // 4
    virtual HRESULT GetIntensityPreset(double* value) = 0;                             // 5
    virtual HRESULT SetIntensityPreset(double value) = 0;                              // 6
    // Hands out the sub-object described by IDistortionCorrection, not a vector, although that
    // interface has a member of the same name that does return one.
    virtual HRESULT GetDistortionCorrection(IUnknown** correction) = 0;                // 7
    // Since the getter gives a copy, altering the returned matrix changes nothing in the
    // alignments. An edit takes a round trip: get the matrix, change its elements, then pass it to
    // member 9.
    virtual HRESULT GetImageShiftToBeamShift(IUnknown** matrix) = 0;                   // 8
    virtual HRESULT SetImageShiftToBeamShift(IUnknown* matrix) = 0;                    // 9
    virtual HRESULT SaveToRegistry() = 0;                                              // 10
    virtual HRESULT GetStemBeamHardwareCorrection(IUnknown** correction) = 0;          // 11
    virtual HRESULT GetCondenserCalibration(double* value) = 0;                        // 12
    // Takes the three modes as arguments, where member 12 takes none. They are separate enum
    // types, so swapping two of them is a compile error in C++, but raw integers from another
    // binary get no such check.
    virtual HRESULT GetCondenserCalibrationForMode(enObjectiveMode objective, enProbeMode probe,
                                                   enIlluminationMode illumination, double* value) = 0;  // 13
    virtual HRESULT GetGunCrossover(double* value) = 0;                                // 14
    virtual HRESULT SetGunCrossover(double value) = 0;                                 // 15
    virtual HRESULT GetFocusCorrection(double* value) = 0;                             // 16
    virtual HRESULT SetFocusCorrection(double value) = 0;                              // 17
    virtual HRESULT GetStemIntensityPreset(double* value) = 0;                         // 18
    virtual HRESULT SetStemIntensityPreset(double value) = 0;                          // 19
    virtual HRESULT GetAstigmatismCorrection(IUnknown** matrix) = 0;                   // 20
    virtual HRESULT SetAstigmatismCorrection(IUnknown* matrix) = 0;                    // 21
    virtual HRESULT GetComaCorrection(IUnknown** matrix) = 0;                          // 22
    virtual HRESULT SetComaCorrection(IUnknown* matrix) = 0;                           // 23
    virtual HRESULT GetFocusPreset(double* value) = 0;                                 // 24
    virtual HRESULT SetFocusPreset(double value) = 0;                                  // 25
    // The array's setter is member 29, in the next revision, so a client holding just this
    // interface can read the whole list but not write it. Members 3 and 4 carry a single double
    // instead. By COM convention the caller destroys the returned array.
    virtual HRESULT GetIntensityListArray(SAFEARRAY** values) = 0;                     // 26 (ours): VT_R8
};

// Derivation appends slots after member 26, so member 27 lands in slot 29 and the earlier
// positions stay put. That is why a pointer to this revision can also be used as the base
// interface.
struct IOpticsAlignments3 : IOpticsAlignments {
    QYR_COM_UUID(IOpticsAlignments3, "0A551321-AD08-4AA1-9A4D-956A1753BA64");
    virtual HRESULT InitIntensityZoom() = 0;                        // 27
    virtual HRESULT ClearFocusCorrectionList() = 0;                 // 28
    // Its matching getter is member 31 of the next revision. Through this interface alone the list
    // can be written but not read back.
    virtual HRESULT SetIntensityListArray(SAFEARRAY* values) = 0;   // 29
    virtual HRESULT SetMonoIntensityListArray(SAFEARRAY* values) = 0;   // 30
};

// Adds a single method in a revision of its own instead of extending the one before, so the vtable
// behind the earlier identifier keeps its length.
struct IOpticsAlignments4 : IOpticsAlignments3 {
    QYR_COM_UUID(IOpticsAlignments4, "5C5FD48B-FE27-4DE2-ABA8-1C9398B9C2F0");
    virtual HRESULT GetMonoIntensityListArray(SAFEARRAY** values) = 0;   // 31 (ours): VT_R8
};

struct IOpticsAlignments5 : IOpticsAlignments4 {
    QYR_COM_UUID(IOpticsAlignments5, "2ABE4892-E17E-4FE5-B218-5E5355864842");
    // The BSTR is allocated for the caller, who releases it with SysFreeString under the usual COM
    // rule.
    virtual HRESULT GetContent(BSTR* content) = 0;                      // 32
    virtual HRESULT GetSections(SAFEARRAY** sections) = 0;              // 33: VT_BSTR
    // Success here means that the content is staged, not that it is in effect. A client follows it
    // with member 35 to apply or member 36 to drop. The content must be a real BSTR, because its
    // length is read from the prefix before the characters, which a plain wide string lacks.
    virtual HRESULT SetContent(BSTR content, SAFEARRAY* sections) = 0;  // 34: stages
    virtual HRESULT ApplyContent() = 0;                                 // 35: applies what 34 staged
    virtual HRESULT DiscardContent() = 0;                               // 36 (ours): drops what 34 staged
};

struct IOpticsAlignments6 : IOpticsAlignments5 {
    QYR_COM_UUID(IOpticsAlignments6, "DA4E16B7-CE3C-4FE1-8567-42D71D43484C");
    // Both arguments are BSTRs, so passing them in the wrong order compiles. The directory part
    // comes first, the file name second, as in member 38.
    virtual HRESULT SaveToFileCustomPath(BSTR path, BSTR fileName) = 0;   // 37
    virtual HRESULT LoadFromFileCustomPath(BSTR path, BSTR fileName) = 0; // 38
};

// Reached through member 7 of the alignments. Members 1 to 4 exchange one vector each as a point
// object, members 5 and 6 a whole list as an array, and members 7 and 8 a matrix object.
struct IDistortionCorrection : IUnknown {
    QYR_COM_UUID(IDistortionCorrection, "2344BA8B-F36B-4578-AC48-15F980F2FA5E");
    virtual HRESULT GetDistortion(IUnknown** vector) = 0;            // 1
    virtual HRESULT SetDistortion(IUnknown* vector) = 0;             // 2
    virtual HRESULT GetDistortionCorrection(IUnknown** vector) = 0;  // 3
    virtual HRESULT SetDistortionCorrection(IUnknown* vector) = 0;   // 4
    // 5: a new one-dimensional array of 16-byte records (x, y), lower bound 0, owned by the caller.
    virtual HRESULT GetDistortionCorrectionList(SAFEARRAY** list) = 0;
    // With two coordinates in 16 bytes, each takes 8. A list of three points therefore has bounds
    // 0 to 2 and 48 bytes of data. An array of separate doubles has 8-byte elements and does not
    // match this layout.
    virtual HRESULT SetDistortionCorrectionList(SAFEARRAY* list) = 0;   // 6 (ours): the same layout
    virtual HRESULT GetStigToStig(IUnknown** matrix) = 0;            // 7
    virtual HRESULT SetStigToStig(IUnknown* matrix) = 0;             // 8
};

// The STEM beam's AC-deflector hardware correction: the coarse attenuator switch indices and the
// eight corrections of each (a correction-data object, IAcDeflectorHardwareCorrectionData).
struct IAcDeflectorHardwareCorrection : IUnknown {
    QYR_COM_UUID(IAcDeflectorHardwareCorrection, "7E21C0A4-3B5D-4F60-9A1E-2C8D4B6F0A31");
    virtual HRESULT GetCurrentSwitchIndex(std::uint32_t* index) = 0;                      // 1
    virtual HRESULT GetMinimumSwitchIndex(std::uint32_t* index) = 0;                      // 2
    // The maximum is itself an index, so a walk over the switches includes it: a minimum of 1 and
    // a maximum of 4 give four passes. The indices are unsigned, so subtracting a larger one from
    // a smaller wraps to a huge number.
    virtual HRESULT GetMaximumSwitchIndex(std::uint32_t* index) = 0;                      // 3
    // The index is explicit, so corrections can be addressed for a switch other than the one
    // member 1 reports.
    virtual HRESULT GetCorrections(std::uint32_t index, IUnknown** data) = 0;             // 4
    virtual HRESULT SetCorrections(std::uint32_t index, IUnknown* data) = 0;              // 5
};

// ---- image deflector --------------------------------------------------------------------------
// The current and the earlier revision have the same members.
#define QYR_IMAGE_DEFLECTOR_MEMBERS                                                               \
    virtual HRESULT GetAlignments(IUnknown** alignments) = 0; /* 1 */                             \
    virtual HRESULT GetTilt(IUnknown** vector) = 0;           /* 2 */                             \
    virtual HRESULT SetTilt(IUnknown* vector) = 0;            /* 3 */                             \
    virtual HRESULT GetRawShift(IUnknown** vector) = 0;       /* 4 */                             \
    virtual HRESULT SetRawShift(IUnknown* vector) = 0;        /* 5 */                             \
    virtual HRESULT GetShift(IUnknown** vector) = 0;          /* 6 */                             \
    virtual HRESULT SetShift(IUnknown* vector) = 0;           /* 7 */
// Shares its member list with the earlier revision through the macro, which keeps the two vtables
// identical. An edit to the macro changes both contracts at once.
struct IImageDeflector : IUnknown {
    QYR_COM_UUID(IImageDeflector, "7E21C0A5-3B5D-4F60-9A1E-2C8D4B6F0A31");
    QYR_IMAGE_DEFLECTOR_MEMBERS
};
// A separate C++ type with its own identifier, so a pointer to one revision does not convert to
// the other despite the equal layout. A class deriving from both can serve them with one set of
// overrides, since the signatures match.
struct IImageDeflectorEarlier : IUnknown {
    QYR_COM_UUID(IImageDeflectorEarlier, "7E21C0A6-3B5D-4F60-9A1E-2C8D4B6F0A31");
    QYR_IMAGE_DEFLECTOR_MEMBERS
};
#undef QYR_IMAGE_DEFLECTOR_MEMBERS

// Raw tilt has its own interface, while raw shift is at members 4 and 5 of the deflector itself.
// Adding these two to the shared macro would alter both deflector revisions.
struct IImageDeflectorRawTilt : IUnknown {
    QYR_COM_UUID(IImageDeflectorRawTilt, "7E21C0A7-3B5D-4F60-9A1E-2C8D4B6F0A31");
    virtual HRESULT GetRawTilt(IUnknown** vector) = 0;   // 1
    virtual HRESULT SetRawTilt(IUnknown* vector) = 0;    // 2
};

// Members 1 to 10 of every DC deflector's alignments (gun and image alike).
#define QYR_DC_DEFLECTOR_ALIGNMENT_MEMBERS                                                        \
    virtual HRESULT GetTilt(IUnknown** vector) = 0;              /* 1 */                          \
    virtual HRESULT SetTilt(IUnknown* vector) = 0;               /* 2 */                          \
    virtual HRESULT GetShift(IUnknown** vector) = 0;             /* 3 */                          \
    virtual HRESULT SetShift(IUnknown* vector) = 0;              /* 4 */                          \
    virtual HRESULT GetTiltPivotPoint(IUnknown** vector) = 0;    /* 5 */                          \
    virtual HRESULT SetTiltPivotPoint(IUnknown* vector) = 0;     /* 6 */                          \
    virtual HRESULT GetShiftPivotPoint(IUnknown** vector) = 0;   /* 7 */                          \
    virtual HRESULT SetShiftPivotPoint(IUnknown* vector) = 0;    /* 8 */                          \
    virtual HRESULT GetLowerCorrection(IUnknown** vector) = 0;   /* 9 */                          \
    virtual HRESULT SetLowerCorrection(IUnknown* vector) = 0;    /* 10 */

// The nested macro is expanded where this one is used, so it must still be defined at both structs
// below. It is not undefined at the end of the file and stays visible to including files. Comments
// inside these macros need the block form, because a line comment would swallow the lines joined
// by the backslashes.
#define QYR_IMAGE_DEFLECTOR_ALIGNMENT_MEMBERS                                                     \
    QYR_DC_DEFLECTOR_ALIGNMENT_MEMBERS                                                            \
    virtual HRESULT GetMagnificationDependentShiftCorrection(IUnknown** vector) = 0; /* 11 */      \
    virtual HRESULT SetMagnificationDependentShiftCorrection(IUnknown* vector) = 0;  /* 12 */
// Members 1 to 10 have the same positions as in other DC deflector alignments, and the
// image-specific pair follows at 11 and 12, so the common part keeps its slots 3 to 12.
struct IImageDeflectorAlignments : IUnknown {
    QYR_COM_UUID(IImageDeflectorAlignments, "7E21C0A8-3B5D-4F60-9A1E-2C8D4B6F0A31");
    QYR_IMAGE_DEFLECTOR_ALIGNMENT_MEMBERS
};
struct IImageDeflectorAlignmentsEarlier : IUnknown {
    QYR_COM_UUID(IImageDeflectorAlignmentsEarlier, "7E21C0A9-3B5D-4F60-9A1E-2C8D4B6F0A31");
    QYR_IMAGE_DEFLECTOR_ALIGNMENT_MEMBERS
};
#undef QYR_IMAGE_DEFLECTOR_ALIGNMENT_MEMBERS

} // namespace Qyr::Tem::Rask4::Com::RaskOpticsLib
