#pragma once
// The typed outputs: each is an Output of the graph and, where its data flows through the
// processing pipeline, a PipelineOutput, with the accessors of its kind of data. The spectral data
// objects behind the spectral outputs belong to the spectral data model; only pointers and
// references to them are kept here.

#include "ExperimentExport.h"

#include "Operations/Output.h"
#include "Operations/PipelineOutput.h"

#include <fastsignals/signal.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace Qyr::Oskel::Threading {
class BasePresenter;
}

namespace Qyr::Oskel::DataModel {

class Experiment;
class Image;
class Spectrum;
class SpectrumProfile;
class SpectrumStream;
class SpectrumCube;
class EelsSpectrumImage;
class QuantifiedSpectrum;

// ---- Interfaces ---------------------------------------------------------------------------------

class EXPERIMENT_EXPORT IImageOutput : public virtual IOutput, public virtual IPipelineOutput
{
public:
    ~IImageOutput() override;

protected:
    IImageOutput();
};

class EXPERIMENT_EXPORT IImageSeriesOutput : public virtual IOutput, public virtual IPipelineOutput
{
public:
    using SeriesSlot = fastsignals::function<void(const std::int32_t&, const bool&)>;
    virtual Image* GetImage() = 0;
    virtual void FireSeriesChanged(std::int32_t frame, bool complete) = 0;
    virtual fastsignals::advanced_connection ConnectSeriesChanged(SeriesSlot slot) = 0;

protected:
    IImageSeriesOutput();
    ~IImageSeriesOutput() override;
};

class EXPERIMENT_EXPORT IProfileOutput : public virtual IOutput, public virtual IPipelineOutput
{
public:
    ~IProfileOutput() override;

protected:
    IProfileOutput();
};

class EXPERIMENT_EXPORT ISpectrumOutput : public virtual IOutput, public virtual IPipelineOutput
{
public:
    ~ISpectrumOutput() override;
    // std::runtime_error "No spectrum has been set to output" when there is none.
    virtual Spectrum* GetSpectrum() const = 0;

protected:
    ISpectrumOutput();
};

class EXPERIMENT_EXPORT ISpectrumProfileOutput : public virtual IOutput, public virtual IPipelineOutput
{
public:
    using ProfileSlot = fastsignals::function<void(SpectrumProfile&)>;
    ~ISpectrumProfileOutput() override;
    virtual void SetSpectrumProfile(SpectrumProfile& profile) = 0;
    virtual SpectrumProfile& GetSpectrumProfile() const = 0;
    virtual fastsignals::connection ConnectSpectrumProfileChanged(ProfileSlot slot) = 0;

protected:
    ISpectrumProfileOutput();
};

class EXPERIMENT_EXPORT ISpectrumStreamOutput : public virtual IOutput, public virtual IPipelineOutput
{
public:
    ~ISpectrumStreamOutput() override;
    virtual SpectrumStream* GetSpectrumStream() = 0;

protected:
    ISpectrumStreamOutput();
};

class EXPERIMENT_EXPORT ISpectrumImageOutput : public virtual IOutput, public virtual IPipelineOutput
{
public:
    using CubeSlot = fastsignals::function<void(SpectrumCube*)>;
    // Stores the cube (null allowed), then emits the cube signal with it.
    virtual void SetSpectrumCube(SpectrumCube* cube) = 0;
    virtual SpectrumCube* GetSpectrumCube() = 0;
    fastsignals::connection ConnectSpectrumCubeChanged(CubeSlot slot);

protected:
    ISpectrumImageOutput();
    ~ISpectrumImageOutput() override;
    void EmitSpectrumCubeChanged(SpectrumCube* cube);

private:
    fastsignals::signal<void(SpectrumCube*)> m_cubeChanged;
};

class EXPERIMENT_EXPORT ITextureOutput : public virtual IOutput
{
public:
    // The owning operation's display root for this output.
    virtual std::shared_ptr<Threading::BasePresenter> GetDisplayRoot() = 0;

protected:
    ITextureOutput();
    ~ITextureOutput() override;
};

class EXPERIMENT_EXPORT IEelsSpectrumImageOutput : public virtual IOutput
{
public:
    // std::runtime_error "EelsSpectrumImage is not set" when there is none.
    virtual EelsSpectrumImage& GetEelsSpectrumImage() = 0;
    virtual void SetEelsSpectrumImage(EelsSpectrumImage* image) = 0;

protected:
    IEelsSpectrumImageOutput();
    ~IEelsSpectrumImageOutput() override;
};

class EXPERIMENT_EXPORT IQuantifiedSpectrumOutput : public virtual IOutput
{
public:
    using SpectrumSlot = fastsignals::function<void(QuantifiedSpectrum&)>;
    virtual std::vector<QuantifiedSpectrum*> GetSpectra(int index) = 0;
    virtual fastsignals::connection ConnectSpectrumAdded(SpectrumSlot slot) = 0;
    virtual fastsignals::connection ConnectSpectrumRemoved(SpectrumSlot slot) = 0;
    virtual fastsignals::connection ConnectSpectrumChanged(SpectrumSlot slot) = 0;

protected:
    IQuantifiedSpectrumOutput();
    ~IQuantifiedSpectrumOutput() override;
};

// An interface nothing implements yet: five operations of a complex image's parts.
class EXPERIMENT_EXPORT IComplexImageOutput : public virtual IOutput
{
public:
    ~IComplexImageOutput() override;
    virtual std::shared_ptr<Pipeline::ISource> GetRealSource() = 0;
    virtual std::shared_ptr<Pipeline::ISource> GetImaginarySource() = 0;
    virtual std::shared_ptr<Pipeline::ISource> GetAmplitudeSource() = 0;
    virtual std::shared_ptr<Pipeline::ISource> GetPhaseSource() = 0;
    virtual bool IsComplex() const = 0;

protected:
    IComplexImageOutput();
};

// ---- Classes ------------------------------------------------------------------------------------

// A pipeline source and nothing else. Destruction unlinks every sink linked through it before the
// destroyed signal fires.
class EXPERIMENT_EXPORT ImageOutput : public IImageOutput, public Output, public PipelineOutput
{
public:
    explicit ImageOutput(Operation& owner);
    ImageOutput(Operation& owner, SourcePointer source);
    ~ImageOutput() override;
};

class EXPERIMENT_EXPORT ImageSeriesOutput : public IImageSeriesOutput, public Output, public PipelineOutput
{
public:
    ImageSeriesOutput(Operation& owner, Image* image);
    ImageSeriesOutput(Operation& owner, Image* image, SourcePointer source);
    ~ImageSeriesOutput() override;
    Image* GetImage() override;
    void FireSeriesChanged(std::int32_t frame, bool complete) override;
    fastsignals::advanced_connection ConnectSeriesChanged(SeriesSlot slot) override;

private:
    Image* m_image;
    std::unique_ptr<fastsignals::signal<void(const std::int32_t&, const bool&)>> m_seriesChanged;
};

class EXPERIMENT_EXPORT ProfileOutput : public IProfileOutput, public Output, public PipelineOutput
{
public:
    explicit ProfileOutput(Operation& owner);
    ~ProfileOutput() override;
};

// One spectrum, given (and never deleted) or made and owned by the output. The pipeline operations
// are public here. Destruction unlinks every sink linked through it, then deletes the spectrum it
// owns, before the destroyed signal fires.
class EXPERIMENT_EXPORT SpectrumOutput : public ISpectrumOutput, public Output, public PipelineOutput
{
public:
    // Without source; the spectrum stays the caller's.
    SpectrumOutput(Experiment& experiment, Operation& owner, Spectrum* spectrum);
    // Makes and owns a new empty spectrum.
    SpectrumOutput(Experiment& experiment, Operation& owner, SourcePointer source);
    // Makes and owns a new spectrum of `bins` channels.
    SpectrumOutput(Experiment& experiment, Operation& owner, SourcePointer source, int bins);
    // The spectrum stays the caller's.
    SpectrumOutput(Experiment& experiment, Operation& owner, SourcePointer source, Spectrum* spectrum);
    ~SpectrumOutput() override;
    Spectrum* GetSpectrum() const override;

