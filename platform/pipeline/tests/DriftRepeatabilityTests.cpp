// Drift: the shift measure gives the same shifts, qualities and decisions, to the bit, every time
// the same frames are measured, in a process of its own as a user's run is (fresh Fourier plans,
// another load on the machine, one core or many). Before, the transforms' plans were the fastest
// ones timed while they were planned, which differ from one process to the next with the load,
// and with them the rounding of every correlation: a fine lattice under dead rows was decided on
// its first five frames in one run and undecided in the next.
#include "NumericTestSupport.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace PipelineTests {

namespace drift_repeatability {

// The variable that makes a run of the test the measuring child (the file it writes its results
// to), and the one that confines the child to one core.
constexpr const char* kOutVariable = "QYR_DRIFT_REPEAT_OUT";
constexpr const char* kOneCoreVariable = "QYR_DRIFT_REPEAT_ONE_CORE";

// A lattice (two vectors of `spacing` px at `turn` and turn + `angle` degrees; atoms Gaussians of
// `sigma`) with `particles` round particles seen moved by (sx, sy) on a background of 1, the span
// of the reference 1, with Gaussian noise of `noise`; a camera column made brighter by 0.3 and two
// dead rows, the same in every frame.
struct Scene {
    LONG width = 128, height = 128;
    double spacing = 4, turn = 20, angle = 90, sigma = 0.7;
    int particles = 3;
    double noise = 0.03;
    int column = 96, row = 49;
    unsigned seed = 1;

    std::vector<double> Seen(double sx, double sy) const
    {
        std::vector<double> v(static_cast<size_t>(width) * static_cast<size_t>(height), 0.0);
        const double t = turn * kPi / 180, u = (turn + angle) * kPi / 180;
        const double ax = spacing * std::cos(t), ay = spacing * std::sin(t), bx = spacing * std::cos(u), by = spacing * std::sin(u);
        const auto add = [&](double cx, double cy, double s, double peak) {
            const int r = static_cast<int>(std::ceil(4 * s));
            const int x0 = std::max(0, static_cast<int>(std::floor(cx)) - r), x1 = std::min<int>(width - 1, static_cast<int>(std::ceil(cx)) + r);
            const int y0 = std::max(0, static_cast<int>(std::floor(cy)) - r), y1 = std::min<int>(height - 1, static_cast<int>(std::ceil(cy)) + r);
            for (int y = y0; y <= y1; ++y)
                for (int x = x0; x <= x1; ++x)
                    v[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)] +=
                        peak * std::exp(-((x - cx) * (x - cx) + (y - cy) * (y - cy)) / (2 * s * s));
        };
        // Every site i a + j b near the frame (the sites solved for its corners).
        const double det = ax * by - ay * bx;
        int lo = 0, hi = 0, loJ = 0, hiJ = 0;
        for (const double px : {-20.0, width + 20.0})
            for (const double py : {-20.0, height + 20.0}) {
                const double i = ((px - sx) * by - (py - sy) * bx) / det, j = (ax * (py - sy) - ay * (px - sx)) / det;
                lo = std::min(lo, static_cast<int>(std::floor(i)));
                hi = std::max(hi, static_cast<int>(std::ceil(i)));
                loJ = std::min(loJ, static_cast<int>(std::floor(j)));
                hiJ = std::max(hiJ, static_cast<int>(std::ceil(j)));
            }
        for (int i = lo; i <= hi; ++i)
            for (int j = loJ; j <= hiJ; ++j) {
                const double cx = i * ax + j * bx + sx, cy = i * ay + j * by + sy;
                if (cx > -20 && cx < width + 20 && cy > -20 && cy < height + 20)
                    add(cx, cy, sigma, 1.0);
            }
        std::mt19937 random(seed);
        std::uniform_real_distribution<double> px(-15, width + 15), py(-15, height + 15), size(2.5, 4.5), weight(0.3, 1.0);
        for (int k = 0; k < particles; ++k) {
            const double cx = px(random), cy = py(random), s = size(random), h = weight(random);
            add(cx + sx, cy + sy, s, h);
        }
        return v;
    }

    std::vector<std::vector<float>> Frames(const std::vector<std::pair<double, double>>& shifts) const
    {
        const std::vector<double> reference = Seen(0, 0);
        const auto [lowest, highest] = std::minmax_element(reference.begin(), reference.end());
        std::vector<std::vector<float>> out;
        for (size_t i = 0; i < shifts.size(); ++i) {
            const std::vector<double> seen = Seen(shifts[i].first, shifts[i].second);
            const std::vector<double> n = Noise(seen.size(), noise, 900u * seed + static_cast<unsigned>(i));
            std::vector<float> pixels(seen.size());
            for (LONG y = 0; y < height; ++y)
                for (LONG x = 0; x < width; ++x) {
                    const size_t k = static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x);
                    pixels[k] = static_cast<float>(1 + (seen[k] - *lowest) / (*highest - *lowest) + n[k]);
                    if (x == column)
                        pixels[k] += 0.3f;
                    if (y == row || y == row + 1)
                        pixels[k] = 0;
                }
            out.push_back(std::move(pixels));
        }
        return out;
    }
};

