/*
 * Turns option values, view calls and model signals into short strings and appends them to one
 * list owned by the test, which can then compare a whole sequence with the expected text. The view
 * marks its entries with "view " and the recorder with "signal ", and both build the rest from the
 * same text helpers. Both hold only a reference to the list, so it must outlive them. The recorder
 * listens from its construction to its destruction, so it must be made before the model calls
 * whose signals a test expects.
 */
#pragma once
// What the settings-model tests share: text forms of the values the options model reports, a view
// that writes each call it receives into a list, and a recorder that writes the model's signals
// into the same list. Views receive their calls queued on this (the GUI) thread; the recorder
// delivers the calls queued so far before it writes a signal, so the list holds signals and view
// calls in the order the model made them.

#include "Settings/QuantificationOptionsModel.h"

#include <QCoreApplication>
#include <QObject>

#include <sstream>
#include <string>
#include <vector>

namespace SettingsTest {

using namespace Qyr::Oskel;
using DataModel::QuantificationOptionsModel;
using Options = Types::QuantificationOptions;
using Windows = std::vector<Qyr::Imaging::Brix::EnergyWindow>;

// Uses the stream's default format, so a double keeps six significant digits: 0.1234567 becomes
// "0.123457", and smaller differences don't show in the log. Scoped enums without a stream
// operator must be cast to int first.
template <class T>
std::string Str(const T& value)
{
    std::ostringstream out;
    out << value;
    return out.str();
}

// Integers and pointers convert to bool without a word, so passing 5 here would give "1"; numbers
// go through Str instead.
inline std::string Text(bool value) { return value ? "1" : "0"; }
inline std::string Text(const Windows& windows)
{
    // The size exceeds 1 once a window follows the bracket, so commas come only between windows:
    // 1-2 and 3-4 give "[1-2,3-4]", and an empty list gives "[]".
    std::string text = "[";
    for (const auto& w : windows)
        text += (text.size() > 1 ? "," : "") + Str(w.begin) + "-" + Str(w.end);
    return text + "]";
}
inline std::string Text(const Options::ImageFilter& f)
{
    return "used=" + Text(f.used) + " kind=" + Str(static_cast<int>(f.type)) + " edge=" + Str(f.radialEdge);
}
inline std::string Text(const Qyr::Imaging::Fit& f)
{
    return Str(f.gain) + "/" + Str(f.delta) + "/" + Str(f.noiseFactor);
}

// Without arguments, sendPostedEvents delivers at once the events posted to objects living in the
// calling thread, so this must run on the thread the views belong to.
inline void DeliverQueuedCalls()
{
    QCoreApplication::sendPostedEvents();
}

// Being a QObject ties the view to the thread that creates it, which is where its queued calls
// arrive. Each override writes its own name and its arguments, so expected lists must match this
// text exactly.
class RecordingOptionsView : public QObject, public View::IQuantificationOptions
{
public:
    explicit RecordingOptionsView(std::vector<std::string>& log)
        : m_log(log)
    {
    }
    void SetQuantificationOptions(const Options& o) override
    {
        // Of all the options only the background method is written; a change in another field
        // doesn't show in this entry.
        Add("SetQuantificationOptions method=" + Str(static_cast<int>(o.backgroundMethod)));
    }
    void SetDefault(bool isDefault) override { Add("SetDefault " + Text(isDefault)); }
    void SetReadOnly(bool readOnly) override { Add("SetReadOnly " + Text(readOnly)); }
    void SetQuantificationMode(Types::QuantificationMode mode) override
    {
        Add("SetQuantificationMode " + Str(static_cast<int>(mode)));
    }
    void SetAvailableQuantificationModes(const std::set<Types::QuantificationMode>& modes,
                                         Types::QuantificationMode current) override
    {
        // A std::set iterates in ascending order, so the text doesn't depend on insertion order:
        // modes 2 and 0 with current 2 give "02 current=2". There is no separator, so the digits
        // can be told apart only while each value has one digit.
        std::string text;
        for (auto m : modes)
            text += Str(static_cast<int>(m));
        Add("SetAvailableQuantificationModes " + text + " current=" + Str(static_cast<int>(current)));
    }
    void SetUsingManualWindows(bool manual) override { Add("SetUsingManualWindows " + Text(manual)); }
    void SetImageFilter(const Options::ImageFilter& filter) override { Add("SetImageFilter " + Text(filter)); }
    void SetAvailableImageFilters(const std::set<Types::ImageFilter>& filters) override
    {
        std::string text;
        for (auto f : filters)
            text += Str(static_cast<int>(f));
        // An empty set leaves the name followed by a single space, which an expected string has to
        // include.
        Add("SetAvailableImageFilters " + text);
    }
    void DisableBackgroundCorrection() override { Add("DisableBackgroundCorrection"); }
    void SetBgMethodModeled(bool modeled) override { Add("SetBgMethodModeled " + Text(modeled)); }
    void SetSpectralFilter(bool use, Types::SpectralFilterOptions filter) override
    {
        Add("SetSpectralFilter " + Text(use) + " " + Str(filter));
    }
    void SetBgMethodMultiPolynomial(int order) override { Add("SetBgMethodMultiPolynomial " + Str(order)); }
    void SetAbsorptionCorrection(bool use, double thickness, bool useDensity, double density) override
    {
        // The order is use, thickness, use density, density: (true, 100, false, 2.5) gives "1 100
        // 0 2.5".
        Add("SetAbsorptionCorrection " + Text(use) + " " + Str(thickness) + " " + Text(useDensity) + " " +
            Str(density));
    }
    void SetUseOptimizedCalibration(bool use) override { Add("SetUseOptimizedCalibration " + Text(use)); }
    void SetIonizationCrossSectionModel(Qyr::Imaging::Brix::EDX_IonizationCrossSectionMethods model) override
    {
        Add("SetIonizationCrossSectionModel " + Str(static_cast<int>(model)));
    }

private:
    void Add(const std::string& call) { m_log.push_back("view " + call); }
    std::vector<std::string>& m_log;
};

// Writes every signal of a model as "signal Name args", after the view calls queued before it.
class SignalRecorder
{
public:
    // The slots capture this and write through it, so the recorder must stay at one address while
    // it is connected. Each connection is kept so that the destructor can end it.
    SignalRecorder(QuantificationOptionsModel& model, std::vector<std::string>& log)
        : m_log(log)
    {
        using Fit = Qyr::Imaging::Fit;
        c.push_back(model.ConnectQuantificationModeChangedSignal(
            [this](const Types::QuantificationMode& m) { Add("QuantificationModeChanged " + Str(static_cast<int>(m))); }));
        c.push_back(model.ConnectQuantificationSettingsChanged([this] { Add("QuantificationSettingsChanged"); }));
        c.push_back(model.ConnectBgMethodModeledSet([this](const bool& b) { Add("BgMethodModeledSet " + Text(b)); }));
        c.push_back(model.ConnectBgMethodMultiPolynomialSet(
            [this](const int& order) { Add("BgMethodMultiPolynomialSet " + Str(order)); }));
        c.push_back(model.ConnectUsingUserBackgroundWindowsChanged(
            [this](const bool& b) { Add("UsingUserBackgroundWindowsChanged " + Text(b)); }));
        c.push_back(model.ConnectActiveBackgroundWindowsChanged(
            [this](const Windows& w) { Add("ActiveBackgroundWindowsChanged " + Text(w)); }));
        c.push_back(model.ConnectAbsorptionCorrectionSettingsChanged(
            [this](const DataProcessing::AbsorptionCorrectionSettings& s) {
                Add("AbsorptionCorrectionSettingsChanged " + Str(s.type) + " " + Str(s.sampleThickness) + " " +
                    Str(s.sampleDensity));
            }));
        c.push_back(model.ConnectIonizationCrossSectionModel(
            [this](const auto& m) { Add("IonizationCrossSectionModel " + Str(static_cast<int>(m))); }));
        c.push_back(model.ConnectImageFilterChanged(
            [this](const Options::ImageFilter& f) { Add("ImageFilterChanged " + Text(f)); }));
        c.push_back(model.ConnectUsingImageFilterChanged([this](const bool& b) { Add("UsingImageFilterChanged " + Text(b)); }));
        c.push_back(model.ConnectUsingSpectralFilterChanged(
            [this](const bool& b) { Add("UsingSpectralFilterChanged " + Text(b)); }));
        c.push_back(model.ConnectSpectralFilterOptionsChanged(
            [this](const Types::SpectralFilterOptions& o) { Add("SpectralFilterOptionsChanged " + Str(o)); }));
        c.push_back(model.ConnectBackgroundCorrectionChanged(
            [this](const auto& method, const bool& useWindows, const Windows& windows, const int& order) {
                // The four arguments follow in the signal's order: method 1, no windows and order
                // 3 give "BackgroundCorrectionChanged 1 0 [] 3".
                Add("BackgroundCorrectionChanged " + Str(static_cast<int>(method)) + " " + Text(useWindows) + " " +
                    Text(windows) + " " + Str(order));
            }));
        c.push_back(model.ConnectQuantificationSettingsUpdated([this] { Add("QuantificationSettingsUpdated"); }));
        c.push_back(model.ConnectUseOptimizedCalibrationChanged(
            [this](const bool& b) { Add("UseOptimizedCalibrationChanged " + Text(b)); }));
        c.push_back(model.ConnectMeasureFitRequested([this] { Add("MeasureFitRequested"); }));
        c.push_back(model.ConnectSpectrumCalibrationChanged(
            [this](const Fit& f) { Add("SpectrumCalibrationChanged " + Text(f)); }));
        c.push_back(model.ConnectCalibratedFitChanged([this](const Fit& f) { Add("CalibratedFitChanged " + Text(f)); }));
    }
    ~SignalRecorder()
    {
        // A plain fastsignals connection doesn't disconnect when it is destroyed. Without this
        // loop, a model that outlives the recorder would call slots holding a dangling this.
        for (auto& connection : c)
            connection.disconnect();
    }
    // A copy would hold the same connections while the slots still point at the first recorder,
    // and destroying the copy would cut the first one off.
    SignalRecorder(const SignalRecorder&) = delete;
    SignalRecorder& operator=(const SignalRecorder&) = delete;

private:
    void Add(const std::string& signal)
    {
        // If the model queues SetDefault(true) and then signals BgMethodModeledSet, the list reads
        // "view SetDefault 1", "signal BgMethodModeledSet 1". Without this call the signal would
        // come first, because the view's call would still be waiting in the event queue.
        DeliverQueuedCalls();
        m_log.push_back("signal " + signal);
    }
    std::vector<std::string>& m_log;
    std::vector<fastsignals::connection> c;
};

} // namespace SettingsTest
