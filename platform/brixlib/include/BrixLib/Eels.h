#pragma once
// EELS: ionisation edges from xraylib's absorption edges, integration and model windows, the
// power-law background with edge models fitted by least squares, and element maps of spectrum
// images over a thread pool.

#include "BrixLib/AtomicData.h"
#include "ImagingTypes/ImagingTypes.h"
#include "spectrum/PixelSpectrumImage.h"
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
// The major edges of each element of the list, element by element in list order.
std::vector<IonizationEdge> MajorIonizationEdges(const std::vector<int>& elements);
// Major edges of every element within `tolerance` eV of an energy, nearest first.
std::vector<IonizationEdge> FindEdgeCandidates(double energy, double tolerance);
// The major edges near an energy for a cursor read-out: within 2 % of the energy, at least 10 eV,
// nearest first. The atomic table is the caller's; the edges come from the same tables.
std::vector<IonizationEdge> FindEdgeCandidates(const AtomicInfo& atomic, double energy);

struct EelsWindow {
    EnergyWindow background;
    EnergyWindow signal;
};

// Windows generated for a spectrum's axis: the edges that lie on it and one window per edge.
struct EelsWindows {
    std::vector<IonizationEdge> edges;
    std::vector<EelsWindow> windows;
};

struct EelsQuantificationSettings {
    EelsQuantificationSettings() = default;
    // From generated windows (their edges and windows), the background model (0: a power law in
    // each edge's own pre-edge window; 1: one power law before the first edge) and the edge model
    // (0: none, the signal is integrated; 1: step edges fitted by least squares).
    EelsQuantificationSettings(const EelsWindows& generated, int backgroundModelType, int edgeModelType = 0);

    std::vector<IonizationEdge> edges;
    double preEdgeWidth = 40;      // eV of the pre-edge background window
    double preEdgeGap = 5;         // eV left between the window and the edge
    double integrationWidth = 50;  // eV integrated above each edge
    // One window per edge when the settings come from generated windows; empty otherwise (the
    // windows are then derived from the widths above).
    std::vector<EelsWindow> windows;
    int backgroundModel = 0;
    int edgeModel = 0;
};

class EelsWindowsGenerator {
public:
    // One pre-edge and one integration window per edge.
    static std::vector<EelsWindow> CreateIntEelsWindows(const EelsQuantificationSettings& settings);
    // The background window before the first edge and one signal window from the first edge to
    // the end of the last integration window.
    static EelsWindow CreateModelEelsWindows(const EelsQuantificationSettings& settings);

    // For a reference spectrum (only its calibration and channel count are read): the edges whose
    // onset lies on its axis, each with a pre-edge window and a signal window cut to the axis.
    // Integration windows: every edge has its own pre-edge window. Model windows: every edge
    // shares the pre-edge window of the lowest edge (one background for the fit).
    static EelsWindows CreateIntEelsWindows(const std::vector<IonizationEdge>& edges, const Spectrum::spectrum_ref& reference);
    static EelsWindows CreateModelEelsWindows(const std::vector<IonizationEdge>& edges,
                                              const Spectrum::spectrum_ref& reference);
};

// The curves of one model fit.
class EelsModelResult {
public:
    EelsModelResult() = default;
    EelsModelResult(std::vector<double> modeled, std::vector<double> background, std::vector<IonizationEdge> edges);
    std::vector<double> ModeledSpectrum() const { return modeled; }
    std::vector<double> Background() const { return background; }
    // The spectrum minus the modelled spectrum, channel by channel (as long as both are).
    std::vector<double> Residual(const Spectrum::spectrum_ref& spectrum) const;
    const std::vector<IonizationEdge>& Edges() const { return edges; }

private:
    std::vector<double> modeled;
    std::vector<double> background;
    std::vector<IonizationEdge> edges;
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
    // The channel count comes from each spectrum quantified. Every refusal (a bad axis, windows
    // outside the spectrum, an encoding outside 0 to 4) is a std::runtime_error. Settings without
    // edges give a defined result: zero background and model, the spectrum as residual.
    EelsModelQuantifier(const EelsQuantificationSettings& settings, const spectrum_info& info);
    Result Quantify(const std::vector<float>& spectrum) const;
    EelsModelResult Quantify(const Spectrum::spectrum_ref& spectrum) const;

private:
    EelsQuantificationSettings settings;
    spectrum_info info;
    int channels;
};

// The map of one element: its atomic number and a float view of the map image.
struct EelsMapRef {
    int atomicNumber = 0;
    image_ref<float> map;
};

class EelsMapper {
public:
    explicit EelsMapper(Thread::ThreadPool* pool);
    EelsMapper(Thread::ThreadPool* pool, const EelsQuantificationSettings& settings);
    // One map per edge of `settings`; only the pixels of `area` are written (map pixel = cube
    // pixel). Rows are spread over the pool.
    void CalculateNetIntensityMaps(const Spectrum::dynamic_spectrum_image_ref& cube, const EelsQuantificationSettings& settings,
                                   const rectangle<int>& area, const std::vector<image_ref<float>>& maps) const;
    void CalculateModeledIntensityMaps(const Spectrum::dynamic_spectrum_image_ref& cube,
                                       const EelsQuantificationSettings& settings, const rectangle<int>& area,
                                       const std::vector<image_ref<float>>& maps) const;

    // With the mapper's own settings, over a pixel spectrum image (its own calibration): one map
    // per element. An element's map pixel is the sum of the intensities of all its edges in the
    // settings (an element with its K and L3 edges on the axis gets both added); an element
    // without an edge in the settings gets 0. Net intensities use each edge's integration window,
    // modelled ones one fit per pixel over all edges. Only the pixels of `area` are written.
    // std::runtime_error for an area outside the image, a map smaller than the area, or windows
    // outside the image's axis.
    void CalculateNetIntensityMaps(const Spectrum::SpectrumImaging::PixelSpectrumImageBase& image,
                                   const rectangle<int>& area, const std::vector<EelsMapRef>& maps) const;
    void CalculateModeledIntensityMaps(const Spectrum::SpectrumImaging::PixelSpectrumImageBase& image,
                                       const rectangle<int>& area, const std::vector<EelsMapRef>& maps) const;

private:
    Thread::ThreadPool* pool;
    EelsQuantificationSettings settings;
};

// Net counts of one edge: power-law fit (log-log) in the pre-edge window, extrapolated and
// subtracted over the integration window. Values must cover the axis of `info`.
double NetEdgeIntensity(const double* values, long long channels, const spectrum_info& info, const EelsWindow& window);

} // namespace Qyr::Imaging::Brix