struct Series {
    const char* name;
    Scene scene;
    int frames;
    double stepX, stepY;   // px a frame
};

// Fine lattices under dead rows drifting 0.3-0.4 of their spacing a frame (the class whose
// decisions changed from run to run), on frames of several sizes (each its own transforms), and
// a coarse lattice on a frame large enough for its transforms to go in bands over the cores.
const std::vector<Series>& Table()
{
    static const std::vector<Series> table{
        {"square 4 px, 144 x 112", {144, 112, 4.0, 20, 90, 0.7, 3, 0.03, 96, 49, 21}, 12, -1.06, -0.95},
        {"square 3.5 px, 96 x 160", {96, 160, 3.5, 63, 90, 0.61, 1, 0.02, 37, 62, 81}, 12, 1.02, -0.47},
        {"hexagonal 4.5 px, 128 x 128", {128, 128, 4.5, 11, 60, 0.79, 2, 0.04, 14, 112, 45}, 12, 0.64, 1.43},
        {"square 8 px, 400 x 336", {400, 336, 8.0, 33, 90, 1.4, 4, 0.03, 210, 151, 7}, 6, 2.3, -1.1},
    };
    return table;
}

std::vector<std::pair<double, double>> ShiftsOf(const Series& s)
{
    std::vector<std::pair<double, double>> shifts;
    for (int i = 0; i < s.frames; ++i)
        shifts.emplace_back(i * s.stepX, i * s.stepY);
    return shifts;
}

// Every series of the table measured with both functions, as the drift measure node configures
// the filter: a line a frame with its shift and quality as they came, to the bit.
std::string MeasureTable()
{
    MtaScope mta;
    ATL::CComPtr<Strainex::IShiftMeasureFilter> measure = Create<Strainex::IShiftMeasureFilter>(Strainex::CLSID_ShiftMeasureFilter);
    Feeder feeder;
    EXPECT_EQ(measure->put_ReferenceInterval(0), S_OK);
    EXPECT_EQ(measure->put_ReferenceFrame(-1), S_OK);
    EXPECT_EQ(measure->put_SearchRadius(-1), S_OK);
    EXPECT_EQ(measure->put_Alpha(0), S_OK);
    EXPECT_EQ(measure->put_Tapering(0.7f), S_OK);
    EXPECT_EQ(measure->put_LowPass(0.6f), S_OK);
    EXPECT_EQ(measure->put_HighPass(1), S_OK);
    Link(measure.p, feeder.source);
    std::ostringstream out;
    LONG number = 0;
    for (const Series& s : Table()) {
        const std::vector<std::vector<float>> frames = s.scene.Frames(ShiftsOf(s));
        for (const LONG function : {0L, 1L}) {
            Advised events(measure, __uuidof(Strainex::IShiftMeasureEvents));
            EXPECT_EQ(measure->SetCorrelationFunction(function), S_OK);
            EXPECT_EQ(measure->Flush(), S_OK);
            EXPECT_EQ(measure->ResetReference(), S_OK);
            for (const std::vector<float>& f : frames) {
                feeder.counter = number++;
                feeder.Push(FloatImage(s.scene.width, s.scene.height, [&](LONG x, LONG y) { return f[static_cast<size_t>(y * s.scene.width + x)]; }));
            }
            EXPECT_EQ(measure->Flush(), S_OK);
            EXPECT_TRUE(events.sink->WaitFor(0, frames.size(), 120000));
            size_t i = 0;
            for (const auto& call : events.sink->Calls(0)) {
                float x = 0, y = 0, quality = 0;
                ATL::CComQIPtr<Strainex::IShiftResult> result(call.args.at(2).pdispVal);
                if (result) {
                    result->get_ShiftX(&x);
                    result->get_ShiftY(&y);
                    result->get_Quality(&quality);
                }
                char line[256];
                std::snprintf(line, sizeof line, "%s, %s, frame %zu: (%a, %a) quality %a (%.4f, %.4f) %.5f\n", s.name, function ? "phase" : "cross", i++, x,
                              y, quality, x, y, quality);
                out << line;
            }
        }
    }
    return out.str();
}

