#pragma once
// The in-column filter's AC compensation: sine and cosine terms at the fundamental and the third
// harmonic, each with its range. Version A of the server's interface reports ranges; version B
// only values (its ranges are the fixed -100 to 100).

#include "Core/CallPattern.h"
#include "Kelvo/EnergyFilterInterfaces.h"

#include <Keelson/MtaComPtr.h>

namespace Qyr::Tem::Kelvo::Base {

class EnergyFilterAcCompensation final : public IEnergyFilterAcCompensation {
public:
    explicit EnergyFilterAcCompensation(IUnknown* server) : m_server(server) {}
    Qyr::Imaging::range<double> GetSinRange() override;
    double GetSin() override;
    void SetSin(double value) override;
    Qyr::Imaging::range<double> GetCosRange() override;
    double GetCos() override;
    void SetCos(double value) override;
    Qyr::Imaging::range<double> GetSin3rdHarmonicRange() override;
    double GetSin3rdHarmonic() override;
    void SetSin3rdHarmonic(double value) override;
    Qyr::Imaging::range<double> GetCos3rdHarmonicRange() override;
    double GetCos3rdHarmonic() override;
    void SetCos3rdHarmonic(double value) override;

    // One component's members on both versions.
    struct Component;

private:
    Qyr::Imaging::range<double> Range(const wchar_t* name, const Component& component);
    double Value(const wchar_t* name, const Component& component);
    void Set(const wchar_t* name, const char* body, const Component& component, double value);
    MtaComPtr<IUnknown> m_server;
};

} // namespace Qyr::Tem::Kelvo::Base
