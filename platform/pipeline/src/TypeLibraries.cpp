// The type libraries of the pipeline: Flumen, Strainexin, Strainex, Conduvia and Motifset, with
// every filter interface (vtable order) and events interface (DISPIDs and parameter types).
#include "NumericTypeLibrary.h"
#include "PipelineRuntime.h"
#include "conduvia/EdxQuantification.h"
#include "motifset/Motifset.h"

#include <comtypelib.h>

namespace PipelineStandIn::detail {

// Builds in-memory descriptions of five COM type libraries, one function for each, and passes each
// result to a TYPELIB_ENTRY_AUTO line at the end. A builder sets the libid and name, then appends
// interfaces, events interfaces and enumerations to the list of types. Two properties of an entry
// matter to callers: the position of a function in its list, which is its vtable order, and the
// number given to it, which is its DISPID. The two often differ, because a property's put and get
// share one number but take two positions. Getter and PinsThen shorten the entries that recur, and
// the builders share no state.
ComStandIn::FuncSpec Getter(MEMBERID id, std::wstring name, ComStandIn::TypeSpec type)
{
    using namespace ComStandIn;
    return PropGet(id, std::move(name), std::move(type));
}

// Puts Input and Output in front of the given functions with DISPIDs 1 and 2, so a caller's own
// numbering has to start at 3. Interfaces with just one of the two pins, such as IInputFilter,
// cannot use it and write out their whole list.
std::vector<ComStandIn::FuncSpec> PinsThen(std::vector<ComStandIn::FuncSpec> more)
{
    using namespace ComStandIn;
    std::vector<FuncSpec> out{Getter(1, L"Input", VT_DISPATCH), Getter(2, L"Output", VT_DISPATCH)};
    // The functions are appended exactly as given. Sorting them by DISPID here would move vtable
    // slots, since several callers pass a put and its get apart from each other.
    out.insert(out.end(), more.begin(), more.end());
    return out;
}

ComStandIn::TypeLibDescription FlumenLibrary()
{
    using namespace ComStandIn;
    TypeLibDescription lib;
    lib.libid = Flumen::LIBID_Flumen;
    lib.name = L"Flumen";
    // No functions of its own, yet the entry is needed: IPipelineInput below uses this name as the
    // type of a parameter and of a property.
    lib.types.push_back(DualInterface(__uuidof(Flumen::IPipelineSource), L"IPipelineSource", {}));
    // The source is typed by interface name instead of plain VT_DISPATCH, so the string has to
    // stay equal to the name of the entry above.
    lib.types.push_back(DualInterface(__uuidof(Flumen::IPipelineInput), L"IPipelineInput",
                                      {Method(1, L"Connect", {In(L"source", L"IPipelineSource")}), Method(2, L"Disconnect"),
                                       Getter(3, L"Source", L"IPipelineSource")}));
    // Item hands back its pin through the RetVal parameter at the end. Add takes a number of pins
    // while Remove takes one index, so the two VT_I4 arguments do not mean the same thing.
    lib.types.push_back(DualInterface(__uuidof(Flumen::IPipelinePins), L"IPipelinePins",
                                      {Getter(1, L"Kind", VT_I4),
                                       Method(2, L"Item", {In(L"index", VT_I4), RetVal(L"pin", VT_DISPATCH)}),
                                       Getter(3, L"Count", VT_I4), Method(4, L"Add", {In(L"count", VT_I4)}),
                                       Method(5, L"Remove", {In(L"index", VT_I4)})}));
    return lib;
}

// Both interfaces here are described with Interface, not DualInterface as in the other libraries,
// and frames and items pass through them as VT_UNKNOWN.
ComStandIn::TypeLibDescription StrainexinLibrary()
{
    using namespace ComStandIn;
    TypeLibDescription lib;
    lib.libid = Strainexin::LIBID_Strainexin;
    lib.name = L"Strainexin";
    // The put of Mode is the first function and its get the last, although both carry DISPID 1.
    // Placing the get beside the put would shift PushFrame and Flush by one slot, and a vtable
    // caller would then reach the wrong function.
    lib.types.push_back(Interface(__uuidof(Strainexin::IFrameSink), L"IFrameSink",
                                  {PropPut(1, L"Mode", VT_I4),
                                   Method(2, L"PushFrame", {In(L"frame", VT_UNKNOWN), In(L"updates", VT_I4)}),
                                   Method(3, L"Flush"), PropGet(1, L"Mode", VT_I4)}));
    // The results are Out parameters and not RetVal. In RequestItem the result even comes first,
    // before the two numbers, so the order of the arguments must be kept as written.
    lib.types.push_back(Interface(__uuidof(Strainexin::IInternalSource), L"IInternalSource",
                                  {Method(1, L"GetFrameSink", {Out(L"sink", L"IFrameSink")}),
                                   Method(2, L"RequestItem", {Out(L"item", VT_UNKNOWN), In(L"first", VT_I4), In(L"second", VT_I4)})}));
    return lib;
}

// Describes the image filters, with events interfaces placed after the filters they are named for,
// and ends with the numerical filters' types, which are made elsewhere.
ComStandIn::TypeLibDescription StrainexLibrary()
{
    using namespace ComStandIn;
    TypeLibDescription lib;
    lib.libid = Strainex::LIBID_Strainex;
    lib.name = L"Strainex";
    // An example of position against number: with the two pins in front the list runs Input,
    // Output, put Limit, get Limit, PassedFrames, so PassedFrames is the fifth function but has
    // DISPID 4.
    lib.types.push_back(DualInterface(__uuidof(Strainex::ILimitFramesFilter), L"ILimitFramesFilter",
                                      PinsThen({PropPut(3, L"Limit", VT_I4), PropGet(3, L"Limit", VT_I4),
                                                Getter(4, L"PassedFrames", VT_I4), Method(5, L"Reset"), Method(6, L"Flush")})));
    // An events interface is reached through IDispatch::Invoke, so a sink recognises an event by
    // its DISPID alone. The numbering of events starts at 0, where the dual interfaces here start
    // at 1.
    lib.types.push_back(DispInterface(__uuidof(Strainex::ILimitFramesFilterEvents), L"ILimitFramesFilterEvents",
                                      {Event(0, L"LimitReached")}));
    // One events interface for refused frames that is not tied to a single filter. It carries the
    // frame number and a readable reason, and several combining filters offer it under this same
    // IID.
    lib.types.push_back(DispInterface(__uuidof(Strainex::IFrameRefusalEvents), L"IFrameRefusalEvents",
                                      {Event(0, L"FrameRefused", {In(L"frameNumber", VT_I4), In(L"reason", VT_BSTR)})}));
    lib.types.push_back(DualInterface(__uuidof(Strainex::IScaleFilter), L"IScaleFilter",
                                      PinsThen({PropPut(3, L"Size", VT_DISPATCH), PropGet(3, L"Size", VT_DISPATCH), Method(4, L"Flush")})));
    // Both areas have a put and no get, so a client can set them but cannot read them back through
    // this interface.
    lib.types.push_back(DualInterface(__uuidof(Strainex::ICutFilter), L"ICutFilter",
                                      PinsThen({PropPut(3, L"ScanArea", VT_DISPATCH), PropPut(4, L"CropArea", VT_DISPATCH),
                                                Method(5, L"Flush")})));
    // A pointer to void names no interface, so the description tells a client nothing about what
    // the store is. The same type serves the storing and the retrieving filter below.
    const TypeSpec store = PtrTo(VT_VOID);
    // The flush with a mode has its own name, FlushWith, and its own DISPID, because a name in a
    // COM interface cannot be overloaded by its parameters.
    lib.types.push_back(DualInterface(__uuidof(Strainex::IImageStoreFilter), L"IImageStoreFilter",
                                      PinsThen({Method(3, L"SetImageDataStore", {In(L"store", store)}),
                                                Method(4, L"SetSpectrumDataStore", {In(L"store", store)}),
                                                Method(5, L"SetSpectrumStreamDataStore", {In(L"store", store)}),
                                                Method(6, L"Stop"), Method(7, L"Flush"), Method(8, L"FlushWith", {In(L"mode", VT_I4)}),
                                                Getter(9, L"Count", VT_I4), PropPut(10, L"Text", VT_BSTR), PropGet(10, L"Text", VT_BSTR)})));
    lib.types.push_back(DispInterface(__uuidof(Strainex::IImageStoreFilterEvents), L"IImageStoreFilterEvents",
                                      {Event(0, L"CountChanged"), Event(1, L"Error", {In(L"message", VT_BSTR)})}));
    // This filter has an output and no input, so PinsThen does not fit and Output itself takes
    // DISPID 1. The frame indexes are unsigned (VT_UI4), unlike the signed frame numbers in the
    // events.
    lib.types.push_back(DualInterface(__uuidof(Strainex::IImageRetrievalFilter), L"IImageRetrievalFilter",
                                      {Getter(1, L"Output", VT_DISPATCH), Method(2, L"SetDataStore", {In(L"store", store)}),
                                       Method(3, L"SetSpectrumDataStore", {In(L"store", store)}),
                                       PropPut(4, L"Synchronous", VT_I4), Method(5, L"SelectFrame", {In(L"index", VT_UI4)}),
                                       Method(6, L"SelectNearestFrame", {In(L"index", VT_UI4)}), Method(7, L"Play"),
                                       Method(8, L"StopPlayback"), Method(9, L"Stop"), Method(10, L"Flush"), Method(11, L"Start")}));
    lib.types.push_back(DispInterface(__uuidof(Strainex::IImageRetrievalFilterEvents), L"IImageRetrievalFilterEvents",
                                      {Event(0, L"PlayFinished"), Event(1, L"PlayProgress", {In(L"progress", VT_R8)})}));
    // The order of put and get changes from property to property: Interpolate and CropMode have
    // the put first, Angle the get. Making them uniform would leave the DISPIDs intact but swap
    // two slots, so a vtable caller reading Angle would run the setter.
    lib.types.push_back(DualInterface(__uuidof(Strainex::IRotationFilter), L"IRotationFilter",
                                      PinsThen({PropPut(3, L"Interpolate", VT_I4), PropGet(3, L"Interpolate", VT_I4),
                                                PropGet(4, L"Angle", VT_R8), PropPut(4, L"Angle", VT_R8),
                                                PropPut(5, L"CropMode", VT_I4), PropGet(5, L"CropMode", VT_I4),
                                                Method(6, L"Flush")})));
    // The loop keeps the result of the call alive until its last element has been moved out. The
    // numerical types therefore follow the ones above, in the order in which they were returned.
    for (auto& type : NumericStrainexTypes())
        lib.types.push_back(std::move(type));
    return lib;
}

// Describes the filters that queue, retain, inject and hand out data, together with the events
// that report updated regions and ranges.
ComStandIn::TypeLibDescription ConduviaLibrary()
{
    using namespace ComStandIn;
    TypeLibDescription lib;
    lib.libid = Conduvia::LIBID_Conduvia;
    lib.name = L"Conduvia";
    // Capacity is a 64-bit value while QueuedFrames is 32 bits wide. The discard argument is a
    // VT_BOOL, whose true value is -1 and not 1.
    lib.types.push_back(DualInterface(__uuidof(Conduvia::IDecouplingQueueFilter), L"IDecouplingQueueFilter",
                                      PinsThen({Method(3, L"Start"), Method(4, L"Wait"), Method(5, L"Flush"),
                                                Method(6, L"FlushQueue", {In(L"discard", VT_BOOL)}),
                                                PropPut(7, L"Switch", VT_I4), PropGet(7, L"Switch", VT_I4),
                                                PropPut(8, L"Capacity", VT_I8), PropGet(8, L"Capacity", VT_I8),
                                                Getter(9, L"QueuedFrames", VT_I4)})));
    lib.types.push_back(DualInterface(__uuidof(Conduvia::IMetadataInjectionFilter), L"IMetadataInjectionFilter",
                                      PinsThen({Getter(3, L"Metadata", VT_DISPATCH), Method(4, L"Flush"),
                                                PropPut(5, L"DetectorName", VT_BSTR), PropGet(5, L"DetectorName", VT_BSTR)})));
    // Metadata can be had in two ways with different types: GetMetadata (9) returns VT_DISPATCH,
    // the Metadata property (13) gives VT_UNKNOWN. They are separate functions, not a duplicate to
    // be merged.
    lib.types.push_back(DualInterface(__uuidof(Conduvia::IRetainedDataFilter), L"IRetainedDataFilter",
                                      PinsThen({Getter(3, L"FrameNumber", VT_I4), Getter(4, L"ReceivedFrames", VT_I4),
                                                Getter(5, L"Image", VT_UNKNOWN),
                                                Method(6, L"GetRetainedImage", {In(L"which", VT_I4), RetVal(L"holder", VT_DISPATCH)}),
                                                Getter(7, L"Spectrum", VT_UNKNOWN),
                                                Method(8, L"GetData", {RetVal(L"data", VT_UNKNOWN)}),
                                                Method(9, L"GetMetadata", {RetVal(L"metadata", VT_DISPATCH)}),
                                                Method(10, L"Flush"), Getter(11, L"Pattern", VT_UNKNOWN),
                                                Getter(12, L"TimeStamp", VT_R8), Getter(13, L"Metadata", VT_UNKNOWN)})));
    // A retained frame is no filter and has no pins. Its Image is a VARIANT, whereas the Image of
    // the filter above is a VT_UNKNOWN.
    lib.types.push_back(DualInterface(__uuidof(Conduvia::IRetainedImage), L"IRetainedImage",
                                      {Getter(1, L"FrameNumber", VT_I4), Getter(2, L"TimeStamp", VT_R8),
                                       Getter(3, L"Metadata", VT_UNKNOWN), Getter(4, L"Image", VT_VARIANT)}));
    // The get of Flags comes after Image, two places behind its put, though both have DISPID 3.
    // The gap is part of the vtable order.
    lib.types.push_back(DualInterface(__uuidof(Conduvia::IDataAccessFilter), L"IDataAccessFilter",
                                      PinsThen({PropPut(3, L"Flags", VT_I4), Getter(4, L"Image", VT_UNKNOWN),
                                                PropGet(3, L"Flags", VT_I4), Getter(5, L"FrameNumber", VT_I4),
                                                Getter(6, L"ReceivedFrames", VT_I4), Method(7, L"Flush"),
                                                Getter(8, L"Metadata", VT_UNKNOWN),
                                                Method(9, L"GetData", {RetVal(L"data", VT_UNKNOWN)})})));
    // Appends the two flags shared by several update events. The list is taken by value, so the
    // caller's part is copied and extended: PatternUpdated ends up with frameNumber, range,
    // endOfFrame, firstUpdate.
    auto flags = [](std::vector<ParamSpec> head) {
        head.push_back(In(L"endOfFrame", VT_BOOL));
        head.push_back(In(L"firstUpdate", VT_BOOL));
        return head;
    };
    // Reserved4 and Reserved5 hold their DISPIDs so that ImageRegionUpdated stays at 6. Invoke
    // receives arguments in reverse, so for events built with flags the first VARIANT is
    // firstUpdate. MetadataChanged puts the metadata before the frame number, and SpectrumUpdated
    // has a count and a completion flag instead of the common pair.
    lib.types.push_back(DispInterface(
        __uuidof(Conduvia::IDataAccessFilterEvents), L"IDataAccessFilterEvents",
        {Event(0, L"FrameStarted"), Event(1, L"FrameCompleted"), Event(2, L"Started"), Event(3, L"Stopped"),
         Event(4, L"Reserved4"), Event(5, L"Reserved5"),
         Event(6, L"ImageRegionUpdated", flags({In(L"frameNumber", VT_I4), In(L"region", VT_DISPATCH)})),
         Event(7, L"PatternUpdated", flags({In(L"frameNumber", VT_I4), In(L"range", VT_DISPATCH)})),
         Event(8, L"MetadataChanged", flags({In(L"metadata", VT_UNKNOWN), In(L"frameNumber", VT_I4), In(L"range", VT_DISPATCH)})),
         Event(9, L"SpectrumUpdated", {In(L"count", VT_UI4), In(L"complete", VT_BOOL)}),
         Event(10, L"ProfileUpdated", flags({In(L"frameNumber", VT_I4), In(L"range", VT_DISPATCH)})),
         Event(11, L"SpectrumImageUpdated", flags({In(L"frameNumber", VT_I4), In(L"region", VT_DISPATCH)}))}));
    lib.types.push_back(DualInterface(__uuidof(Conduvia::IInputFilter), L"IInputFilter",
                                      {Getter(1, L"Output", VT_DISPATCH), Getter(2, L"SentFrames", VT_I4),
                                       PropPut(3, L"Metadata", VT_DISPATCH), Method(4, L"Flush"),
                                       Method(5, L"SendImage", {In(L"image", VT_UNKNOWN)})}));
    // Has an input and no output pin: the accumulated spectrum is fetched by calling GetSpectrum,
    // not passed on to a following filter.
    lib.types.push_back(DualInterface(__uuidof(Conduvia::IEdxSpectrumFilter), L"IEdxSpectrumFilter",
                                      {Getter(1, L"Input", VT_DISPATCH), Method(2, L"Cancel", {In(L"reserved", VT_UNKNOWN)}),
                                       Method(3, L"GetSpectrum", {RetVal(L"spectrum", VT_UNKNOWN)}),
                                       Method(4, L"GetMetadata", {RetVal(L"metadata", VT_UNKNOWN)}),
                                       Method(5, L"ResetAccumulatedSpectrum"), Method(6, L"Wait")}));
    lib.types.push_back(DispInterface(__uuidof(Conduvia::IEdxQuantificationEvent), L"IEdxQuantificationEvent",
                                      {Event(0, L"SpectrumUpdated", {In(L"newSpectrum", VT_BOOL)})}));
    lib.types.push_back(DispInterface(__uuidof(Conduvia::IEdxQuantificationFilterProgressEvents),
                                      L"IEdxQuantificationFilterProgressEvents",
                                      {Event(0, L"ProgressChanged", {In(L"progress", VT_R8)})}));
    return lib;
}

// Describes the scan patterns: enumerations with their numbers, then the positions, the definition
// made from them and the factory that makes sample buffers.
ComStandIn::TypeLibDescription MotifsetLibrary()
{
    using namespace ComStandIn;
    TypeLibDescription lib;
    lib.libid = Motifset::LIBID_Motifset;
    lib.name = L"Motifset";
    // An enumeration entry has no IID, just a name and its constants. The numbers are written out
    // because clients pass them as plain integers, so a new constant must not renumber the others.
    lib.types.push_back(Enumeration(L"SynchronizationSourceType",
                                    {{L"SynchronizationSourceType_None", 0}, {L"SynchronizationSourceType_Line", 1},
                                     {L"SynchronizationSourceType_Frame", 2}, {L"SynchronizationSourceType_Pixel", 3},
                                     {L"SynchronizationSourceType_External", 4}, {L"SynchronizationSourceType_Mains", 5},
                                     {L"SynchronizationSourceType_Camera", 6}}));
    lib.types.push_back(Enumeration(L"ScanType", {{L"ScanType_Raster", 0}, {L"ScanType_Serpentine", 1}}));
    lib.types.push_back(Enumeration(L"ScanDirection", {{L"ScanDirection_Forward", 0}, {L"ScanDirection_Backward", 1}}));
    // The get of Count comes before the put here, the reverse of Limit or Capacity.
    lib.types.push_back(DualInterface(__uuidof(Motifset::IPositionsList), L"IPositionsList",
                                      {PropGet(1, L"Count", VT_I4), PropPut(1, L"Count", VT_I4), Getter(2, L"Entries", VT_UNKNOWN)}));
    // ScanType and the scanType and direction arguments are plain VT_I4, so the enumerations above
    // describe their numbers without being their declared type. The orientation is narrower, a
    // VT_I2.
    lib.types.push_back(DualInterface(__uuidof(Motifset::IPatternDefinition), L"IPatternDefinition",
                                      {Getter(1, L"Positions", L"IPositionsList"), Getter(2, L"SampleCount", VT_I4),
                                       Getter(3, L"ScanType", VT_I4),
                                       Method(4, L"SetPositions", {In(L"positions", L"IPositionsList"), In(L"scanType", VT_I4),
                                                                   In(L"direction", VT_I4), In(L"orientation", VT_I2),
                                                                   In(L"repetitions", VT_I4)})}));
    // The definition is an argument of CreateBuffer, so a buffer is made for an existing pattern;
    // kind and bits choose the type of its samples.
    lib.types.push_back(DualInterface(__uuidof(Motifset::IPatternFactory), L"IPatternFactory",
                                      {Method(1, L"CreateBuffer", {In(L"kind", VT_I4), In(L"bits", VT_I4),
                                                                   In(L"definition", L"IPatternDefinition"),
                                                                   RetVal(L"buffer", VT_UNKNOWN)})}));
    lib.types.push_back(Enumeration(L"ScanOrientation", {{L"ScanOrientation_Horizontal", 0}, {L"ScanOrientation_Vertical", 1}}));
    return lib;
}

// A builder takes effect here through its entry line. A new library function needs a line of its
// own, otherwise nothing in this list would call it.
TYPELIB_ENTRY_AUTO(FlumenLibrary())
TYPELIB_ENTRY_AUTO(StrainexinLibrary())
TYPELIB_ENTRY_AUTO(StrainexLibrary())
TYPELIB_ENTRY_AUTO(ConduviaLibrary())
TYPELIB_ENTRY_AUTO(MotifsetLibrary())

} // namespace PipelineStandIn::detail
