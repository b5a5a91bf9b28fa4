// The drift measure's wider run (a development tool, not a test): reads the series that
// drift_classes.py made (FOLDER/manifest.txt, FOLDER/frames.f32), measures every frame with the
// shift-measure filter as the drift measure node configures it, once with each correlation
// function (the two on threads of their own), and writes FOLDER/measured.txt: series, frame,
// function, status (0 measured, 1 reference, 2 not measured), x, y, quality.
#include "conduvia/Conduvia.h"
#include "strainex/NumericFilters.h"
#include "strainexin/Strainexin.h"

#include <atlbase.h>
#include <objbase.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// One frame's line of the manifest, cut down to what the run needs: whether the reference starts
// anew at this frame.
struct Frame {
    bool reset = false;
};

// One series of equally sized frames. Its pixels lie one frame after another in frames.f32 from
// `offset` on, so only the series' start is kept, not each frame's.
struct SeriesEntry {
    int id = 0;
    LONG width = 0, height = 0;
    long long offset = 0;   // bytes into frames.f32
    std::vector<Frame> frames;
};

template <typename T>
ATL::CComPtr<T> Make(const CLSID& clsid)
{
    ATL::CComPtr<T> object;
    CoCreateInstance(clsid, nullptr, CLSCTX_ALL, __uuidof(T), reinterpret_cast<void**>(&object));
    return object;
}

// Copies width x height packed floats into a new image of 32 bits per pixel, encoding 2. The image
// has its own pixels, so the caller may overwrite `values` for the next frame.
ATL::CComPtr<Pixelbank::IRawImage2> FloatImage(LONG width, LONG height, const float* values)
{
    ATL::CComPtr<Pixelbank::IRawImage2> image;
    PixelbankStandIn::CreatePackedImage(width, height, 32, 2, &image);
    PixelbankStandIn::RawImageLayout layout;
    BYTE* pixels = nullptr;
    PixelbankStandIn::ReadLayout(image, layout, &pixels);
    // Row by row, because the image's row stride need not equal width * 4. With a width of 100,
    // row 2 is read from values + 200 and 400 bytes are copied to two strides past the data
    // offset.
    for (LONG y = 0; y < height; ++y)
        std::memcpy(pixels + layout.dataOffset + y * layout.rowStride, values + static_cast<size_t>(y) * width, static_cast<size_t>(width) * 4);
    return image;
}

