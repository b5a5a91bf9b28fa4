/*
 * Exports small spectra with known calibrations and compares the resulting files, data set columns
 * and error texts exactly. Ref wraps a vector as a spectrum reference, the exporter is built from
 * that reference and a cut-off energy, and Folder gives the files a place that disappears with the
 * test. Channels are written at their centre energy, and those whose centre lies below the cut-off
 * are written as 0. Derived curves go through the same exporter and take over its x axis and
 * cut-off.
 */
#include "SpectrumExporter.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

namespace SpectrumExporterTesting {

using namespace Qyr::Oskel;
using Qyr::Imaging::Spectrum::spectrum_ref;

// The reference borrows the vector's memory, so the vector must outlive it and must not be resized
// while it is in use. The count comes from the vector, but the encoding is taken on trust and has
// to match T.
template <class T>
spectrum_ref Ref(std::vector<T>& values, int encoding, double offset = 0.0, double dispersion = 10.0)
{
    spectrum_ref ref;
    ref.data = values.data();
    ref.encoding = encoding;
    ref.bin_count = static_cast<std::int64_t>(values.size());
    ref.info.offset = offset;
    ref.info.dispersion = dispersion;
    return ref;
}

// The process id in the name keeps test processes running at the same time apart. Within one
// process the path is the same for each instance, and the destructor deletes the folder with
// everything in it.
struct Folder {
    std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("qyr-exporter-" + std::to_string(::getpid()));
    Folder() { std::filesystem::create_directories(path); }
    ~Folder() { std::filesystem::remove_all(path); }
    std::string Read(const std::string& name) const
    {
        // Binary mode hands the bytes over untranslated, so the carriage returns in the expected
        // texts can be compared on any platform.
        std::ifstream file(path / name, std::ios::binary);
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }
};

TEST(SpectrumExporter, TextLinesWithCutOffAndUnits)
{
    Folder folder;
    std::vector<std::uint16_t> counts{7, 8, 9};
    std::vector<float> model{0.5f, 1.5f, 2.5f};
    const auto measured = Ref(counts, Qyr::Imaging::Spectrum::UInt16, -5.0);
    // The centre of channel i is -5 + 10 * (i + 0.5). With the cut-off at 10, the 7 at energy 0 is
    // written as 0, while the 8 at exactly 10 is kept.
    const DataProcessing::SpectrumExporter exporter(measured, 10.0);   // channel centres 0, 10, 20

    Exporting::PlotExportLabels labels{L"S", L"Energy", L"eV", L"Intensity", L"Counts"};
    exporter.Export((folder.path / "m.txt").wstring(), Exporting::TXT, labels);
    EXPECT_EQ(folder.Read("m.txt"), "0.000000e+00;0\r\n1.000000e+01;8\r\n2.000000e+01;9\r\n");

    // A derived curve on the measured axis, even with a calibration of its own.
    auto curve = Ref(model, Qyr::Imaging::Spectrum::Float32, 1000.0, 1.0);
    // The x unit decides the number format of the energies: eV gave 1.000000e+01 above, px gives
    // 10. The value format follows the sample type instead, plain for integers and scientific for
    // floats.
    labels.XAxisUnit = L"px";
    exporter.ExportSeries(curve, (folder.path / "b.txt").wstring(), Exporting::TXT, labels);
    EXPECT_EQ(folder.Read("b.txt"), "0;0.000000e+00\r\n10;1.500000e+00\r\n20;2.500000e+00\r\n");

    struct Row {
        const char* name;
        std::function<void()> act;
        std::string text;
    };
    // The actions capture by reference and run only in the loop below, so they see the labels and
    // the curve as they stand then.
    const Row rows[] = {
        {"CSV to a file", [&] { exporter.Export((folder.path / "x").wstring(), Exporting::CSV, labels); },
         "Unsupported export format."},
        {"MSA of a curve", [&] { exporter.ExportSeries(curve, (folder.path / "x").wstring(), Exporting::MSA, labels); },
         "Unsupported export format."},
        {"text to a data set",
         [&] {
             Exporting::PlotExportDataSet set;
             exporter.AddToDataSet(Exporting::TXT, labels, set);
         },
         "Unsupported dataset export type."},
        {"a curve of another encoding than it says",
         [&] {
             auto wrong = curve;
             wrong.encoding = 9;
             exporter.ExportSeries(wrong, (folder.path / "x").wstring(), Exporting::TXT, labels);
         },
         "SWITCH_SPECTRUMENCODING: Encoding not implemented"},
    };
    for (const auto& row : rows) {
        try {
            row.act();
            ADD_FAILURE() << row.name;
        } catch (const std::runtime_error& error) {
            // The right side is a std::string, so this compares the characters of the message and
            // not two pointers.
            EXPECT_EQ(error.what(), row.text) << row.name;
        }
    }
    // EMSA/MAS goes through the spectrum-file writer the extension picks.
    exporter.Export((folder.path / "m.msa").wstring(), Exporting::MSA, labels);
    std::ifstream msa(folder.path / "m.msa");
    std::string first;
    std::getline(msa, first);
    // getline removes only the line feed, so the carriage return of the file's line ending is
    // still part of the string.
    EXPECT_EQ(first, "#FORMAT      : EMSA/MAS Spectral Data File\r");
}

TEST(SpectrumExporter, DataSetColumns)
{
    std::vector<std::uint8_t> counts{1, 2, 3, 4};
    // With a step of 2 from 0 the centres are 1, 3, 5 and 7. The cut-off of 2 clears only the
    // first channel, so the count 1 becomes 0.
    const DataProcessing::SpectrumExporter exporter(Ref(counts, Qyr::Imaging::Spectrum::UInt8, 0.0, 2.0), 2.0);
    Exporting::PlotExportDataSet set;
    const Exporting::PlotExportLabels labels{L"EDS-Spectrum", L"Energy", L"eV", L"Intensity", L"Counts"};
    exporter.AddToDataSet(Exporting::CSV, labels, set);
    ASSERT_EQ(set.Columns.size(), 1u);
    EXPECT_EQ(set.Columns[0].Name, L"EDS-Spectrum");
    EXPECT_EQ(set.Columns[0].Quantity, L"Intensity");
    EXPECT_EQ(set.Columns[0].Unit, L"Counts");
    EXPECT_EQ(set.Series[0].X, (std::vector<double>{1.0, 3.0, 5.0, 7.0}));
    EXPECT_EQ(set.Series[0].Y, (std::vector<double>{0.0, 2.0, 3.0, 4.0}));

    // An empty curve gives an empty column pair.
    std::vector<double> none;
    // The set already holds the measured column, so the new pair is appended at index 1.
    exporter.AddSeriesToDataSet(Ref(none, Qyr::Imaging::Spectrum::Float64), Exporting::CSV, labels, set);
    EXPECT_TRUE(set.Series[1].X.empty() && set.Series[1].Y.empty());
}

} // namespace SpectrumExporterTesting
