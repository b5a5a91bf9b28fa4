// The access point of the simulated energy filter for the algorithm-server stand-in (see
// AccessPoint.h and the README).
#include "InstrumentServer/AccessPoint.h"

#include "EnergyFilterModel.h"
#include "InstrumentServer/InstrumentServer.h"

#include <rapidjson/document.h>
#include <rapidjson/reader.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <win32text.h>
#include <zmq.hpp>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <stdexcept>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

namespace Qyr::InstrumentServer {

namespace AccessPointDetail {

// Upper limit of a requested spectrum, which bounds the loop in Acquire and the length of its
// reply. The refusal text in Handle spells the number out, so both change together.
constexpr int kMaxChannels = 4096;
// Scale from a channel's share of the spectrum to electrons: a share of 0.01 gives 2000 expected
// electrons.
constexpr double kElectronsPerSpectrum = 2.0e5;

// Running number in the socket's file name, so that several access points of one process do not
// collide; atomic because they may be created on different threads.
std::atomic<int> openedCount{0};

double Real(const std::string& name) { return GetDouble(name); }

// For example Multipole(2, "Min") gives "EnergyFilter.Multipole.2.Min".
std::string Multipole(std::int32_t index, const char* field)
{
    return "EnergyFilter.Multipole." + std::to_string(index) + "." + field;
}

using Writer = rapidjson::Writer<rapidjson::StringBuffer>;

// `text` as valid UTF-8 for a reply: every malformed sequence becomes U+FFFD, and at most
// `maxCharacters` characters are kept (the cut falls between characters).
std::string ReplyText(const std::string& text, std::size_t maxCharacters = std::string::npos)
{
    // Cutting the wide string and not the bytes keeps a multi-byte sequence whole. With the
    // default limit, npos, nothing is cut.
    std::wstring characters = Win32Text::FromUtf8(text);
    if (characters.size() > maxCharacters)
        characters.resize(maxCharacters);
    return Win32Text::ToUtf8(characters);
}

// An error reply; its text is made valid UTF-8 whatever it echoes (a request's names, an
// exception's message).
std::string Error(const std::string& message)
{
    // rapidjson's writer does not validate UTF-8 by default and would copy malformed bytes into
    // the reply.
    const std::string text = ReplyText(message);
    rapidjson::StringBuffer buffer;
    Writer w(buffer);
    w.StartObject();
    w.Key("ok");
    w.Bool(false);
    w.Key("error");
    // The explicit length keeps a NUL inside the text, which is written escaped instead of ending
    // the message early.
    w.String(text.c_str(), static_cast<rapidjson::SizeType>(text.size()));
    w.EndObject();
    return buffer.GetString();
}

// Success reply of the two setters; a client that wants the resulting values sends "state".
std::string Ok()
{
    return R"({"ok":true})";
}

// Sends the limits along with the values. They are the same settings that Handle checks for
// set_calibration and set_multipole, so a client can tell beforehand what will be accepted.
std::string State()
{
    rapidjson::StringBuffer buffer;
    Writer w(buffer);
    w.StartObject();
    w.Key("ok");
    w.Bool(true);
    w.Key("calibration");
    // Values written here must be finite: for NaN or infinity the writer puts out no number, which
    // would leave the key without a value.
    w.Double(Real("EnergyFilter.ZeroLossCalibration"));
    w.Key("calibration_min");
    w.Double(Real("EnergyFilter.ZeroLossCalibrationMin"));
    w.Key("calibration_max");
    w.Double(Real("EnergyFilter.ZeroLossCalibrationMax"));
    w.Key("prism_shift");
    w.Double(Real("EnergyFilter.PrismShift"));
    w.Key("high_tension_shift");
    w.Double(Real("EnergyFilter.HighTensionShift"));
    w.Key("slit");
    w.StartObject();
    w.Key("inserted");
    w.Bool(GetInt("EnergyFilter.Slit.Inserted") != 0);
    w.Key("width");
    w.Double(Real("EnergyFilter.Slit.Width"));
    w.EndObject();
    w.Key("dispersion");
    // Looked up in two steps, first the index of the selected item and then that item's "Value";
    // Acquire does the same, so both replies report the same dispersion for the same selection.
    w.Double(Real(Detail::EnergyFilterModel::ItemSetting("Dispersion", GetInt("EnergyFilter.Dispersion.Selected"), "Value")));
    w.Key("multipoles");
    w.StartArray();
    const std::int32_t count = GetInt("EnergyFilter.Multipole.Count");
    for (std::int32_t i = 0; i < count; ++i) {
        w.StartObject();
        w.Key("index");
        // The position in the list is what set_multipole expects as "index"; "id" is informative
        // and is not accepted as an address.
        w.Int(i);
        w.Key("id");
        w.Int(GetInt(Multipole(i, "Id")));
        w.Key("value");
        w.Double(Real(Multipole(i, "Value")));
        w.Key("min");
        w.Double(Real(Multipole(i, "Min")));
        w.Key("max");
        w.Double(Real(Multipole(i, "Max")));
        w.EndObject();
    }
    w.EndArray();
    w.EndObject();
    return buffer.GetString();
}

// A spectrum over `channels` channels centred on the slit's axis, at the selected dispersion:
// the expected electrons per channel from the energy model, with Poisson noise.
std::string Acquire(int channels)
{
    // Seeded once per process with a fixed number: successive spectra differ in their noise, while
    // a new process that serves the same requests on the same settings repeats the counts.
    static std::mt19937_64 generator(0x5EED);
    const double dispersion =
        Real(Detail::EnergyFilterModel::ItemSetting("Dispersion", GetInt("EnergyFilter.Dispersion.Selected"), "Value"));
    // Centre of the first channel, chosen so that the centres lie symmetrically about 0. With 256
    // channels at 0.5, origin is -0.5 * 255 / 2 = -63.75 and the last centre is -63.75 + 255 * 0.5
    // = +63.75.
    const double origin = -dispersion * (channels - 1) / 2.0;
    rapidjson::StringBuffer buffer;
    Writer w(buffer);
    w.StartObject();
    w.Key("ok");
    w.Bool(true);
    w.Key("dispersion");
    w.Double(dispersion);
    w.Key("origin");
    w.Double(origin);
    w.Key("counts");
    w.StartArray();
    for (int c = 0; c < channels; ++c) {
        const double x = origin + c * dispersion;
        // The channel reaches half a dispersion to either side of its centre, so neighbours share
        // an edge and no part of the window is left out or counted twice. The edges are turned
        // into energy losses before the model is asked for the share between them.
        const double a = Detail::EnergyFilterModel::LossAtSlitPosition(x - dispersion / 2);
        const double b = Detail::EnergyFilterModel::LossAtSlitPosition(x + dispersion / 2);
        const double expected = kElectronsPerSpectrum * Detail::EnergyFilterModel::SpectrumFraction(a, b);
        std::int64_t counts = 0;
        // std::poisson_distribution requires a mean above zero; a channel that expects nothing
        // keeps 0 counts.
        if (expected > 0)
            counts = std::poisson_distribution<std::int64_t>(expected)(generator);
        w.Int64(counts);
    }
    w.EndArray();
    w.EndObject();
    return buffer.GetString();
}

// Requests are flat objects; a deeper text is refused before a document is built of it.
constexpr int kMaxDepth = 16;

// Counts the nesting while rapidjson's iterative reader (no recursion) reads the text; stops the
// reading once it passes kMaxDepth.
struct DepthLimit : rapidjson::BaseReaderHandler<rapidjson::UTF8<>, DepthLimit> {
    int depth = 0;
    // Tells Handle that the reading stopped because of depth and not because of a syntax error.
    bool tooDeep = false;
    // Takes the scalar and key events, which do not change the depth; true lets the reader go on.
    bool Default() { return true; }
    bool Open()
    {
        // Sixteen open levels pass and the seventeenth sets the flag; returning false makes the
        // reader stop there.
        tooDeep = ++depth > kMaxDepth;
        return !tooDeep;
    }
    bool Close()
    {
        --depth;
        return true;
    }
    // Objects and arrays share one count, so [[{}]] is three levels deep.
    bool StartObject() { return Open(); }
    bool EndObject(rapidjson::SizeType) { return Close(); }
    bool StartArray() { return Open(); }
    bool EndArray(rapidjson::SizeType) { return Close(); }
};

// A whole number as text, however large: exact up to 2^53, with 16 digits beyond.
std::string WholeNumberText(double value)
{
    // Below 2^53 the cast to long long is exact and gives 12 as "12". Larger values may not fit
    // the integer type, so they are formatted as floating point, 1e300 as "1e+300".
    if (std::fabs(value) < 9007199254740992.0)
        return std::to_string(static_cast<long long>(value));
    char text[32];
    std::snprintf(text, sizeof text, "%.16g", value);
    return text;
}

// Requires that the document is an object, which Handle has checked. An absent member or one of
// another type leaves `value` as it was, so a caller's default survives; a non-finite number is
// stored but still reported as false.
bool NumberMember(const rapidjson::Document& document, const char* name, double& value)
{
    auto it = document.FindMember(name);
    if (it == document.MemberEnd() || !it->value.IsNumber())
        return false;
    value = it->value.GetDouble();
    return std::isfinite(value);
}

} // namespace AccessPointDetail

namespace Detail {

// The per-user runtime folder of the stand-ins: $XDG_RUNTIME_DIR/qyr, else /tmp/qyr-<uid>, 0700
// and owned by this user.
std::string StandInRuntimeFolder()
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // An unset and an empty variable both lead to the folder under /tmp, whose name carries the
    // user id to keep users apart.
    std::string folder = runtime && *runtime ? std::string(runtime) + "/qyr" : "/tmp/qyr-" + std::to_string(::getuid());
    ::mkdir(folder.c_str(), 0700);
    // The result of mkdir is not needed, as the folder may exist already; what counts is what
    // stands there now. lstat does not follow a symbolic link, so a link under this name fails the
    // directory test.
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
        throw std::runtime_error("No private runtime folder for the stand-ins: " + folder);
    // Looks at the group and other bits: 0755 & 077 leaves 055 and triggers the chmod, 0700 leaves
    // 0 and is not touched.
    if ((st.st_mode & 077) != 0 && ::chmod(folder.c_str(), 0700) != 0)
        throw std::runtime_error("The runtime folder cannot be made private: " + folder);
    return folder;
}

} // namespace Detail

