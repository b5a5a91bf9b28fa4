/*
 * Declares one COM interface through which a client reads and sets the column's modes, each as a
 * number of its own, with an HRESULT for the outcome. A read writes through the caller's pointer;
 * a write passes the code by value.
 */
#pragma once
// The simulated server's column-mode object: twelve properties, each a read then a write member
// of a 32-bit code (the identifier is the real server's; the positions follow its property order).

#include "RaskOpticsLib/RaskOpticsAlignments.h"   // the mode enumerations

#include <objbase.h>

#include <cstdint>

namespace Qyr::Tem::Rask4::Com::RaskOpticsLib {

struct IColumnMode : IUnknown {
    QYR_COM_UUID(IColumnMode, "A2A29CD4-A187-4499-A988-97936077715E");
    // The only read typed with the enumeration: the address of a std::int32_t variable does not
    // convert to this pointer type, so the caller needs an enColumnOperatingMode variable.
    virtual HRESULT GetColumnOperatingMode(enColumnOperatingMode* mode) = 0;   // 1
    // Takes a plain integer, so the compiler also accepts numbers outside the enumeration;
    // checking the range falls to the implementation.
    virtual HRESULT SetColumnOperatingMode(std::int32_t mode) = 0;         // 2
    virtual HRESULT GetDarkFieldMode(std::int32_t* mode) = 0;              // 3
    virtual HRESULT SetDarkFieldMode(std::int32_t mode) = 0;               // 4
    virtual HRESULT GetObjectiveMode(std::int32_t* mode) = 0;              // 5
    virtual HRESULT SetObjectiveMode(std::int32_t mode) = 0;               // 6
    virtual HRESULT GetProjectorMode(std::int32_t* mode) = 0;              // 7
    virtual HRESULT SetProjectorMode(std::int32_t mode) = 0;               // 8
    virtual HRESULT GetProbeMode(std::int32_t* mode) = 0;                  // 9
    virtual HRESULT SetProbeMode(std::int32_t mode) = 0;                   // 10
    virtual HRESULT GetEftemMode(std::int32_t* mode) = 0;                  // 11
    virtual HRESULT SetEftemMode(std::int32_t mode) = 0;                   // 12
    virtual HRESULT GetIlluminationMode(std::int32_t* mode) = 0;           // 13
    virtual HRESULT SetIlluminationMode(std::int32_t mode) = 0;            // 14
    virtual HRESULT GetIlluminationProbeSubMode(std::int32_t* mode) = 0;   // 15
    virtual HRESULT SetIlluminationProbeSubMode(std::int32_t mode) = 0;    // 16
    // Ninth property: property n reads at 2n - 1 and writes at 2n, here 17 and 18. Dropping the
    // pair would move GetIlluminationFreeSubMode from 19 to 17, and a client calling place 19
    // would reach GetZoomMode instead.
    virtual HRESULT GetReserved(std::int32_t* value) = 0;                  // 17
    virtual HRESULT SetReserved(std::int32_t value) = 0;                   // 18
    virtual HRESULT GetIlluminationFreeSubMode(std::int32_t* mode) = 0;    // 19
    virtual HRESULT SetIlluminationFreeSubMode(std::int32_t mode) = 0;     // 20
    virtual HRESULT GetZoomMode(std::int32_t* mode) = 0;                   // 21
    virtual HRESULT SetZoomMode(std::int32_t mode) = 0;                    // 22
    virtual HRESULT GetHolographyMode(std::int32_t* mode) = 0;             // 23
    virtual HRESULT SetHolographyMode(std::int32_t mode) = 0;              // 24
};

} // namespace Qyr::Tem::Rask4::Com::RaskOpticsLib