// A child process of this test binary running this test alone as the measuring child; its pid,
// or -1.
pid_t SpawnChild(const std::string& outFile, bool oneCore)
{
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string filter = std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name();
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, kOutVariable, std::strlen(kOutVariable)) != 0 && std::strncmp(*e, kOneCoreVariable, std::strlen(kOneCoreVariable)) != 0)
            env.emplace_back(*e);
    env.push_back(std::string(kOutVariable) + "=" + outFile);
    if (oneCore)
        env.push_back(std::string(kOneCoreVariable) + "=1");
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::string brief = "--gtest_brief=1";
    std::vector<char*> argv{self.data(), const_cast<char*>(filter.c_str()), brief.data(), nullptr};
    pid_t pid = -1;
    if (posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0)
        return -1;
    return pid;
}

// Waits for the child to end, until the deadline (then kills it); whether it ended well.
bool Reap(pid_t pid, std::chrono::steady_clock::time_point deadline)
{
    const int fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (fd >= 0) {
        pollfd p{fd, POLLIN, 0};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        const int ready = poll(&p, 1, static_cast<int>(std::max<long long>(0, left)));
        close(fd);
        if (ready <= 0)
            kill(pid, SIGKILL);
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid)
        return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string ReadAll(const std::filesystem::path& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

} // namespace drift_repeatability

// The table measured in processes of their own, at once (the machine's load differs from one to the
// next as it does between a user's runs), one of them on one core: every child gives the same
// shifts and qualities to the bit. Within the run, no frame decided (quality above 0) more than
// 1 px from its truth.
TEST(DriftRepeatability, TheSameFramesMeasuredInProcessesOfTheirOwnGiveTheSameShiftsAndDecisions)
{
    using namespace drift_repeatability;
    if (const char* outFile = std::getenv(kOutVariable)) {
        // The measuring child.
        if (std::getenv(kOneCoreVariable)) {
            cpu_set_t mask;
            CPU_ZERO(&mask);
            ASSERT_EQ(sched_getaffinity(0, sizeof mask, &mask), 0);
            int first = 0;
            while (first < CPU_SETSIZE && !CPU_ISSET(first, &mask))
                ++first;
            cpu_set_t one;
            CPU_ZERO(&one);
            CPU_SET(first, &one);
            ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
        }
        const std::string measured = MeasureTable();
        std::ofstream(outFile) << measured;
        return;
    }
    const std::filesystem::path dir = std::filesystem::path(testing::TempDir()) / ("drift-repeat-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    constexpr int kChildren = 5;
    std::vector<pid_t> children;
    for (int k = 0; k < kChildren; ++k) {
        const pid_t pid = SpawnChild((dir / (std::to_string(k) + ".txt")).string(), k == kChildren - 1);
        ASSERT_GT(pid, 0) << "child " << k << " not started";
        children.push_back(pid);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(10);
    std::vector<bool> ended;
    for (const pid_t pid : children)
        ended.push_back(Reap(pid, deadline));
    std::vector<std::vector<std::string>> runs;
    for (int k = 0; k < kChildren; ++k) {
        ASSERT_TRUE(ended[static_cast<size_t>(k)]) << "child " << k << " failed or ran past its deadline";
        runs.push_back(Lines(ReadAll(dir / (std::to_string(k) + ".txt"))));
    }
    std::filesystem::remove_all(dir);
    // Every frame of the table, both functions.
    size_t frames = 0;
    for (const auto& s : Table())
        frames += 2 * static_cast<size_t>(s.frames);
    ASSERT_EQ(runs.front().size(), frames);
    for (int k = 1; k < kChildren; ++k) {
        ASSERT_EQ(runs[static_cast<size_t>(k)].size(), frames) << "child " << k;
        int differing = 0;
        for (size_t i = 0; i < frames; ++i)
            if (runs[static_cast<size_t>(k)][i] != runs.front()[i] && differing++ < 6)
                ADD_FAILURE() << (k == kChildren - 1 ? "on one core, " : "") << "child " << k << " measured\n  " << runs[static_cast<size_t>(k)][i]
                              << "\nwhere the first measured\n  " << runs.front()[i];
        EXPECT_EQ(differing, 0) << "frames measured otherwise by child " << k;
    }
    // The decided frames of the first run against their truth.
    size_t line = 0;
    for (const Series& s : Table()) {
        const auto shifts = ShiftsOf(s);
        for (int function = 0; function < 2; ++function)
            for (int i = 0; i < s.frames; ++i) {
                const std::string& text = runs.front()[line++];
                const size_t at = text.rfind('(');
                double x = 0, y = 0, quality = 0;
                ASSERT_EQ(std::sscanf(text.c_str() + at, "(%lf, %lf) %lf", &x, &y, &quality), 3) << text;
                if (quality > 0)
                    EXPECT_TRUE(std::abs(x - shifts[static_cast<size_t>(i)].first) <= 1 && std::abs(y - shifts[static_cast<size_t>(i)].second) <= 1)
                        << text << ", true (" << shifts[static_cast<size_t>(i)].first << ", " << shifts[static_cast<size_t>(i)].second << ")";
            }
    }
}

} // namespace PipelineTests
