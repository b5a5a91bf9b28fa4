// The composition and the lines of one EDS quantification reach their owner on its worker: the
// owner stores both in the CSV exporter, and whoever exports when the composition arrives (a host
// reacting to the composition signal, a user pressing export as the result appears) must get the
// lines of that composition in the same export. The handlers here store what the engine delivers
// as the spectrum quantification operation does and export from within the composition handler,
// the moment the composition arrives, for two quantifications of different elements one after the
// other.

#include "Operations/SpectrumQuantificationExporter.h"
#include "Settings/QuantificationSettingsModel.h"
#include "SpectrumQuantification.h"
#include "SpectrumSimulation.h"

#include "Diagnostics/Exception.h"
#include "Threading/BackgroundWorker.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace QuantificationResultsOrderTests {

namespace Brix = Qyr::Imaging::Brix;
namespace DP = Qyr::Oskel::DataProcessing;
namespace fs = std::filesystem;
using DP::Testing::EdsInfo;
using DP::Testing::Render;
using Qyr::Oskel::DataModel::SpectrumQuantificationExporter;
using Qyr::Oskel::Threading::BackgroundWorker;

// The elements of the line rows ("Cu-Cu K-L3,...") of a lines file.
std::set<std::string> ElementsOfLinesFile(const fs::path& path)
{
    std::ifstream file(path);
    std::set<std::string> elements;
    std::string row;
    for (int n = 0; std::getline(file, row); ++n)
        if (n >= 2)
            elements.insert(row.substr(0, row.find('-')));
    return elements;
}

TEST(QuantificationResults, AnExportWhenTheCompositionArrivesWritesItsLines)
{
    BackgroundWorker owner{"QuantificationResultsOwner"};
    Qyr::Oskel::DataModel::SpectrumQuantificationSettingsModel settings{owner};
    SpectrumQuantificationExporter exporter{settings};
    char pattern[] = "/tmp/qresultsXXXXXX";
    const fs::path folder = mkdtemp(pattern);

    struct Export {
        std::set<std::string> composition;   // the composition's elements
        std::set<std::string> lines;         // those of the lines file written with it
        bool linesFile = false;
        std::string warning;
    };
    std::vector<Export> exports;
    auto engine = std::make_unique<DP::SpectrumQuantification>(owner);
    std::vector<fastsignals::scoped_connection> connections;
    connections.emplace_back(engine->ConnectLinesChangedSignal([&](const std::vector<Brix::LineIdentifier>& lines) {
        exporter.AddSpectrumLineIdentifiers(lines, 10.0, L"Spot");
    }));
    connections.emplace_back(engine->ConnectCompositionChangedSignal([&](const Brix::Composition& composition) {
        exporter.AddSpectrumComposition(composition, L"Spot");
        Export result;
        const Brix::AtomicInfo atomic;
        for (const auto& c : composition.elements)
            result.composition.insert(atomic.Symbol(c.atomicNumber));
        const fs::path run = folder / std::to_string(exports.size());
        fs::create_directories(run);
        Qyr::Oskel::Types::ExportQuantificationSettings request;
        request.folder = run.wstring();
        request.baseName = L"demo";
        request.mode = 1;
        request.labelHeader = L"Spectrum";
        try {
            exporter.ExportSpectraCompositionAndLines(request);
        } catch (const Qyr::Oskel::Exception::Warning& warning) {
            result.warning = warning.what();
        }
        result.linesFile = fs::exists(run / "demo-Spot-Lines.csv");
        if (result.linesFile)
            result.lines = ElementsOfLinesFile(run / "demo-Spot-Lines.csv");
        exports.push_back(result);
    }));

    // Copper, then silicon and copper: each element quantified by its K family, its K-alpha line
    // requested.
    const Brix::AtomicInfo atomic;
    const std::vector<std::map<int, double>> specimens{{{29, 1.0}}, {{14, 0.5}, {29, 0.5}}};
    for (const auto& specimen : specimens) {
        Brix::EdxQuantifier::Settings quantifier;
        quantifier.backgroundMethod = 1;
        quantifier.beginEnergy = 200;
        std::vector<Brix::LineIdentifier> lines;
        for (const auto& [z, fraction] : specimen) {
            quantifier.enabledFamilies.push_back({z, Brix::K, true});
            lines.emplace_back(z, Brix::KA1, atomic.EdgeEnergy(z, Brix::KA1));
        }
        quantifier.lineIdentifiers = lines;
        engine->Quantify(EdsInfo(), Render(specimen), quantifier, lines, Qyr::Imaging::Fit(), {});
        engine->Wait();
        owner.Wait();
    }
    connections.clear();
    engine.reset();
    owner.Wait();

    ASSERT_EQ(exports.size(), 2u);
    const std::vector<std::set<std::string>> expected{{"Cu"}, {"Cu", "Si"}};
    for (std::size_t i = 0; i < exports.size(); ++i) {
        SCOPED_TRACE("quantification " + std::to_string(i + 1));
        EXPECT_EQ(exports[i].warning, "");
        EXPECT_EQ(exports[i].composition, expected[i]);
        EXPECT_TRUE(exports[i].linesFile) << "the export wrote no lines file and said nothing";
        EXPECT_EQ(exports[i].lines, expected[i]) << "the lines file does not hold the lines of the composition";
    }
    fs::remove_all(folder);
}

} // namespace QuantificationResultsOrderTests