// Measures all series with one correlation function and returns the lines as text. Each call has
// its own COM initialisation, filter, source and file stream, so calls on different threads share
// nothing but the series list, which they only read.
std::string Run(const std::vector<SeriesEntry>& series, const std::string& framesPath, LONG function)
{
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    std::ostringstream out;
    {
        // The inner block makes every COM pointer go out of scope before CoUninitialize below.
        auto measure = Make<Strainex::IShiftMeasureFilter>(Strainex::CLSID_ShiftMeasureFilter);
        // As the drift measure node configures it.
        measure->put_ReferenceInterval(0);
        measure->put_ReferenceFrame(-1);
        measure->SetCorrelationFunction(function);
        measure->put_SearchRadius(-1);
        measure->put_Alpha(0);
        measure->put_Tapering(0.7f);
        measure->put_LowPass(0.6f);
        measure->put_HighPass(1);
        ATL::CComPtr<Flumen::IPipelineSource> source;
        PipelineStandIn::CreateOutputEnd(&source);
        ATL::CComQIPtr<Strainexin::IInternalSource> internal(source);
        ATL::CComPtr<Strainexin::IFrameSink> sink;
        internal->GetFrameSink(&sink);
        ATL::CComPtr<Flumen::IPipelineInput> input;
        measure->get_Input(&input);
        input->Connect(source);
        std::ifstream frames(framesPath, std::ios::binary);
        // Runs on through all series and never starts again at 0, so a frame number names one
        // frame of the whole run. After a first series of 50 frames the second has first = 50, and
        // its frame 3 is asked for as 53.
        LONG number = 0;
        std::vector<float> values;
        for (const SeriesEntry& s : series) {
            values.resize(static_cast<size_t>(s.width) * s.height);
            frames.seekg(s.offset);
            const LONG first = number;
            for (const Frame& f : s.frames) {
                frames.read(reinterpret_cast<char*>(values.data()), static_cast<std::streamsize>(values.size() * 4));
                if (f.reset) {
                    // Flush stands before the reset so that frames already pushed are dealt with
                    // under the old reference.
                    measure->Flush();   // the reset applies to the next frame measured
                    measure->ResetReference();
                }
                auto image = FloatImage(s.width, s.height, values.data());
                sink->put_Mode(0);
                ATL::CComPtr<Strainexin::IFrame> frame = Make<Strainexin::IFrame>(Strainexin::CLSID_ImageFrame);
                ATL::CComQIPtr<Strainexin::IImageFrameSetup> setup(frame);
                setup->SetImage(image);
                // The frame is pushed first and its region reported afterwards; that report covers
                // the whole image and carries the number GetShift is asked for later.
                sink->PushFrame(frame, -1);
                setup->UpdateRegion(0, 0, s.width, s.height, number++, -1, VARIANT_FALSE);
            }
            // The results are read only after this flush, since the last frames pushed may still
            // be on their way through the filter.
            measure->Flush();
            for (size_t i = 0; i < s.frames.size(); ++i) {
                ATL::CComPtr<Strainex::IShiftResult> result;
                float x = 0, y = 0, quality = 0;
                // Stays 2, with x, y and quality at 0, unless GetShift returns exactly S_OK and a
                // result; another success code such as S_FALSE counts as not measured. Every frame
                // thus gets a line.
                int status = 2;
                if (measure->GetShift(first + static_cast<LONG>(i), &result) == S_OK && result) {
                    result->get_ShiftX(&x);
                    result->get_ShiftY(&y);
                    result->get_Quality(&quality);
                    status = s.frames[i].reset ? 1 : 0;
                }
                char line[160];
                std::snprintf(line, sizeof line, "%d %zu %ld %d %.4f %.4f %.5f\n", s.id, i, static_cast<long>(function), status, x, y, quality);
                out << line;
            }
        }
        input->Disconnect();
    }
    CoUninitialize();
    return out.str();
}

} // namespace

// Returns 2 for a missing argument, 1 for a manifest that cannot be opened and 0 at the end of the
// run.
int main(int argc, char** argv)
{
    if (argc < 2) {
        std::cerr << "usage: platform_pipeline_drift_run FOLDER [FUNCTION]\n";
        return 2;
    }
    const std::string folder = argv[1];
    std::ifstream manifest(folder + "/manifest.txt");
    if (!manifest) {
        std::cerr << "no manifest in " << folder << "\n";
        return 1;
    }
    std::vector<SeriesEntry> series;
    std::string word;
    // Reads word by word, so line breaks carry no meaning. "series" is followed by five numbers;
    // any other word is taken as the start of a frame entry with four.
    while (manifest >> word) {
        if (word == "series") {
            SeriesEntry s;
            size_t count = 0;
            // The count is read only to reach the offset behind it; the frame entries that follow
            // decide how many frames the series has.
            manifest >> s.id >> s.width >> s.height >> count >> s.offset;
            series.push_back(s);
        } else {
            int index = 0, reset = 0;
            double x = 0, y = 0;
            manifest >> index >> reset >> x >> y;
            // Belongs to the series read last, so a series entry must come before the first frame
            // entry. Index, x and y are read just to get past them.
            series.back().frames.push_back({reset != 0});
        }
    }
    // Both functions run by default; a second argument replaces the pair with that one function.
    std::vector<LONG> functions{0, 1};
    if (argc > 2)
        functions = {static_cast<LONG>(std::stol(argv[2]))};
    // Sized before the threads start: each thread writes only its own element and the vector never
    // reallocates, so no lock is needed.
    std::vector<std::string> results(functions.size());
    std::vector<std::thread> threads;
    // k is captured by value because the loop changes it while the threads already run.
    for (size_t k = 0; k < functions.size(); ++k)
        threads.emplace_back([&, k] { results[k] = Run(series, folder + "/frames.f32", functions[k]); });
    for (auto& t : threads)
        t.join();
    std::ofstream out(folder + "/measured.txt");
    // Written in the order of `functions`, whichever thread finished first, so the file's order
    // does not vary between runs.
    for (const auto& r : results)
        out << r;
    std::cout << series.size() << " series measured\n";
    return 0;
}