    PipelineOutputConnection Connect(SinkPointer sink) override;
    fastsignals::connection ReconnectHandler(ReconnectSlot slot) override;
    void SetSource(SourcePointer source) override;
    void ResetSource() override;

private:
    SourcePointer GetSource() override;

    std::unique_ptr<Spectrum> m_owned;
    Spectrum* m_spectrum;
};

// The pipeline operations are public here.
class EXPERIMENT_EXPORT SpectrumProfileOutput : public ISpectrumProfileOutput, public Output, public PipelineOutput
{
public:
    SpectrumProfileOutput(Operation& owner, SpectrumProfile& profile);
    ~SpectrumProfileOutput() override;
    void SetSpectrumProfile(SpectrumProfile& profile) override;
    SpectrumProfile& GetSpectrumProfile() const override;
    fastsignals::connection ConnectSpectrumProfileChanged(ProfileSlot slot) override;

    PipelineOutputConnection Connect(SinkPointer sink) override;
    fastsignals::connection ReconnectHandler(ReconnectSlot slot) override;
    void SetSource(SourcePointer source) override;
    void ResetSource() override;

private:
    SourcePointer GetSource() override;

    SpectrumProfile* m_profile;
    fastsignals::signal<void(SpectrumProfile&)> m_profileChanged;
};

class EXPERIMENT_EXPORT SpectrumStreamOutput : public ISpectrumStreamOutput, public Output, public PipelineOutput
{
public:
    SpectrumStreamOutput(Operation& owner, SpectrumStream* stream);
    SpectrumStreamOutput(Operation& owner, SourcePointer source, SpectrumStream* stream);
    ~SpectrumStreamOutput() override;
    SpectrumStream* GetSpectrumStream() override;

private:
    SpectrumStream* m_stream;
};

class EXPERIMENT_EXPORT SpectrumImageOutput : public ISpectrumImageOutput, public Output, public PipelineOutput
{
public:
    explicit SpectrumImageOutput(Operation& owner);
    ~SpectrumImageOutput() override;
    void SetSpectrumCube(SpectrumCube* cube) override;
    SpectrumCube* GetSpectrumCube() override;

private:
    SpectrumCube* m_cube = nullptr;
};

class EXPERIMENT_EXPORT TextureOutput : public ITextureOutput, public Output
{
public:
    explicit TextureOutput(Operation& owner);
    ~TextureOutput() override;
    std::shared_ptr<Threading::BasePresenter> GetDisplayRoot() override;
};

class EXPERIMENT_EXPORT EelsSpectrumImageOutput : public IEelsSpectrumImageOutput, public Output
{
public:
    EelsSpectrumImageOutput(Operation& owner, EelsSpectrumImage* image);
    ~EelsSpectrumImageOutput() override;
    EelsSpectrumImage& GetEelsSpectrumImage() override;
    void SetEelsSpectrumImage(EelsSpectrumImage* image) override;

private:
    EelsSpectrumImage* m_image;
};

// The spectra come from the owning quantification operation; until those operations exist every
// owner yields none.
class EXPERIMENT_EXPORT QuantifiedSpectrumOutput : public IQuantifiedSpectrumOutput, public Output
{
public:
    explicit QuantifiedSpectrumOutput(Operation& owner);
    ~QuantifiedSpectrumOutput() override;
    std::vector<QuantifiedSpectrum*> GetSpectra(int index) override;
    fastsignals::connection ConnectSpectrumAdded(SpectrumSlot slot) override;
    fastsignals::connection ConnectSpectrumRemoved(SpectrumSlot slot) override;
    fastsignals::connection ConnectSpectrumChanged(SpectrumSlot slot) override;
    // Emitted by the owning operation.
    void EmitSpectrumAdded(QuantifiedSpectrum& spectrum);
    void EmitSpectrumRemoved(QuantifiedSpectrum& spectrum);
    void EmitSpectrumChanged(QuantifiedSpectrum& spectrum);

private:
    fastsignals::signal<void(QuantifiedSpectrum&)> m_added;
    fastsignals::signal<void(QuantifiedSpectrum&)> m_removed;
    fastsignals::signal<void(QuantifiedSpectrum&)> m_changed;
};

// ---- Containers ---------------------------------------------------------------------------------

class EXPERIMENT_EXPORT IQuantifiedSpectraOutput
{
public:
    using Slot = fastsignals::function<void(int, QuantifiedSpectrumOutput&)>;
    virtual ~IQuantifiedSpectraOutput();
    virtual QuantifiedSpectrumOutput& AddOutput(Operation& operation, int id) = 0;
    virtual void RemoveOutput(QuantifiedSpectrumOutput& output) = 0;
    virtual std::vector<QuantifiedSpectrumOutput*> GetOutputs() const = 0;
    virtual fastsignals::connection ConnectOutputAdded(Slot slot) = 0;
    virtual fastsignals::connection ConnectOutputRemoved(Slot slot) = 0;
};

class EXPERIMENT_EXPORT QuantifiedSpectraOutput : public IQuantifiedSpectraOutput
{
public:
    QuantifiedSpectraOutput();
    // Removes every output as RemoveOutput does (the removed signal fires for each).
    ~QuantifiedSpectraOutput() override;
    // A new output with `id` as its output id; emits the added signal.
    QuantifiedSpectrumOutput& AddOutput(Operation& operation, int id) override;
    // Emits the removed signal with the output's id while it still exists, then deletes it. An
    // output this container does not hold changes nothing.
    void RemoveOutput(QuantifiedSpectrumOutput& output) override;
    std::vector<QuantifiedSpectrumOutput*> GetOutputs() const override;
    fastsignals::connection ConnectOutputAdded(Slot slot) override;
    fastsignals::connection ConnectOutputRemoved(Slot slot) override;

private:
    std::vector<std::unique_ptr<QuantifiedSpectrumOutput>> m_outputs;
    fastsignals::signal<void(int, QuantifiedSpectrumOutput&)> m_added;
    fastsignals::signal<void(int, QuantifiedSpectrumOutput&)> m_removed;
};

class EXPERIMENT_EXPORT ISpectraOutput
{
public:
    using Slot = fastsignals::function<void(int, SpectrumOutput&)>;
    virtual ~ISpectraOutput();
    virtual SpectrumOutput& AddOutput(int id, int bins, SourcePointer source) = 0;
    virtual void RemoveOutput(int id, SpectrumOutput& output) = 0;
    virtual fastsignals::connection ConnectOutputAdded(Slot slot) = 0;
    virtual fastsignals::connection ConnectOutputRemoved(Slot slot) = 0;
};

// Spectrum outputs of one operation, each owning a spectrum of its own.
class EXPERIMENT_EXPORT SpectraOutput : public ISpectraOutput
{
public:
    SpectraOutput(Experiment& experiment, Operation& operation);
    // Deletes the outputs without emitting.
    ~SpectraOutput() override;
    // A new output over `source` owning a new spectrum of `bins` channels; emits the added signal.
    SpectrumOutput& AddOutput(int id, int bins, SourcePointer source) override;
    // Emits the removed signal with `id` while the output still exists, then deletes it. An output
    // this container does not hold changes nothing.
    void RemoveOutput(int id, SpectrumOutput& output) override;
    fastsignals::connection ConnectOutputAdded(Slot slot) override;
    fastsignals::connection ConnectOutputRemoved(Slot slot) override;

private:
    Experiment& m_experiment;
    Operation& m_operation;
    std::vector<std::unique_ptr<SpectrumOutput>> m_outputs;
    fastsignals::signal<void(int, SpectrumOutput&)> m_added;
    fastsignals::signal<void(int, SpectrumOutput&)> m_removed;
};

} // namespace Qyr::Oskel::DataModel
