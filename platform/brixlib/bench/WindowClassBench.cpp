// The window class's wider run (a development tool, not a benchmark and not a test): light-element
// specimens recorded through another window than their detector's record gives (no window, the
// ultra-thin polymer window, a thin nitride window and beryllium, every pair, the record's own
// among them), 3·10^3 to 10^6 counts, from the tests' renderer (no thin nitride window there) and
// from the library's simulator, each identified automatically and chosen by hand and judged right,
// undecided or wrong against its truth (tests/WindowOtherSpectra.h, tests/IdentificationOutcome.h).
// With --ice, each spectrum also under ice on the window of 0.25, 0.5 and 1 µm (the record naming
// none). Prints the rows that are not right with --rows (with their notes), and the tally per pair
// and source; of the spectra through their record's own window without ice, how many say a word of
// another window (a clean spectrum should say none).
//   brixlib_bench_WindowClassBench [--seeds N] [--rows] [--ice] [--specimen NAME]
#include "../tests/WindowOtherSpectra.h"

#include "thread/ThreadPool.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

using namespace BrixWindows;

int main(int argc, char** argv)
{
    unsigned seeds = 1;
    bool rows = false, withIce = false;
    std::string only;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--seeds") && i + 1 < argc)
            seeds = static_cast<unsigned>(std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--rows"))
            rows = true;
        else if (!std::strcmp(argv[i], "--ice"))
            withIce = true;
        else if (!std::strcmp(argv[i], "--specimen") && i + 1 < argc)
            only = argv[++i];
        else {
            std::fprintf(stderr, "usage: %s [--seeds N] [--rows] [--ice] [--specimen NAME]\n", argv[0]);
            return 2;
        }
    }
    const std::vector<Specimen> specimens = {
        {"SiO2Cu", {{8, 0.40}, {14, 0.35}, {29, 0.25}}},
        {"SiC", {{6, 0.2996}, {14, 0.7004}}},
        {"Si3N4", {{7, 0.3994}, {14, 0.6006}}},
        {"MgO", {{8, 0.3970}, {12, 0.6030}}},
        {"albite", {{8, 0.4881}, {11, 0.0877}, {13, 0.1029}, {14, 0.3213}}},
        {"Cr3C2", {{6, 0.1335}, {24, 0.8665}}},
        {"BN", {{5, 0.4356}, {7, 0.5644}}},
        {"Al2O3", {{8, 0.4707}, {13, 0.5293}}},
        {"TiN", {{7, 0.2263}, {22, 0.7737}}},
    };
    std::vector<double> ices{0.0};
    if (withIce)
        ices = {0.0, 0.25, 0.5, 1.0};
    // Of the spectra through their record's own window without ice: how many, and how many say a
    // word of another window, by hand and automatically.
    std::array<int, 3> clean{};
    auto saysWindow = [](const Judged& j) {
        for (const auto& note : j.notes)
            if (note.find("departs from what the detector's window in its record passes") != std::string::npos)
                return true;
        return false;
    };
    const Window windows[] = {Window::None, Window::UltraThin, Window::Nitride, Window::Beryllium};
    Qyr::Imaging::Thread::MultiThreadedPool pool(2);
    // Per pair (the record's own, another) and source: right/undecided/wrong by hand, then automatic.
    std::map<std::string, std::array<int, 6>> tally;
    for (const Specimen& s : specimens) {
        if (!only.empty() && s.name != only)
            continue;
        for (const double counts : {3e3, 1e4, 3e4, 1e5, 1e6})
            for (const Window recorded : windows)
                for (const Window actual : windows)
                    for (const bool simulated : {false, true})
                        for (const double ice : ices)
                        for (unsigned seed = 0; seed < seeds; ++seed) {
                            // The renderer types no thin nitride window nor boron's lines; beryllium
                            // passes nothing of boron's line, recorded or not.
                            if (!simulated && (recorded == Window::Nitride || actual == Window::Nitride || s.name == "BN"))
                                continue;
                            if (s.name == "BN" && (recorded == Window::Beryllium || actual == Window::Beryllium))
                                continue;
                            const WindowCase c{s, recorded, actual, counts, 7001 + 41 * seed, simulated, ice};
                            const Judged hand = WindowByHand(c);
                            const Judged automatic = WindowAutomatic(c, &pool);
                            const std::string key = std::string(recorded == actual ? "record's own" : "another") + " window, " +
                                                    (simulated ? "simulated" : "rendered") + (ice > 0 ? ", ice" : "");
                            if (recorded == actual && ice == 0) {
                                ++clean[0];
                                clean[1] += saysWindow(hand) ? 1 : 0;
                                clean[2] += saysWindow(automatic) ? 1 : 0;
                            }
                            auto& t = tally[key];
                            ++t[static_cast<std::size_t>(hand.outcome)];
                            ++t[3 + static_cast<std::size_t>(automatic.outcome)];
                            const std::string pair = std::string(WindowText(actual)) + " under " + WindowText(recorded) + (ice > 0 ? ", ice" : "");
                            auto& p = tally["  " + pair];
                            ++p[static_cast<std::size_t>(hand.outcome)];
                            ++p[3 + static_cast<std::size_t>(automatic.outcome)];
                            const bool falseWord = recorded == actual && ice == 0 && (saysWindow(hand) || saysWindow(automatic));
                            if (rows && (hand.outcome != Outcome::Right || automatic.outcome != Outcome::Right || falseWord)) {
                                std::printf("%s\n  by hand %-9s %s %s\n  auto    %-9s %s %s\n", CaseText(c).c_str(), OutcomeText(hand.outcome),
                                            hand.composition.c_str(), hand.faults.c_str(), OutcomeText(automatic.outcome),
                                            automatic.composition.c_str(), automatic.faults.c_str());
                                if (ice > 0)
                                    std::printf("  under %.2f um of ice\n", ice);
                                for (const auto& note : hand.notes)
                                    std::printf("    hand note: %s\n", note.c_str());
                                for (const auto& note : automatic.notes)
                                    std::printf("    auto note: %s\n", note.c_str());
                                std::fflush(stdout);
                            }
                        }
    }
    std::printf("\nright/undecided/wrong, by hand | automatic\n");
    for (const auto& [key, t] : tally)
        std::printf("%-50s %d/%d/%d | %d/%d/%d\n", key.c_str(), t[0], t[1], t[2], t[3], t[4], t[5]);
    std::printf("record's own window without ice, a word of another window: by hand %d, automatic %d of %d\n", clean[1], clean[2], clean[0]);
    return 0;
}