double EnergyFilterPeakFwhm()
{
    return Detail::EnergyFilterModel::PeakFwhm();
}

// Answers one request with one JSON text. Refusals are ordinary replies with "ok" false; an
// exception from below is left to the serving thread, which turns it into the same kind of reply.
std::string AccessPoint::Handle(const std::string& request)
{
    namespace D = AccessPointDetail;
    {
        D::DepthLimit limit;
        rapidjson::Reader reader;
        rapidjson::MemoryStream stream(request.data(), request.size());
        // A syntax error in this first pass is ignored on purpose of order: the parse below meets
        // it again and reports it.
        reader.Parse<rapidjson::kParseIterativeFlag>(stream, limit);
        if (limit.tooDeep)
            return D::Error("The request is nested deeper than " + std::to_string(D::kMaxDepth) + " levels.");
    }
    rapidjson::Document document;
    // The object test must come before any member lookup, which rapidjson allows on objects only.
    if (document.Parse<rapidjson::kParseIterativeFlag>(request.c_str(), request.size()).HasParseError() || !document.IsObject())
        return D::Error("The request is no JSON object.");
    auto op = document.FindMember("op");
    if (op == document.MemberEnd() || !op->value.IsString())
        return D::Error("The request names no operation.");
    const std::string name = op->value.GetString();
    if (name == "state")
        return D::State();
    if (name == "acquire") {
        // The default holds when the member is absent; one that is present but not a number is
        // refused, not replaced by 256.
        double channels = 256;
        if (document.HasMember("channels") && !D::NumberMember(document, "channels", channels))
            return D::Error("The channel count is no number.");
        // Checked while still a double, so a value such as 1e12 is refused before the cast to int;
        // 8.5 fails the comparison with its floor.
        if (channels < 8 || channels > D::kMaxChannels || channels != std::floor(channels))
            return D::Error("The channel count must be a whole number from 8 to 4096.");
        return D::Acquire(static_cast<int>(channels));
    }
    if (name == "set_calibration") {
        double value = 0;
        if (!D::NumberMember(document, "value", value))
            return D::Error("The calibration value is missing or no number.");
        // Both limits are allowed values. The negated form also refuses when a comparison involves
        // NaN, which a plain "less or greater" test would let through.
        if (!(value >= D::Real("EnergyFilter.ZeroLossCalibrationMin") && value <= D::Real("EnergyFilter.ZeroLossCalibrationMax")))
            return D::Error("The zero-loss-peak calibration value is outside its range.");
        Set("EnergyFilter.ZeroLossCalibration", value);
        return D::Ok();
    }
    if (name == "set_multipole") {
        double index = -1, value = 0;
        if (!D::NumberMember(document, "index", index) || index != std::floor(index))
            return D::Error("The multipole index is missing or no whole number.");
        // The range is tested on the double, so the cast to int32 further down sees an existing
        // index and never a number too large for it.
        if (index < 0 || index >= GetInt("EnergyFilter.Multipole.Count"))
            return D::Error("There is no multipole " + D::WholeNumberText(index) + ".");
        if (!D::NumberMember(document, "value", value))
            return D::Error("The multipole value is missing or no number.");
        const auto i = static_cast<std::int32_t>(index);
        // The limits are this multipole's own, hence the index has to be settled first.
        if (!(value >= D::Real(D::Multipole(i, "Min")) && value <= D::Real(D::Multipole(i, "Max"))))
            return D::Error("The multipole value is outside its range.");
        Set(D::Multipole(i, "Value"), value);
        return D::Ok();
    }
    // The echoed name is cut to 64 characters, so a long request does not come back as a long
    // reply.
    return D::Error("Unknown operation: " + D::ReplyText(name, 64));
}

