#pragma once
// The column's stigmators: the collection by type, a stigmator over the server's object, its
// alignments (deflection factor), the condenser three-fold stigmator's alignments and the coma
// stigmator, which stands in with the beam DC deflector's tilt where the column has none of its own.

#include "Core/CallPattern.h"
#include "Kelvo/Interfaces.h"
#include "Kelvo/LatencyLib/ITimeManager.h"
#include "Kelvo/Stigmators.h"

#include <Keelson/MtaComPtr.h>

namespace Qyr::Tem::Kelvo::Base {

class StigmatorAlignments : public virtual IStigmatorAlignments {
public:
    // `latencyManager`: null takes the instrument's.
    explicit StigmatorAlignments(IUnknown* server, std::shared_ptr<LatencyLib::ITimeManager> latencyManager = nullptr);
    bool IsDeflectionFactorSupported() override;
    Types::Matrix2x2 GetDeflectionFactor() override;
    void SetDeflectionFactor(const Types::Matrix2x2& matrix) override;

protected:
    MtaComPtr<IUnknown> m_server;
    std::shared_ptr<LatencyLib::ITimeManager> m_latencyManager;
};

class CondenserStigmator3FoldAlignments final : public StigmatorAlignments, public ICondenserStigmator3FoldAlignments {
public:
    explicit CondenserStigmator3FoldAlignments(IUnknown* server, std::shared_ptr<LatencyLib::ITimeManager> latencyManager = nullptr)
        : StigmatorAlignments(server, std::move(latencyManager))
    {
    }
    Types::Matrix2x2 GetDeflection3FoldTo2FoldFactor() override;
    void SetDeflection3FoldTo2FoldFactor(const Types::Matrix2x2& matrix) override;
};

class Stigmator final : public IStigmator {
public:
    explicit Stigmator(IUnknown* server, std::shared_ptr<LatencyLib::ITimeManager> latencyManager = nullptr);
    Types::Vector2<double> GetInputValue() override;
    void SetInputValue(const Types::Vector2<double>& value) override;
    bool IsAlignmentsSupported() override;
    IStigmatorAlignments& GetAlignments() override;
    ICondenserStigmator3FoldAlignments& GetCondenserStigmator3FoldAlignments() override;

private:
    MtaComPtr<IUnknown> m_server;
    std::shared_ptr<LatencyLib::ITimeManager> m_latencyManager;
    OnceCache<StigmatorAlignments> m_alignments;
    OnceCache<CondenserStigmator3FoldAlignments> m_threeFold;
};

// The coma stigmator of a column without one: its input value is the beam DC deflector's tilt
// alignment, reached through the instrument on every call. Runs on the calling thread.
class ComaStigmator final : public IStigmator {
public:
    explicit ComaStigmator(IInstrument* instrument) : m_instrument(instrument) {}
    Types::Vector2<double> GetInputValue() override;
    void SetInputValue(const Types::Vector2<double>& value) override;
    bool IsAlignmentsSupported() override;
    IStigmatorAlignments& GetAlignments() override;
    ICondenserStigmator3FoldAlignments& GetCondenserStigmator3FoldAlignments() override;

private:
    IInstrument* m_instrument;
};

class StigmatorCollection final : public IStigmatorCollection {
public:
    // `latencyManager`: handed to the stigmators (null: the instrument's).
    StigmatorCollection(IUnknown* server, IInstrument* instrument, std::shared_ptr<LatencyLib::ITimeManager> latencyManager = nullptr);
    // A new facade on every call.
    std::shared_ptr<IStigmator> Get(StigmatorType stigmatorType) override;
    std::shared_ptr<IStigmator> RetrieveStigmator(int code);

private:
    MtaComPtr<IUnknown> m_server;
    IInstrument* m_instrument;
    std::shared_ptr<LatencyLib::ITimeManager> m_latencyManager;
};

} // namespace Qyr::Tem::Kelvo::Base
