#pragma once
// The Lispix export of a spectrum image: a text header (.rpl, TAB-separated key and value, CR LF
// line ends) beside the raw values (.raw, little-endian, no header), read through the view only.
// Files that cannot be created are errors naming the file.

#include "SpectrumImageView.h"

#include <string>

namespace Qyr::Imaging::Spectrum {

enum class RecordType : int { Vector = 0, Image = 1 };

struct RplHeader {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t depth = 0;
    std::int32_t offset = 0;
    std::int32_t data_length = 0;
    std::string data_type;
    std::string byte_order = "little-endian";
    RecordType record_by = RecordType::Vector;
    double magnification = 0;
    double ev_per_channel = 0;
    double image_width_microns = 0;
    double accelerating_voltage_kv = 0;
};

// The header text: nine lines, and for the binned export (`binned`) the EDS software's block.
// runtime_error "Unknown recordType <n>" for a record type other than 0 or 1.
std::string RplText(const RplHeader& header, bool binned);

// The path with its extension (from the last "." of the file name) replaced.
std::wstring ReplaceExtension(const std::wstring& path, const std::wstring& extension);

void ExportLispix(RecordType recordType, SpectrumImageView& view, const std::wstring& path);
void ExportLispixByVector(SpectrumImageView& view, const std::wstring& path);
void ExportLispixByImage(SpectrumImageView& view, const std::wstring& path);
// Binned to at most 1024 x 1024 pixels and regrouped into 10 eV bins of 32-bit counts.
void ExportLispixBinned(SpectrumImageView& view, const std::wstring& path, double magnification, double fieldWidthMetres);
void WriteLispixBinned(SpectrumImageView& view, const std::wstring& path, double magnification, double imageWidthMicrons);

} // namespace Qyr::Imaging::Spectrum