// Members are destroyed in reverse order, so the socket goes before its context; a context waits
// on destruction until its sockets are closed.
struct AccessPoint::Part {
    zmq::context_t context{1};
    // A reply socket alternates strictly between receiving and sending, so each received request
    // needs exactly one reply.
    zmq::socket_t socket{context, zmq::socket_type::rep};
    std::string address;
    std::string file;
    std::atomic<bool> stop{false};
    std::thread thread;
};

// Starting the thread is the last step: if an earlier one throws, the destructor does not run and
// there must be no thread left to join.
AccessPoint::AccessPoint() : d(std::make_unique<Part>())
{
    namespace D = AccessPointDetail;
    // The first access point of process 1234 gets "instrument-access-1234-0.ipc", the next one
    // "-1.ipc". A file left under that name by an ended process is removed before binding.
    d->file = Detail::StandInRuntimeFolder() + "/instrument-access-" + std::to_string(::getpid()) + "-" +
              std::to_string(D::openedCount.fetch_add(1)) + ".ipc";
    ::unlink(d->file.c_str());
    d->address = "ipc://" + d->file;
    // Closing drops unsent replies at once, so shutdown does not wait for a client that has gone.
    d->socket.set(zmq::sockopt::linger, 0);
    // Limits a request to 2^20 = 1048576 bytes; ZeroMQ disconnects a peer that sends more, and
    // Handle never sees the message. It has to be set before bind to take effect.
    d->socket.set(zmq::sockopt::maxmsgsize, std::int64_t{1} << 20);
    d->socket.bind(d->address);
    ::chmod(d->file.c_str(), 0600);
    // The thread gets the pointer to the Part, which stays valid because the destructor joins
    // before releasing it. From here until that join the socket belongs to this thread, since
    // ZeroMQ sockets must not be used from two threads at once.
    d->thread = std::thread([part = d.get()] {
        while (!part->stop.load()) {
            zmq::pollitem_t item{part->socket.handle(), 0, ZMQ_POLLIN, 0};
            // The 50 ms timeout bounds how long an idle thread takes to notice `stop`.
            if (zmq::poll(&item, 1, std::chrono::milliseconds(50)) == 0)
                continue;
            zmq::message_t request;
            if (!part->socket.recv(request, zmq::recv_flags::dontwait))
                continue;
            std::string reply;
            // An exception must still end in a reply: without one the socket could not receive
            // again, and an exception leaving the thread function would terminate the process.
            try {
                reply = Handle(request.to_string());
            } catch (const std::exception& e) {
                reply = AccessPointDetail::Error(e.what());
            }
            part->socket.send(zmq::buffer(reply), zmq::send_flags::none);
        }
    });
}

// The order matters: the thread is told to stop and joined first, and the socket it was using is
// closed after that.
AccessPoint::~AccessPoint()
{
    d->stop = true;
    if (d->thread.joinable())
        d->thread.join();
    d->socket.close();
    ::unlink(d->file.c_str());
}

const std::string& AccessPoint::Address() const
{
    return d->address;
}

// Processes started afterwards inherit the address. An earlier value is overwritten, so the access
// point published last is the one they find.
void AccessPoint::Publish() const
{
    ::setenv(AddressVariable, d->address.c_str(), 1);
}

} // namespace Qyr::InstrumentServer
