// Motifset: positions lists, pattern definitions, the pattern factory and pattern buffers.
#include "PipelineRuntime.h"
#include "motifset/Motifset.h"

#include <cstring>

namespace PipelineStandIn::detail {

// Holds patterns as COM objects: lists of fixed-size position entries, definitions that join a
// list with a scan type and a repetition count, and sample buffers sized for a definition. A
// caller sizes a PositionsList, writes entries through the raw range it hands out, and gives it to
// PatternDefinition::SetPositions, which copies it. PatternFactory::CreateBuffer then reads the
// definition's sample count once and allocates, so a later SetPositions does not resize an
// existing buffer. The factory, list and definition classes are registered during static
// initialisation; buffers come from the factory.
constexpr size_t PositionEntryBytes = 8;

// Entries are plain bytes that this class never interprets. The byte count stays a multiple of
// PositionEntryBytes because put_Count is what sets it, so the divisions below leave no remainder.
class PositionsList : public ATL::CComObjectRootEx<ATL::CComMultiThreadModel>,
                      public ATL::IDispatchImpl<Motifset::IPositionsList, &__uuidof(Motifset::IPositionsList), &Motifset::LIBID_Motifset, 1, 0>,
                      public Motifset::IPositionEntries {
public:
    BEGIN_COM_MAP(PositionsList)
        COM_INTERFACE_ENTRY(Motifset::IPositionsList)
        COM_INTERFACE_ENTRY(IDispatch)
        COM_INTERFACE_ENTRY(Motifset::IPositionEntries)
    END_COM_MAP()

    std::mutex m_mutex;
    std::vector<BYTE> m_entries;

    HRESULT get_Count(LONG* count) override
    {
        if (!count)
            return E_POINTER;
        std::lock_guard lock(m_mutex);
        *count = static_cast<LONG>(m_entries.size() / PositionEntryBytes);
        return S_OK;
    }
    HRESULT put_Count(LONG count) override
    {
        // The ceiling of 2^26 entries keeps the block at 512 MiB or less and the count well inside
        // a LONG.
        if (count < 0 || count > (1 << 26))
            return PipelineError(E_INVALIDARG, L"A positions list holds 0 to 67108864 entries.");
        std::lock_guard lock(m_mutex);
        // Growing keeps the old entries and zeroes the new ones: from 3 to 5 entries goes from 24
        // to 40 bytes, the last 16 being 0. The block may move, so pointers obtained from GetRange
        // earlier must not be used afterwards.
        m_entries.resize(static_cast<size_t>(count) * PositionEntryBytes, 0);
        return S_OK;
    }
    HRESULT get_Entries(Motifset::IPositionEntries** entries) override
    {
        // The entries interface is this same object, not a snapshot, so writes through its ranges
        // change the list itself.
        return HandOut(static_cast<Motifset::IPositionEntries*>(this), entries);
    }
    HRESULT GetRange(LONG first, LONG count, BYTE** begin, BYTE** end) override
    {
        if (!begin || !end)
            return E_POINTER;
        std::lock_guard lock(m_mutex);
        const LONG total = static_cast<LONG>(m_entries.size() / PositionEntryBytes);
        // Comparing with total - first avoids the sum first + count, which could overflow. With 10
        // entries, first 8 and count 3 fails as 3 > 2, while first 10 with count 0 passes and
        // gives an empty range.
        if (first < 0 || count < 0 || first > total || count > total - first)
            return PipelineError(E_INVALIDARG, L"The range lies outside the positions list.");
        *begin = m_entries.data() + static_cast<size_t>(first) * PositionEntryBytes;
        *end = *begin + static_cast<size_t>(count) * PositionEntryBytes;
        return S_OK;
    }
};

// Until SetPositions succeeds there is no list, and the sample count is 0.
class PatternDefinition : public ATL::CComObjectRootEx<ATL::CComMultiThreadModel>,
                          public ATL::IDispatchImpl<Motifset::IPatternDefinition, &__uuidof(Motifset::IPatternDefinition), &Motifset::LIBID_Motifset, 1, 0> {
public:
    BEGIN_COM_MAP(PatternDefinition)
        COM_INTERFACE_ENTRY(Motifset::IPatternDefinition)
        COM_INTERFACE_ENTRY(IDispatch)
    END_COM_MAP()

    std::mutex m_mutex;
    ATL::CComPtr<Motifset::IPositionsList> m_positions;
    LONG m_scanType = 0;
    LONG m_repetitions = 1;

    HRESULT get_Positions(Motifset::IPositionsList** positions) override
    {
        std::lock_guard lock(m_mutex);
        // Hands out the definition's own copy, so resizing the list obtained here changes what
        // get_SampleCount returns.
        return HandOut(m_positions.p, positions);
    }
    HRESULT get_SampleCount(LONG* count) override
    {
        if (!count)
            return E_POINTER;
        std::lock_guard lock(m_mutex);
        // Worked out on each call, with n left at 0 where no list is set; 4 entries and 3
        // repetitions give 12. The list's mutex is taken inside this one, an order other code must
        // keep.
        LONG n = 0;
        if (m_positions)
            m_positions->get_Count(&n);
        *count = n * m_repetitions;
        return S_OK;
    }
    HRESULT get_ScanType(LONG* type) override
    {
        return ReadProperty(type, m_scanType);
    }
    HRESULT SetPositions(Motifset::IPositionsList* positions, LONG scanType, LONG direction, SHORT orientation,
                         LONG repetitions) override
    {
        if (!positions)
            return PipelineError(E_POINTER, L"null positions list");
        // All checks come before any change, so a rejected call leaves the previous pattern in
        // place.
        if (scanType < 0 || scanType > 1 || direction < 0 || direction > 1 || orientation < 0 || orientation > 1 || repetitions < 1)
            return PipelineError(E_INVALIDARG, L"Unknown scan type, direction or orientation, or no repetition.");
        // The definition keeps its own copy, so later changes of the caller's list do not move it.
        auto copy = Qyr::CreateComObjectEx<PositionsList>();
        LONG n = 0;
        positions->get_Count(&n);
        // Sizing the copy first gives the memcpy below its room; GetRange is asked for the same n
        // entries.
        copy->put_Count(n);
        ATL::CComPtr<Motifset::IPositionEntries> entries;
        BYTE *b = nullptr, *e = nullptr;
        if (SUCCEEDED(positions->get_Entries(&entries)) && entries && SUCCEEDED(entries->GetRange(0, n, &b, &e)))
            std::memcpy(copy->m_entries.data(), b, static_cast<size_t>(e - b));
        // Locked only now, after the calls into the caller's list, so that foreign code does not
        // run under this mutex. get_SampleCount then sees list and repetitions from the same call.
        std::lock_guard lock(m_mutex);
        // The smart pointer releases the previous list, which lives on for anyone still holding
        // it.
        m_positions = static_cast<Motifset::IPositionsList*>(copy.p);
        m_scanType = scanType;
        m_repetitions = repetitions;
        return S_OK;
    }
};

// CreateBuffer fills the fields before it gives the buffer out, and no method here changes them
// later except the metadata. That is why only the metadata accessors lock.
class PatternBuffer : public ATL::CComObjectRootEx<ATL::CComMultiThreadModel>, public Motifset::IRawPatternAcquisitionBuffer {
public:
    BEGIN_COM_MAP(PatternBuffer)
        COM_INTERFACE_ENTRY(Motifset::IRawPatternAcquisitionBuffer)
    END_COM_MAP()

