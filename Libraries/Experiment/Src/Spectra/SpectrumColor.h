#pragma once
// Colours of plotted spectra. SpectrumColor is the colour set of one quantified spectrum: one base
// colour expanded into the measured, background, modelled and residual curve colours, and the
// palette position it was handed out under. SpectrumColorManager hands out palette colours,
// takes them back, and invents a well distinguishable colour when all are in use.

#include "ColorLUT/ColorTypes.h"
#include "ExperimentExport.h"

#include <cstdint>
#include <vector>

class QColor;

namespace Qyr::Oskel::DataModel {

class EXPERIMENT_EXPORT SpectrumColor {
public:
    using Rgba = Imaging::rgba_type<unsigned char>;

    // All four colours opaque black, not registered in a manager.
    SpectrumColor();

    // The curves take the colour's red, green and blue; alpha 204 for measured, background and
    // modelled, 153 for the residual. The given alpha is ignored.
    void SetColor(const Rgba& color);
    void SetColor(const QColor& color);

    Imaging::rgba_type<int> iGetMeasuredColor() const;
    Imaging::rgba_type<int> iGetBackgroundColor() const;
    Imaging::rgba_type<int> iGetModeledColor() const;
    Imaging::rgba_type<int> iGetResidualColor() const;

    std::int32_t IndexInColorManager() const { return m_indexInColorManager; }
    void IndexInColorManager(std::int32_t index) { m_indexInColorManager = index; }

    // percent * 255 / 100 in single precision, truncated: 80 gives 204.
    static int GetAlphaFromPercent(float percent);
    static QColor toQColor(const Rgba& color);
    static Rgba toImagingRgbaInt(const QColor& color);

private:
    Rgba m_measured;
    Rgba m_background;
    Rgba m_modeled;
    Rgba m_residual;
    std::int32_t m_indexInColorManager = -1;
};

class EXPERIMENT_EXPORT SpectrumColorManager {
public:
    using Rgba = Imaging::rgba_type<unsigned char>;

    struct ColorElement {
        Rgba color;
        bool inUse = false;
    };

    // Every colour becomes a free palette entry, in order.
    explicit SpectrumColorManager(std::vector<Rgba> colors);

    // The first free entry, or a new entry of the colour most different from all entries when
    // every one is in use (an empty palette starts with the default palette's first colour).
    Rgba RequestNextColor();
    // Frees the entry; a position outside the palette (-1 included) is ignored.
    void ReleaseColor(int position);
    // The colour handed out last; all channels 0 before the first hand-out.
    Rgba GetCurrentColor() const;
    std::int32_t GetCurrentIndex() const { return m_currentIndex; }
    int GetNumberOfColorsUsed() const;

    // The corner of the RGB cube or midpoint of two given colours farthest from all given colours;
    // ties go to the later candidate. Opaque.
    static Rgba MostDifferentColorRGB(const std::vector<Rgba>& colors);
    static Rgba MostDifferentColorRGB(const std::vector<ColorElement>& elements);

    // The fourteen colours every spectroscopy feature's manager starts with.
    static std::vector<Rgba> DefaultSpectrumColors();

private:
    std::vector<ColorElement> m_palette;
    std::int32_t m_currentIndex = -1;
};

} // namespace Qyr::Oskel::DataModel
