// A spectrum recorded through another window than its detector's record names, where the five bands
// of the continuum said nothing or too little: a thin nitride window under a record of the polymer
// one or of none (nitrogen's line passed 1.9 and 0.8 times, oxygen's 1.34 and 0.83 times what the
// record's window passes), the polymer window under a record of the thin nitride one or of none (its
// oxygen edge taken for ice and corrected), and no window under the polymer record. The continuum
// between the light lines fits the actual window better than the record's: the composition says
// so, with the fractions the lines would give through that window, and is undecided where they move
// by more than 0.02. On the simulator's spectra the window named is the actual one and those
// fractions are the truth. Spectra through their
// record's own window carry no such word.

#include "WindowOtherSpectra.h"

#include "thread/ThreadPool.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace WindowBetterFitTest {

using namespace BrixWindows;

namespace {

const char* NameInNotes(Window w)
{
    switch (w) {
    case Window::None: return "fits no window better";
    case Window::UltraThin: return "fits an ultra-thin polymer window better";
    case Window::Nitride: return "fits a thin nitride window better";
    case Window::Beryllium: return "fits a beryllium window better";
    }
    return "?";
}

// The note that names another window the continuum fits better, or empty.
std::string OtherWindowNote(const std::vector<std::string>& notes)
{
    for (const auto& note : notes)
        if (note.find(" better than the record's window") != std::string::npos)
            return note;
    return {};
}

// The fractions a note gives "with the lines taken through" `window`: symbol → mass fraction.
std::map<std::string, double> FractionsThrough(const std::string& note, Window window)
{
    std::map<std::string, double> out;
    auto at = note.find(NameInNotes(window));
    if (at == std::string::npos)
        return out;
    at = note.find("would read ", at);
    if (at == std::string::npos)
        return out;
    at += 11;
    while (at < note.size()) {
        const auto space = note.find(' ', at);
        if (space == std::string::npos)
            break;
        const std::string symbol = note.substr(at, space - at);
        char* end = nullptr;
        const double w = std::strtod(note.c_str() + space + 1, &end);
        out[symbol] = w;
        at = static_cast<std::size_t>(end - note.c_str());
        if (at >= note.size() || note[at] != ',')
            break;
        at += 2;
    }
    return out;
}

} // namespace

// Rows silently wrong before (by hand: "O 0.464 for 0.400" for SiO2 with Cu through a thin nitride
// window under the polymer record at 3·10^4 counts; MgO through it under a record of none at 10^6
// read O 0.357 for 0.397 with a note that the fractions may lie off by up to 0.015; Si3N4 through the
// polymer window under a record of none "corrected" for 0.5 µm of ice, N 0.239 for 0.399). Each is
// right or undecided and names another window; simulated, the actual one, and the truth through it.
TEST(WindowTheContinuumFitsBetter, AnotherWindowIsSaidWithTheFractionsThroughIt)
{
    struct Row {
        Specimen specimen;
        Window recorded, actual;
        double counts;
        bool simulated;
    };
    const Specimen sio2{"SiO2 with Cu", {{8, 0.40}, {14, 0.35}, {29, 0.25}}}, mgo{"MgO", {{8, 0.3970}, {12, 0.6030}}},
        si3n4{"Si3N4", {{7, 0.3994}, {14, 0.6006}}}, albite{"albite", {{8, 0.4881}, {11, 0.0877}, {13, 0.1029}, {14, 0.3213}}},
        cr3c2{"Cr3C2", {{6, 0.1335}, {24, 0.8665}}}, sic{"SiC", {{6, 0.2996}, {14, 0.7004}}};
    const Row rows[] = {
        {sio2, Window::UltraThin, Window::Nitride, 3e4, true},   {sio2, Window::Nitride, Window::UltraThin, 1e4, true},
        {mgo, Window::None, Window::Nitride, 1e6, true},         {mgo, Window::Nitride, Window::UltraThin, 3e3, true},
        {si3n4, Window::None, Window::UltraThin, 1e4, true},     {albite, Window::UltraThin, Window::Nitride, 1e4, true},
        {albite, Window::None, Window::UltraThin, 1e6, true},    {cr3c2, Window::UltraThin, Window::None, 1e5, true},
        {sic, Window::UltraThin, Window::None, 3e3, false},      {cr3c2, Window::None, Window::UltraThin, 3e3, false},
    };
    // (Each row on its own: a row that fails does not hide the next.)
    auto check = [](const Row& r) {
        const WindowCase c{r.specimen, r.recorded, r.actual, r.counts, 7001, r.simulated};
        SCOPED_TRACE(CaseText(c));
        const Judged hand = WindowByHand(c);
        EXPECT_NE(hand.outcome, Outcome::Wrong) << hand.composition << " " << hand.faults << NotesOf(hand);
        const std::string note = OtherWindowNote(hand.notes);
        ASSERT_FALSE(note.empty()) << hand.composition << NotesOf(hand);
        // (The renderer's windows are typed in apart from the library's: its polymer window passes
        // carbon's line about a twentieth of what the library's model of it passes, and the continuum may fit
        // another of the library's windows best.)
        if (!r.simulated)
            return;
        ASSERT_NE(note.find(NameInNotes(r.actual)), std::string::npos) << hand.composition << NotesOf(hand);
        // The simulator draws the lines and the continuum through the actual window: through it the
        // lines give the truth.
        const std::map<std::string, double> through = FractionsThrough(note, r.actual);
        for (const auto& [z, w] : r.specimen.truth) {
            ASSERT_TRUE(through.count(Symbol(z))) << note;
            EXPECT_NEAR(through.at(Symbol(z)), w, 0.02) << Symbol(z) << ": " << note;
        }
    };
    for (const Row& r : rows)
        check(r);
}