    std::vector<uint64_t> m_storage;   // 8-byte aligned samples
    LONG m_count = 0;
    LONG m_kind = 2;
    LONG m_bits = 32;
    ATL::CComPtr<Motifset::IPatternDefinition> m_definition;
    std::mutex m_mutex;
    ATL::CComPtr<MetadataLib::IMetadata> m_metadata;

    HRESULT GetSamples(void** samples) override
    {
        // The samples stay owned by the buffer; the pointer holds as long as the buffer does,
        // since the storage is not resized after creation.
        return ReadProperty(samples, m_storage.data());
    }
    HRESULT get_SampleCount(LONG* count) override
    {
        return ReadProperty(count, m_count);
    }
    HRESULT get_SampleKind(LONG* kind) override
    {
        return ReadProperty(kind, m_kind);
    }
    HRESULT get_BitsPerSample(LONG* bits) override
    {
        return ReadProperty(bits, m_bits);
    }
    HRESULT get_Metadata(MetadataLib::IMetadata** metadata) override
    {
        std::lock_guard lock(m_mutex);
        return HandOut(m_metadata.p, metadata);
    }
    HRESULT put_Metadata(MetadataLib::IMetadata* metadata) override
    {
        std::lock_guard lock(m_mutex);
        m_metadata = metadata;
        return S_OK;
    }
    HRESULT get_Definition(Motifset::IPatternDefinition** definition) override { return HandOut(m_definition.p, definition); }
};

class PatternFactory : public ATL::CComObjectRootEx<ATL::CComMultiThreadModel>,
                       public ATL::IDispatchImpl<Motifset::IPatternFactory, &__uuidof(Motifset::IPatternFactory), &Motifset::LIBID_Motifset, 1, 0> {
public:
    BEGIN_COM_MAP(PatternFactory)
        COM_INTERFACE_ENTRY(Motifset::IPatternFactory)
        COM_INTERFACE_ENTRY(IDispatch)
    END_COM_MAP()

    HRESULT CreateBuffer(LONG kind, LONG bits, Motifset::IPatternDefinition* definition,
                         Motifset::IRawPatternAcquisitionBuffer** buffer) override
    {
        if (!buffer)
            return E_POINTER;
        *buffer = nullptr;
        if (!definition)
            return PipelineError(E_POINTER, L"null pattern definition");
        const bool integerBits = bits == 8 || bits == 16 || bits == 32 || bits == 64;
        // Kinds 0 and 1 accept all four widths, kind 2 only 32 and 64: kind 1 with 16 bits passes,
        // kind 2 with 16 bits does not.
        if (kind < 0 || kind > 2 || !integerBits || (kind == 2 && bits != 32 && bits != 64))
            return PipelineError(E_INVALIDARG, L"Unsupported sample kind or bits per sample.");
        LONG count = 0;
        definition->get_SampleCount(&count);
        auto object = Qyr::CreateComObjectEx<PatternBuffer>();
        object->m_kind = kind;
        object->m_bits = bits;
        object->m_count = count;
        object->m_definition = definition;
        // Bytes rounded up to whole 8-byte words, plus one spare word: 5 samples of 16 bits take
        // 10 bytes, so 2 words and 1 more make 3. The spare word gives even an empty pattern a
        // non-null sample pointer.
        object->m_storage.assign((static_cast<size_t>(count) * static_cast<size_t>(bits) / 8 + 7) / 8 + 1, 0);
        return object->QueryInterface(__uuidof(Motifset::IRawPatternAcquisitionBuffer), reinterpret_cast<void**>(buffer));
    }
};

namespace {
// The constructor of the one static instance does the registering, before any caller can ask for
// these classes by CLSID through normal program flow. PatternBuffer is left out, as it needs a
// definition and a sample format to be made.
struct PatternClasses {
    PatternClasses()
    {
        RegisterPipelineClass(Motifset::CLSID_PatternFactory, &CreatePipelineObject<PatternFactory>);
        RegisterPipelineClass(Motifset::CLSID_PositionsList, &CreatePipelineObject<PositionsList>);
        RegisterPipelineClass(Motifset::CLSID_PatternDefinition, &CreatePipelineObject<PatternDefinition>);
    }
} patternClasses;
} // namespace

} // namespace PipelineStandIn::detail
