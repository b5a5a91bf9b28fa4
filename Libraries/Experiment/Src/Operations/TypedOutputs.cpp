/*
 * Implements the outputs through which operations offer images, spectra and other data to their
 * readers. An output keeps a pointer to its data, or asks its owning operation for it, and leaves
 * source and sink handling to PipelineOutput where it has that base. The data is borrowed, except
 * for a spectrum that SpectrumOutput makes itself. Setters that announce a change store the new
 * value before they emit, so a slot that reads the output back sees the new state. The two
 * containers own their outputs, announce an addition once the output is stored, and announce a
 * removal while the output is still alive.
 */
#include "Operations/TypedOutputs.h"

#include "Operations/EELSSpectrumQuantificationOperation.h"
#include "Operations/SpectrumQuantificationOperation.h"
#include "Spectra/Spectrum.h"

#include <algorithm>
#include <stdexcept>

namespace Qyr::Oskel::DataModel {

namespace TypedOutputsDetail {

// Takes `output` out of the container's vector, or gives null when the vector does not hold it.
template <class T>
std::unique_ptr<T> TakeHeld(std::vector<std::unique_ptr<T>>& outputs, T& output)
{
    // Compares addresses, so two outputs with the same id are not confused.
    const auto it = std::find_if(outputs.begin(), outputs.end(),
                                 [&](const std::unique_ptr<T>& held) { return held.get() == &output; });
    if (it == outputs.end())
        return nullptr;
    // Moved out before the erase, which then destroys only an empty pointer. The remaining outputs
    // keep their order, and the caller decides when the object dies.
    std::unique_ptr<T> taken = std::move(*it);
    outputs.erase(it);
    return taken;
}

} // namespace TypedOutputsDetail

// The output interfaces have protected constructors, so they can only serve as bases. Their
// constructors and destructors are defined once, here in the library.
IImageOutput::IImageOutput() = default;
IImageOutput::~IImageOutput() = default;
IImageSeriesOutput::IImageSeriesOutput() = default;
IImageSeriesOutput::~IImageSeriesOutput() = default;
IProfileOutput::IProfileOutput() = default;
IProfileOutput::~IProfileOutput() = default;
ISpectrumOutput::ISpectrumOutput() = default;
ISpectrumOutput::~ISpectrumOutput() = default;
ISpectrumProfileOutput::ISpectrumProfileOutput() = default;
ISpectrumProfileOutput::~ISpectrumProfileOutput() = default;
ISpectrumStreamOutput::ISpectrumStreamOutput() = default;
ISpectrumStreamOutput::~ISpectrumStreamOutput() = default;
ISpectrumImageOutput::ISpectrumImageOutput() = default;
ISpectrumImageOutput::~ISpectrumImageOutput() = default;
ITextureOutput::ITextureOutput() = default;
ITextureOutput::~ITextureOutput() = default;
IEelsSpectrumImageOutput::IEelsSpectrumImageOutput() = default;
IEelsSpectrumImageOutput::~IEelsSpectrumImageOutput() = default;
IQuantifiedSpectrumOutput::IQuantifiedSpectrumOutput() = default;
IQuantifiedSpectrumOutput::~IQuantifiedSpectrumOutput() = default;
IComplexImageOutput::IComplexImageOutput() = default;
IComplexImageOutput::~IComplexImageOutput() = default;
// The two container interfaces do not derive from IOutput and define only a virtual destructor,
// which makes deletion through the interface work.
IQuantifiedSpectraOutput::~IQuantifiedSpectraOutput() = default;
ISpectraOutput::~ISpectraOutput() = default;

// The signal is a private member of the interface, so derived classes raise it through
// EmitSpectrumCubeChanged.
fastsignals::connection ISpectrumImageOutput::ConnectSpectrumCubeChanged(CubeSlot slot)
{
    return m_cubeChanged.connect(std::move(slot));
}

// Slots run inside this call, on the calling thread, and must be ready for a null cube.
void ISpectrumImageOutput::EmitSpectrumCubeChanged(SpectrumCube* cube)
{
    m_cubeChanged(cube);
}

// ---- ImageOutput --------------------------------------------------------------------------------

ImageOutput::ImageOutput(Operation& owner) : Output(owner) {}
// Starts with a source in place; the other constructor leaves the output without one until
// SetSource.
ImageOutput::ImageOutput(Operation& owner, SourcePointer source) : Output(owner), PipelineOutput(std::move(source)) {}

ImageOutput::~ImageOutput()
{
    // Done here rather than left to the base destructors, so the links are cut before the
    // destruction of the bases begins.
    ResetSource();
}

// ---- ImageSeriesOutput --------------------------------------------------------------------------

ImageSeriesOutput::ImageSeriesOutput(Operation& owner, Image* image)
    : Output(owner), m_image(image), m_seriesChanged(std::make_unique<fastsignals::signal<void(const std::int32_t&, const bool&)>>())
{
}

// Both constructors allocate the signal, so m_seriesChanged can be used without a null check.
ImageSeriesOutput::ImageSeriesOutput(Operation& owner, Image* image, SourcePointer source)
    : Output(owner),
      PipelineOutput(std::move(source)),
      m_image(image),
      m_seriesChanged(std::make_unique<fastsignals::signal<void(const std::int32_t&, const bool&)>>())
{
}

ImageSeriesOutput::~ImageSeriesOutput() = default;

// Returns the pointer given at construction, which this class neither checks nor deletes.
Image* ImageSeriesOutput::GetImage()
{
    return m_image;
}

// Slots receive references to these two parameters, which end with the call; a slot that needs the
// values later has to copy them.
void ImageSeriesOutput::FireSeriesChanged(std::int32_t frame, bool complete)
{
    (*m_seriesChanged)(frame, complete);
}

// An advanced connection can also be blocked for a while, which the plain connections returned
// elsewhere in these outputs cannot.
fastsignals::advanced_connection ImageSeriesOutput::ConnectSeriesChanged(SeriesSlot slot)
{
    return m_seriesChanged->connect_advanced(std::move(slot));
}

// ---- ProfileOutput ------------------------------------------------------------------------------

ProfileOutput::ProfileOutput(Operation& owner) : Output(owner) {}
ProfileOutput::~ProfileOutput() = default;

// ---- SpectrumOutput -----------------------------------------------------------------------------

SpectrumOutput::SpectrumOutput(Experiment&, Operation& owner, Spectrum* spectrum)
    : Output(owner), m_spectrum(spectrum)
{
}

// m_spectrum is set from m_owned, which works because m_owned is declared first and so initialised
// first. Swapping the two declarations would read m_owned before it exists.
SpectrumOutput::SpectrumOutput(Experiment& experiment, Operation& owner, SourcePointer source)
    : Output(owner), PipelineOutput(std::move(source)), m_owned(std::make_unique<Spectrum>(experiment)),
      m_spectrum(m_owned.get())
{
}

// Same ownership as above; only the spectrum's constructor differs, being given the number of
// bins.
SpectrumOutput::SpectrumOutput(Experiment& experiment, Operation& owner, SourcePointer source, int bins)
    : Output(owner), PipelineOutput(std::move(source)), m_owned(std::make_unique<Spectrum>(experiment, bins)),
      m_spectrum(m_owned.get())
{
}

// m_owned stays empty, so the destructor leaves the caller's spectrum alone. That spectrum has to
// outlive its use through this output.
SpectrumOutput::SpectrumOutput(Experiment&, Operation& owner, SourcePointer source, Spectrum* spectrum)
    : Output(owner), PipelineOutput(std::move(source)), m_spectrum(spectrum)
{
}

SpectrumOutput::~SpectrumOutput()
{
    // The sinks are unlinked before the spectrum goes, so no link made through this output remains
    // when its spectrum is deleted. For a borrowed spectrum the reset below does nothing.
    ResetSource();
    m_owned.reset();
}

Spectrum* SpectrumOutput::GetSpectrum() const
{
    // Null is possible only through the constructors that take a pointer; the other two always
    // make a spectrum.
    if (!m_spectrum)
        throw std::runtime_error("No spectrum has been set to output");
    return m_spectrum;
}

// This and the next four methods only forward. The PipelineOutput:: prefix is essential: without
// it each would call itself without end.
PipelineOutputConnection SpectrumOutput::Connect(SinkPointer sink)
{
    return PipelineOutput::Connect(std::move(sink));
}

fastsignals::connection SpectrumOutput::ReconnectHandler(ReconnectSlot slot)
{
    return PipelineOutput::ReconnectHandler(std::move(slot));
}

void SpectrumOutput::SetSource(SourcePointer source)
{
    PipelineOutput::SetSource(std::move(source));
}

void SpectrumOutput::ResetSource()
{
    PipelineOutput::ResetSource();
}

// Private here, unlike the four methods before it.
SourcePointer SpectrumOutput::GetSource()
{
    return PipelineOutput::GetSource();
}

// ---- SpectrumProfileOutput ----------------------------------------------------------------------

SpectrumProfileOutput::SpectrumProfileOutput(Operation& owner, SpectrumProfile& profile)
    : Output(owner), m_profile(&profile)
{
}

SpectrumProfileOutput::~SpectrumProfileOutput() = default;

void SpectrumProfileOutput::SetSpectrumProfile(SpectrumProfile& profile)
{
    // Stored before the signal, so a slot that calls GetSpectrumProfile gets the new profile.
    // Setting the same profile again still emits.
    m_profile = &profile;
    m_profileChanged(profile);
}

SpectrumProfile& SpectrumProfileOutput::GetSpectrumProfile() const
{
    // Cannot be null, because the constructor and the setter both take references. The profile is
    // borrowed and must live as long as it is set here.
    return *m_profile;
}

fastsignals::connection SpectrumProfileOutput::ConnectSpectrumProfileChanged(ProfileSlot slot)
{
    return m_profileChanged.connect(std::move(slot));
}

// Forwards with an explicit PipelineOutput:: prefix, as in SpectrumOutput, and so do the four
// methods after it.
PipelineOutputConnection SpectrumProfileOutput::Connect(SinkPointer sink)
{
    return PipelineOutput::Connect(std::move(sink));
}

fastsignals::connection SpectrumProfileOutput::ReconnectHandler(ReconnectSlot slot)
{
    return PipelineOutput::ReconnectHandler(std::move(slot));
}

void SpectrumProfileOutput::SetSource(SourcePointer source)
{
    PipelineOutput::SetSource(std::move(source));
}

void SpectrumProfileOutput::ResetSource()
{
    PipelineOutput::ResetSource();
}

SourcePointer SpectrumProfileOutput::GetSource()
{
    return PipelineOutput::GetSource();
}

// ---- SpectrumStreamOutput -----------------------------------------------------------------------

SpectrumStreamOutput::SpectrumStreamOutput(Operation& owner, SpectrumStream* stream) : Output(owner), m_stream(stream) {}

// The stream is borrowed whether or not a source is given.
SpectrumStreamOutput::SpectrumStreamOutput(Operation& owner, SourcePointer source, SpectrumStream* stream)
    : Output(owner), PipelineOutput(std::move(source)), m_stream(stream)
{
}

SpectrumStreamOutput::~SpectrumStreamOutput() = default;

// May return null if null was passed in; unlike SpectrumOutput::GetSpectrum it does not throw.
SpectrumStream* SpectrumStreamOutput::GetSpectrumStream()
{
    return m_stream;
}

// ---- SpectrumImageOutput ------------------------------------------------------------------------

SpectrumImageOutput::SpectrumImageOutput(Operation& owner) : Output(owner) {}
SpectrumImageOutput::~SpectrumImageOutput() = default;

void SpectrumImageOutput::SetSpectrumCube(SpectrumCube* cube)
{
    // Stored first, so GetSpectrumCube already returns the new cube inside a slot. There is no
    // test for an unchanged cube, so each call emits.
    m_cube = cube;
    EmitSpectrumCubeChanged(cube);
}

// Null until the first SetSpectrumCube and again after a null is set.
SpectrumCube* SpectrumImageOutput::GetSpectrumCube()
{
    return m_cube;
}

// ---- TextureOutput ------------------------------------------------------------------------------

TextureOutput::TextureOutput(Operation& owner) : Output(owner) {}
TextureOutput::~TextureOutput() = default;

std::shared_ptr<Threading::BasePresenter> TextureOutput::GetDisplayRoot()
{
    // The output holds no display root. It passes itself along so that an operation with several
    // texture outputs can tell which one is asking.
    return GetOperation().GetDisplayRoot(*this);
}

// ---- EelsSpectrumImageOutput --------------------------------------------------------------------

EelsSpectrumImageOutput::EelsSpectrumImageOutput(Operation& owner, EelsSpectrumImage* image)
    : Output(owner), m_image(image)
{
}

EelsSpectrumImageOutput::~EelsSpectrumImageOutput() = default;

EelsSpectrumImage& EelsSpectrumImageOutput::GetEelsSpectrumImage()
{
    // The constructor and the setter accept null, so the check is made on reading.
    if (!m_image)
        throw std::runtime_error("EelsSpectrumImage is not set");
    return *m_image;
}

// Emits nothing, so readers learn of a new image only by asking again. Passing null makes the
// getter throw from then on.
void EelsSpectrumImageOutput::SetEelsSpectrumImage(EelsSpectrumImage* image)
{
    m_image = image;
}

// ---- QuantifiedSpectrumOutput -------------------------------------------------------------------

QuantifiedSpectrumOutput::QuantifiedSpectrumOutput(Operation& owner) : Output(owner) {}
QuantifiedSpectrumOutput::~QuantifiedSpectrumOutput() = default;

// Looks at the owner's actual type on each call and passes the index on unchanged. A new kind of
// quantification operation needs its own branch here, or its output will report no spectra.
std::vector<QuantifiedSpectrum*> QuantifiedSpectrumOutput::GetSpectra(int index)
{
    // The quantification operations own the spectra; other owners hold none.
    if (auto* operation = dynamic_cast<SpectrumQuantificationOperation*>(&GetOperation()))
        return operation->GetSpectra(index);
    if (auto* eels = dynamic_cast<EELSSpectrumQuantificationOperation*>(&GetOperation()))
        return eels->GetSpectra(index);
    // An owner of another type gives an empty list, not an error.
    return {};
}

// Additions, removals and changes have separate signals, so a reader interested in all three has
// to connect three times.
fastsignals::connection QuantifiedSpectrumOutput::ConnectSpectrumAdded(SpectrumSlot slot)
{
    return m_added.connect(std::move(slot));
}

fastsignals::connection QuantifiedSpectrumOutput::ConnectSpectrumRemoved(SpectrumSlot slot)
{
    return m_removed.connect(std::move(slot));
}

fastsignals::connection QuantifiedSpectrumOutput::ConnectSpectrumChanged(SpectrumSlot slot)
{
    return m_changed.connect(std::move(slot));
}

// Only announces. The output keeps no list, so the owning operation must update its own spectra
// for GetSpectra to agree with what was announced.
void QuantifiedSpectrumOutput::EmitSpectrumAdded(QuantifiedSpectrum& spectrum)
{
    m_added(spectrum);
}

void QuantifiedSpectrumOutput::EmitSpectrumRemoved(QuantifiedSpectrum& spectrum)
{
    m_removed(spectrum);
}

void QuantifiedSpectrumOutput::EmitSpectrumChanged(QuantifiedSpectrum& spectrum)
{
    m_changed(spectrum);
}

// ---- QuantifiedSpectraOutput --------------------------------------------------------------------

QuantifiedSpectraOutput::QuantifiedSpectraOutput() = default;

QuantifiedSpectraOutput::~QuantifiedSpectraOutput()
{
    // GetOutputs returns a separate vector, so RemoveOutput can erase from m_outputs while this
    // loop runs. The signals are members and still usable in the destructor body.
    for (QuantifiedSpectrumOutput* output : GetOutputs())
        RemoveOutput(*output);
}

QuantifiedSpectrumOutput& QuantifiedSpectraOutput::AddOutput(Operation& operation, int id)
{
    auto output = std::make_unique<QuantifiedSpectrumOutput>(operation);
    // Set before the added signal, so slots can read it from the output. Ids are not checked for
    // duplicates.
    output->AssignOutputId(id);
    // Taken before the move, which leaves the local pointer empty. The object itself does not
    // move, so the reference stays valid even when the vector grows later.
    QuantifiedSpectrumOutput& added = *output;
    m_outputs.push_back(std::move(output));
    // The output is already in the container, so a slot that calls GetOutputs finds it there.
    m_added(id, added);
    return added;
}

void QuantifiedSpectraOutput::RemoveOutput(QuantifiedSpectrumOutput& output)
{
    // Taken out first: during the removed signal GetOutputs no longer lists the output, yet the
    // object lives until this function returns. Slots must drop any pointer to it by then.
    std::unique_ptr<QuantifiedSpectrumOutput> removed = TypedOutputsDetail::TakeHeld(m_outputs, output);
    if (!removed)
        return;   // not ours: nothing to delete
    m_removed(removed->GetOutputId(), *removed);
}

std::vector<QuantifiedSpectrumOutput*> QuantifiedSpectraOutput::GetOutputs() const
{
    // A snapshot in the order of adding. The pointers do not own, and one becomes invalid once its
    // output is removed.
    std::vector<QuantifiedSpectrumOutput*> outputs;
    outputs.reserve(m_outputs.size());
    for (const auto& output : m_outputs)
        outputs.push_back(output.get());
    return outputs;
}

fastsignals::connection QuantifiedSpectraOutput::ConnectOutputAdded(Slot slot)
{
    return m_added.connect(std::move(slot));
}

fastsignals::connection QuantifiedSpectraOutput::ConnectOutputRemoved(Slot slot)
{
    return m_removed.connect(std::move(slot));
}

// ---- SpectraOutput ------------------------------------------------------------------------------

SpectraOutput::SpectraOutput(Experiment& experiment, Operation& operation)
    : m_experiment(experiment), m_operation(operation)
{
}

SpectraOutput::~SpectraOutput() = default;

SpectrumOutput& SpectraOutput::AddOutput(int id, int bins, SourcePointer source)
{
    // The id is not stored in the output, only passed to the signal, so RemoveOutput needs it from
    // the caller again.
    auto output = std::make_unique<SpectrumOutput>(m_experiment, m_operation, std::move(source), bins);
    SpectrumOutput& added = *output;
    // The reference was taken before this move and stays valid, since only the owning pointer
    // changes place.
    m_outputs.push_back(std::move(output));
    m_added(id, added);
    return added;
}

void SpectraOutput::RemoveOutput(int id, SpectrumOutput& output)
{
    // As in QuantifiedSpectraOutput, the output has left the container when the signal fires and
    // is deleted on return, together with the spectrum it owns.
    std::unique_ptr<SpectrumOutput> removed = TypedOutputsDetail::TakeHeld(m_outputs, output);
    if (!removed)
        return;   // not ours: nothing to delete
    // Slots get the id exactly as the caller gave it; it is not compared with the one used in
    // AddOutput.
    m_removed(id, *removed);
}

fastsignals::connection SpectraOutput::ConnectOutputAdded(Slot slot)
{
    return m_added.connect(std::move(slot));
}

fastsignals::connection SpectraOutput::ConnectOutputRemoved(Slot slot)
{
    return m_removed.connect(std::move(slot));
}

} // namespace Qyr::Oskel::DataModel