// Identified automatically too, at the counts of a point spectrum and of a long one.
TEST(WindowTheContinuumFitsBetter, AutomaticallyTheWindowIsSaidToo)
{
    Qyr::Imaging::Thread::MultiThreadedPool pool(2);
    const Specimen sio2{"SiO2 with Cu", {{8, 0.40}, {14, 0.35}, {29, 0.25}}}, mgo{"MgO", {{8, 0.3970}, {12, 0.6030}}};
    const WindowCase cases[] = {{sio2, Window::UltraThin, Window::Nitride, 3e4, 7001, true},
                                {mgo, Window::None, Window::Nitride, 1e6, 7001, true},
                                {mgo, Window::UltraThin, Window::Nitride, 1e4, 7001, true}};
    for (const WindowCase& c : cases) {
        SCOPED_TRACE(CaseText(c));
        const Judged automatic = WindowAutomatic(c, &pool);
        EXPECT_NE(automatic.outcome, Outcome::Wrong) << automatic.composition << " " << automatic.faults << NotesOf(automatic);
        EXPECT_NE(OtherWindowNote(automatic.notes).find(NameInNotes(c.actual)), std::string::npos) << NotesOf(automatic);
    }
}

// Through the record's own window (no window, the polymer and the thin nitride one), from a short
// point spectrum to a long one: no other window is said, and the composition is right.
TEST(WindowTheContinuumFitsBetter, NoOtherWindowOnTheRecordsOwn)
{
    const std::vector<Specimen> specimens = {{"SiO2 with Cu", {{8, 0.40}, {14, 0.35}, {29, 0.25}}},
                                             {"Si3N4", {{7, 0.3994}, {14, 0.6006}}},
                                             {"Cr3C2", {{6, 0.1335}, {24, 0.8665}}}};
    for (const Specimen& s : specimens)
        for (const Window w : {Window::None, Window::UltraThin, Window::Nitride})
            for (const double counts : {3e3, 1e6}) {
                const WindowCase c{s, w, w, counts, 7043, true};
                SCOPED_TRACE(CaseText(c));
                const Judged hand = WindowByHand(c);
                EXPECT_EQ(hand.outcome, Outcome::Right) << hand.composition << " " << hand.faults << NotesOf(hand);
                EXPECT_TRUE(OtherWindowNote(hand.notes).empty()) << hand.composition << NotesOf(hand);
            }
}

} // namespace WindowBetterFitTest
