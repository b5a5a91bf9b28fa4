/*
 * Keeps the display settings as observable model traits and routes a source, an image or a
 * texture, to the presenter that draws it. An image runs through m_node, whose presenter becomes
 * the child; a texture skips the node and supplies its own display root. Settings enter through
 * SetDisplayLevelsSettings, first from the constructor and later from callers, and the handlers
 * hooked in ConnectHandlers mark the operation as modified. GetDisplayRoot answers with the
 * operation's own presenter, under which that child hangs.
 */
#include "Operations/DisplayLevelsOperation.h"

#include "ImageNode.h"

#include "Threading/BackgroundWorker.h"

#include <any>

namespace Qyr::Oskel::DataModel {

bool DisplayLevelsSettings::operator==(const DisplayLevelsSettings& other) const
{
    // Doubles are compared exactly. An empty manualLevels equals only another empty one, even when
    // the other side holds the same range as levels.
    return autoLevels == other.autoLevels && autoWhiteMode == other.autoWhiteMode && manualLevels == other.manualLevels &&
           levels == other.levels && gamma == other.gamma && inverted == other.inverted && reserved == other.reserved &&
           colorLut == other.colorLut && outlierFraction == other.outlierFraction &&
           suppressFlickering == other.suppressFlickering;
}

DisplayLevelsOperation::DisplayLevelsOperation(Experiment& experiment, Threading::BackgroundWorker& worker,
                                               const DisplayLevelsSettings& settings)
    : Operation(experiment),
      Threading::Model<Model::IDisplayLevels, Presenter::DisplayLevels>(std::make_shared<Presenter::DisplayLevels>()),
      m_worker(worker),
      m_imageInput(std::make_unique<SingleInput<DisplayLevelsOperation, IImageOutput>>(*this)),
      m_textureInput(std::make_unique<SingleInput<DisplayLevelsOperation, ITextureOutput>>(*this)),
      m_output(std::make_unique<TextureOutput>(*this)),
      m_node(std::make_unique<ProcessingNetwork::ImageNode>(worker, 1))
{
    m_nodeErrors = m_node->ConnectErrorSignal([this](const std::string& reason) { TriggerError(reason); });
    m_attachment = Threading::ModelSource<Model::IDisplayLevels>::Attach(worker, *this);
    // The settings go in before the handlers are connected, so the initial values do not mark the
    // operation as modified.
    Initialize(settings);
    ConnectHandlers();
}

DisplayLevelsOperation::~DisplayLevelsOperation()
{
    // Disconnect needs the inputs and the node alive, so it runs first. Being a virtual call in a
    // destructor, it picks this class's version, not one of a derived class.
    Disconnect();
    Threading::ModelSource<Model::IDisplayLevels>::Detach(m_attachment);
    m_handlers.clear();
    m_scopeConnection.Disconnect();
    m_nodeErrors.disconnect();
    m_node.reset();
    m_output.reset();
    m_textureInput.reset();
    m_imageInput.reset();
}

void DisplayLevelsOperation::ConnectHandlers()
{
    auto marker = [this](const char* reason) {
        // Only the pointer to the text is captured, so a reason must outlive the connection; the
        // string literals below do.
        return [this, reason](const std::any&) { SetModified(reason); };
    };
    m_handlers.emplace_back(manualLevels.Changed().connect(marker("Manual levels changed")));
    m_handlers.emplace_back(autoLevels.Changed().connect([this](const std::any& value) {
        SetModified("Auto Levels Changed");
        // Switching automatic levels off freezes the current range: with levels at 0.2 to 0.7,
        // manualLevels becomes 0.2 to 0.7 and manual mode starts from there.
        if (!std::any_cast<bool>(value))
            manualLevels.Set(levels.Get());
    }));
    m_handlers.emplace_back(autoWhiteMode.Changed().connect(marker("Auto levels Mode Changed")));
    m_handlers.emplace_back(gamma.Changed().connect(marker("Gamma Changed")));
    m_handlers.emplace_back(inverted.Changed().connect(marker("Inverted Changed")));
    m_handlers.emplace_back(colorLut.Changed().connect(marker("ColorLut Changed")));
}

void DisplayLevelsOperation::Connect(IImageOutput& source)
{
    // Throws before anything changes, so a refused second connection leaves child as it was.
    m_imageInput->ThrowIfConnected();
    m_imageInput->Connect(source, m_node->GetSink(1));
    child.Set(m_node->GetPresenter());
}

void DisplayLevelsOperation::Connect(ITextureOutput& source)
{
    m_textureInput->ThrowIfConnected();
    m_textureInput->Connect(source);
    child.Set(source.GetDisplayRoot());
}

void DisplayLevelsOperation::ConnectScope()
{
    IImageOutput& source = m_imageInput->GetSource();
    m_scopeConnection = static_cast<IPipelineOutput&>(source).Connect(m_node->GetSink(2));
}

std::shared_ptr<Presenter::IPlotPresenter> DisplayLevelsOperation::GetScopePresenter() const
{
    return m_node->GetScopePresenter();
}

fastsignals::connection DisplayLevelsOperation::ConnectToMetadataChanged(
    fastsignals::function<void(const ATL::CComPtr<::MetadataLib::IMetadata>&)> slot)
{
    return m_node->ConnectToMetadataChanged(std::move(slot));
}

DisplayLevelsSettings DisplayLevelsOperation::GetDisplayLevelsSettings() const
{
    DisplayLevelsSettings settings;
    settings.autoLevels = autoLevels.Get();
    settings.autoWhiteMode = autoWhiteMode.Get();
    // Both range fields get the range in force, so manualLevels is never empty on the way out,
    // even if it was empty in the settings applied.
    const Imaging::range<double> shown = settings.autoLevels ? levels.Get() : manualLevels.Get();
    settings.manualLevels = shown;
    settings.levels = shown;
    settings.gamma = gamma.Get();
    settings.inverted = inverted.Get();
    settings.reserved = false;
    settings.colorLut = colorLut.Get();
    settings.outlierFraction = outlierFraction.Get();
    settings.suppressFlickering = suppressFlickering.Get();
    return settings;
}

void DisplayLevelsOperation::SetDisplayLevelsSettings(const DisplayLevelsSettings& settings)
{
    levels.Set(settings.levels);
    autoLevels.Set(settings.autoLevels);
    // Must follow autoLevels, whose handler may just have copied levels into manualLevels. With
    // autoLevels switched to false, levels 0 to 1 and manualLevels 0.2 to 0.8, the handler writes
    // 0 to 1, this line puts 0.2 to 0.8 back, and levels then takes that range too.
    manualLevels.Set(settings.manualLevels ? *settings.manualLevels : settings.levels);
    if (!autoLevels.Get())
        levels.Set(manualLevels.Get());
    autoWhiteMode.Set(settings.autoWhiteMode);
    gamma.Set(settings.gamma);
    inverted.Set(settings.inverted);
    colorLut.Set(settings.colorLut);
    outlierFraction.Set(settings.outlierFraction);
    suppressFlickering.Set(settings.suppressFlickering);
}

ITextureOutput& DisplayLevelsOperation::Output() const
{
    return *m_output;
}

void DisplayLevelsOperation::Disconnect()
{
    if (m_imageInput->IsConnected()) {
        m_scopeConnection.Disconnect();
        m_imageInput->Disconnect();
    } else if (m_textureInput->IsConnected()) {
        child.Set(nullptr);
        m_textureInput->Disconnect();
    }
}

void DisplayLevelsOperation::UpdateProgress(const ProgressMap& progress)
{
    m_output->UpdateProgress(progress);
}

std::shared_ptr<Threading::BasePresenter> DisplayLevelsOperation::GetDisplayRoot(const IOutput&)
{
    return Presenter();
}

} // namespace Qyr::Oskel::DataModel
