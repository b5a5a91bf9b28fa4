#pragma once
// EELS: ionisation edges from xraylib's absorption edges, integration and model windows, the
// power-law background with edge models fitted by least squares, and element maps of spectrum
// images over a thread pool.

#include "BrixLib/AtomicData.h"
#include "ImagingTypes/ImagingTypes.h"
#include "spectrum/SpectrumImageRef.h"
#include "spectrum/SpectrumRef.h"

#include <cstdint>
#include <vector>

namespace Qyr::Imaging::Thread {
class ThreadPool;
}

namespace Qyr::Imaging::Brix {

// Edges the EELS code offers: between these energies (eV).
inline constexpr double minEdgeEnergy = 50.0;
inline constexpr double maxEdgeEnergy = 3000.0;

// The shells, in the numbering ShellOf gives.
enum class Shell : std::int32_t { K = 0, L = 1, M = 2, N = 3, O = 4, P = 5, Q = 6 };

// Shell of a library subshell number: 0 K, 1 L, 2 M, 3 N, 4 O, 5 P, 6 Q; -1 unknown.
int ShellOf(int subshell);
// Number of a subshell within its shell, from 1 (L3 gives 3); 0 unknown.
int SubShell(int subshell);

class IonizationEdge {
public:
    IonizationEdge() = default;
    IonizationEdge(int z, int subshell);
    int AtomicNumber() const { return z; }
    int Subshell() const { return subshell; }
    // Edge onset, eV; 0 when xraylib has no edge.
    double Energy() const { return energy; }
    void SetIntensity(double value) { intensity = value; }
    double Intensity() const { return intensity; }
    // "C K", "Fe L3".
    std::string Name() const;

private:
    int z = 0;
    int subshell = -1;
    double energy = 0;
    double intensity = 0;
};

class Atom {
public:
    struct AtomicIonizationEdge {
        // The energy range the EELS code offers edges in (eV).
        static constexpr double minEdgeEnergy = Brix::minEdgeEnergy;
        static constexpr double maxEdgeEnergy = Brix::maxEdgeEnergy;
        int Subshell = -1;
        double Energy = 0;
        friend bool operator==(const AtomicIonizationEdge&, const AtomicIonizationEdge&) = default;
    };
    explicit Atom(int z);
    // Every subshell with an edge, innermost first.
    std::vector<AtomicIonizationEdge> AllAtomicIonizationEdges() const;
    // The major edges (those MajorIonizationEdges picks: K, L3, M5 between minEdgeEnergy and
    // maxEdgeEnergy), innermost first.
    std::vector<AtomicIonizationEdge> MajorAtomicIonizationEdges() const;

private:
    int z;
};

// K, L3 and M5 edges of the element that lie between minEdgeEnergy and maxEdgeEnergy.
std::vector<IonizationEdge> MajorIonizationEdges(int z);
// Major edges of every element within `tolerance` eV of an energy, nearest first.
std::vector<IonizationEdge> FindEdgeCandidates(double energy, double tolerance);

struct EelsQuantificationSettings {
    std::vector<IonizationEdge> edges;
    double preEdgeWidth = 40;      // eV of the pre-edge background window
    double preEdgeGap = 5;         // eV left between the window and the edge
    double integrationWidth = 50;  // eV integrated above each edge
};

struct EelsWindow {
    EnergyWindow background;
    EnergyWindow signal;
};

class EelsWindowsGenerator {
public:
    // One pre-edge and one integration window per edge.
    static std::vector<EelsWindow> CreateIntEelsWindows(const EelsQuantificationSettings& settings);
    // The background window before the first edge and one signal window from the first edge to
    // the end of the last integration window.
    static EelsWindow CreateModelEelsWindows(const EelsQuantificationSettings& settings);
};

class EelsModelQuantifier {
public:
    struct Result {
        std::vector<float> ModeledSpectrum;
        std::vector<float> Background;
        std::vector<float> Residual;
        std::vector<IonizationEdge> Edges;   // with their integrated intensities
        double exponent = 0;                 // r of A·E^−r
    };
    // std::invalid_argument for a bad axis, no edges, or windows outside the spectrum.
    EelsModelQuantifier(const EelsQuantificationSettings& settings, const spectrum_info& info, int channels);
    Result Quantify(const std::vector<float>& spectrum) const;

private:
    EelsQuantificationSettings settings;
    spectrum_info info;
    int channels;
};

// A float view of one element map.
using EelsMapRef = image_ref<float>;

class EelsMapper {
public:
    explicit EelsMapper(Thread::ThreadPool* pool);
    // One map per edge; only the pixels of `area` are written (map pixel = cube pixel). Rows
    // are spread over the pool.
    void CalculateNetIntensityMaps(const Spectrum::dynamic_spectrum_image_ref& cube, const EelsQuantificationSettings& settings,
                                   const rectangle<int>& area, const std::vector<EelsMapRef>& maps) const;
    void CalculateModeledIntensityMaps(const Spectrum::dynamic_spectrum_image_ref& cube,
                                       const EelsQuantificationSettings& settings, const rectangle<int>& area,
                                       const std::vector<EelsMapRef>& maps) const;

private:
    Thread::ThreadPool* pool;
};

// Net counts of one edge: power-law fit (log-log) in the pre-edge window, extrapolated and
// subtracted over the integration window. Values must cover the axis of `info`.
double NetEdgeIntensity(const double* values, long long channels, const spectrum_info& info, const EelsWindow& window);

} // namespace Qyr::Imaging::Brix
