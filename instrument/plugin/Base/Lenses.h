#pragma once
// The column's lenses: the generic lens and its raw-output alignments, the lens base that the
// C2, C3 and objective lenses share, those three lenses, the C2 lens's alignments, and the lens
// collection that makes each lens once.

#include "Base/ObjectiveLensProperties.h"
#include "Core/CallPattern.h"
#include "Kelvo/Interfaces.h"
#include "Kelvo/LensInterfaces.h"

#include <Keelson/MtaComPtr.h>

#include <array>
#include <memory>

namespace Qyr::Tem::Kelvo::Base {

class LensAlignments final : public ILensAlignments {
public:
    // `server`: the lens object seen through its alignments interface.
    explicit LensAlignments(IUnknown* server);
    void SetRawOutputValue(double value) override;
    double GetRawOutputValue() override;
    double GetMinimumRawOutputValue() override;
    double GetMaximumRawOutputValue() override;

private:
    MtaComPtr<IUnknown> m_server;
};

class Lens final : public ILens {
public:
    explicit Lens(IUnknown* server);
    LensId GetId() override;
    double GetOutputValue() override;
    void SetOutputValue(double value) override;
    bool IsSetOutputValueSupported() override;
    ILensAlignments& GetOpticsLensAlignments() override;
    bool IsOpticsLensAlignmentsSupported() override;

private:
    MtaComPtr<IUnknown> m_server;
    OnceCache<LensAlignments> m_alignments;
};

// The ILens part of the C2, C3 and objective lenses: a Base::Lens over the same server object,
// to which every ILens operation is forwarded (its traces carry the Base::Lens names).
template <typename I>
class LensBaseImpl : public I {
public:
    explicit LensBaseImpl(IUnknown* server) : m_lens(std::make_shared<Lens>(server)), m_serverLens(server) {}
    LensId GetId() override { return m_lens->GetId(); }
    double GetOutputValue() override { return m_lens->GetOutputValue(); }
    void SetOutputValue(double value) override { m_lens->SetOutputValue(value); }
    bool IsSetOutputValueSupported() override { return m_lens->IsSetOutputValueSupported(); }
    ILensAlignments& GetOpticsLensAlignments() override { return m_lens->GetOpticsLensAlignments(); }
    bool IsOpticsLensAlignmentsSupported() override { return m_lens->IsOpticsLensAlignmentsSupported(); }

protected:
    std::shared_ptr<ILens> m_lens;
    MtaComPtr<IUnknown> m_serverLens;
};

class C2LensAlignments final : public IC2LensAlignments {
public:
    explicit C2LensAlignments(IUnknown* server);
    bool GetAlignmentModeEnabled() override;
    void SetAlignmentModeEnabled(bool enable) override;
    double GetImageDistance() override;
    void SetImageDistance(double value) override;

private:
    MtaComPtr<IUnknown> m_server;
};

class C2Lens final : public LensBaseImpl<IC2Lens> {
public:
    explicit C2Lens(IUnknown* server);
    IC2LensAlignments& GetLensAlignments() override;

private:
    OnceCache<C2LensAlignments> m_alignments;
};

class C3Lens final : public LensBaseImpl<IC3Lens> {
public:
    explicit C3Lens(IUnknown* server);
    double GetImageDistanceParallelOffset() override;
    void SetImageDistanceParallelOffset(double value) override;

private:
    MtaComPtr<IUnknown> m_server;
};

class ObjectiveLens final : public LensBaseImpl<IObjectiveLens> {
public:
    ObjectiveLens(IUnknown* server, IInstrument* instrument);
    IObjectiveLensProperties& GetLensProperties() override;

private:
    MtaComPtr<IUnknown> m_serverObjectiveLens;
    OnceCache<ObjectiveLensProperties> m_lensProperties;
    IInstrument* m_instrument;
};

class LensCollection final : public ILensCollection {
public:
    LensCollection(IUnknown* server, IInstrument* instrument);
    ILens& GetLens(LensId id) override;
    IObjectiveLens& GetObjectiveLens() override;
    IC2Lens& GetC2Lens() override;
    bool IsIC2LensSupported() override;
    IC3Lens& GetC3Lens() override;
    bool IsC3LensAvailable() override;

private:
    MtaComPtr<IUnknown> m_server;
    IInstrument* m_instrument;
    // One cache per lens identifier: a failed request caches nothing.
    std::array<OnceCache<ILens>, 10> m_lenses;
};

} // namespace Qyr::Tem::Kelvo::Base
