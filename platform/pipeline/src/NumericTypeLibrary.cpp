// The numerical filters' part of the Strainex type library: every filter interface (vtable
// order), the shift result and the shift-measure events.
#include "NumericTypeLibrary.h"

#include "strainex/NumericFilters.h"

namespace PipelineStandIn::detail {

// Describes the COM interfaces of the numerical filters as data: for each one its IID, its name
// and its members with their dispatch ids and VARIANT types. The vector is built afresh on each
// call and nothing is kept between calls. Local helpers compose what many filters share: pins
// supplies ids 1 and 2, enabled supplies id 3, and concat appends whatever follows. As the lists
// follow the vtable, a member's place counts as much as its id, so a change to an interface in
// strainex/NumericFilters.h has to be repeated here at the same position.
std::vector<ComStandIn::TypeDescription> NumericStrainexTypes()
{
    using namespace ComStandIn;
    // One description of a SAFEARRAY of 32-bit floats, shared by the put and get of Kernel so that
    // both sides of the property keep the same type.
    const TypeSpec taps = SafeArrayOf(VT_R4);
    // The first property's name is a parameter because filters with several sources call it Inputs
    // and the others Input; its id stays 1 either way. Members passed in `more` therefore number
    // from 3.
    auto pins = [](const wchar_t* first, std::vector<FuncSpec> more) {
        std::vector<FuncSpec> out{PropGet(1, first, VT_DISPATCH), PropGet(2, L"Output", VT_DISPATCH)};
        out.insert(out.end(), more.begin(), more.end());
        return out;
    };
    // Get and put of a property share one id and differ only in the kind of call, so Enabled uses
    // up id 3 alone, and members passed in `more` go on from 4. The get stands before the put,
    // which fixes their two vtable slots.
    auto enabled = [](std::vector<FuncSpec> more) {
        std::vector<FuncSpec> out{PropGet(3, L"Enabled", VT_BOOL), PropPut(3, L"Enabled", VT_BOOL)};
        out.insert(out.end(), more.begin(), more.end());
        return out;
    };
    // Keeps all of a before all of b; swapping the arguments would move vtable slots although
    // every id stayed right.
    auto concat = [](std::vector<FuncSpec> a, std::vector<FuncSpec> b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    std::vector<TypeDescription> types;
    types.push_back(DualInterface(__uuidof(Strainex::IFftFilter), L"IFftFilter",
                                  pins(L"Input", {Method(3, L"SetWindow", {In(L"code", VT_I4), In(L"tapering", VT_R8)}),
                                                  PropGet(4, L"WindowCode", VT_I4), PropGet(5, L"Tapering", VT_R8),
                                                  Method(6, L"Flush")})));
    types.push_back(DualInterface(__uuidof(Strainex::IFftUnfoldFilter), L"IFftUnfoldFilter", pins(L"Input", {Method(3, L"Flush")})));
    // Mode has its put before its get here, while IComplexConversionFilter below has the get
    // first. The order differs between interfaces and must not be made uniform.
    types.push_back(DualInterface(__uuidof(Strainex::IFftConversionFilter), L"IFftConversionFilter",
                                  pins(L"Input", {PropPut(3, L"Mode", VT_I4), PropGet(3, L"Mode", VT_I4), Method(4, L"Flush")})));
    types.push_back(DualInterface(__uuidof(Strainex::IInverseFftFilter), L"IInverseFftFilter", pins(L"Input", {Method(3, L"Flush")})));
    // The mask is described as VT_UNKNOWN, so an object without IDispatch can be passed too.
    types.push_back(DualInterface(__uuidof(Strainex::IFftMaskFilter), L"IFftMaskFilter",
                                  pins(L"Input", {Method(3, L"SetMask", {In(L"mask", VT_UNKNOWN)}), Method(4, L"Flush")})));
    // Ids run 1 and 2 from pins, 3 from enabled, 4 for Mode and 5 for Flush. This Mode is unsigned
    // (VT_UI4), unlike the signed one of IFftConversionFilter.
    types.push_back(DualInterface(__uuidof(Strainex::IComplexConversionFilter), L"IComplexConversionFilter",
                                  pins(L"Input", concat(enabled({PropGet(4, L"Mode", VT_UI4), PropPut(4, L"Mode", VT_UI4)}),
                                                        {Method(5, L"Flush")}))));
    types.push_back(DualInterface(__uuidof(Strainex::IKernelConvolutionFilter), L"IKernelConvolutionFilter",
                                  pins(L"Input", concat(enabled({PropPut(4, L"Kernel", taps), PropGet(4, L"Kernel", taps)}),
                                                        {Method(5, L"Flush")}))));
    // Two properties follow Enabled, as ids 4 and 5, which pushes Flush to 6; Flush has no fixed
    // id across the filters.
    types.push_back(DualInterface(__uuidof(Strainex::IRadialWienerFilter), L"IRadialWienerFilter",
                                  pins(L"Input", concat(enabled({PropGet(4, L"HighestFrequency", VT_R8), PropPut(4, L"HighestFrequency", VT_R8),
                                                                 PropGet(5, L"EdgeSmoothing", VT_R8), PropPut(5, L"EdgeSmoothing", VT_R8)}),
                                                        {Method(6, L"Flush")}))));
    types.push_back(DualInterface(__uuidof(Strainex::IImageArithmeticFilter), L"IImageArithmeticFilter",
                                  pins(L"Inputs", concat(enabled({PropGet(4, L"Operation", VT_I4), PropPut(4, L"Operation", VT_I4)}),
                                                         {Method(5, L"SetScalar", {In(L"value", VT_R8), In(L"operand", VT_I4)}),
                                                          Method(6, L"Flush")}))));
    types.push_back(DualInterface(__uuidof(Strainex::IImageSumFilter), L"IImageSumFilter", pins(L"Inputs", {Method(3, L"Flush")})));
    // GetShift of IShiftMeasureFilter refers to this interface by its name as a string, so the two
    // spellings have to stay equal.
    types.push_back(DualInterface(__uuidof(Strainex::IShiftResult), L"IShiftResult",
                                  {PropGet(1, L"ShiftX", VT_R4), PropGet(2, L"ShiftY", VT_R4), PropGet(3, L"Quality", VT_R4)}));
    // Written out without pins because its second property is Outputs, not Output. The settings 4,
    // 5 and 7 to 11 are described as write-only, and their types are mixed: LowPass is a float but
    // HighPass a LONG.
    types.push_back(DualInterface(__uuidof(Strainex::IShiftMeasureFilter), L"IShiftMeasureFilter",
                                  {PropGet(1, L"Input", VT_DISPATCH), PropGet(2, L"Outputs", VT_DISPATCH), Method(3, L"ResetReference"),
                                   PropPut(4, L"ReferenceInterval", VT_I4), PropPut(5, L"ReferenceFrame", VT_I4),
                                   Method(6, L"SetCorrelationFunction", {In(L"function", VT_I4)}), PropPut(7, L"SearchRadius", VT_I4),
                                   PropPut(8, L"Alpha", VT_R4), PropPut(9, L"Tapering", VT_R4), PropPut(10, L"LowPass", VT_R4),
                                   PropPut(11, L"HighPass", VT_I4),
                                   Method(12, L"GetShift", {In(L"frameNumber", VT_I4), Out(L"result", L"IShiftResult")}),
                                   Method(13, L"Flush")}));
    // The result travels as a plain dispatch pointer (as the data-access events' regions do), so
    // that event sinks that call handlers through the type information can pass it on.
    types.push_back(DispInterface(__uuidof(Strainex::IShiftMeasureEvents), L"IShiftMeasureEvents",
                                  {Event(0, L"ShiftMeasured",
                                         {In(L"frameNumber", VT_I4), In(L"status", VT_I4), In(L"result", VT_DISPATCH)})}));
    // Only IntegratedFrames can be read back beyond the two pins; Switch, FrameCount and Parameter
    // have a put and no get.
    types.push_back(DualInterface(__uuidof(Strainex::IFrameIntegrationFilter), L"IFrameIntegrationFilter",
                                  pins(L"Input", {PropPut(3, L"Switch", VT_I4), Method(4, L"AttachShiftMeasure", {In(L"filter", VT_UNKNOWN)}),
                                                  Method(5, L"DetachShiftMeasure"), PropPut(6, L"FrameCount", VT_I4),
                                                  PropPut(7, L"Parameter", VT_R8), PropGet(8, L"IntegratedFrames", VT_I4),
                                                  Method(9, L"Reset"), Method(10, L"Flush")})));
    types.push_back(DualInterface(__uuidof(Strainex::IDpcFilter), L"IDpcFilter",
                                  pins(L"Inputs", {PropPut(3, L"Angle", VT_R4), PropGet(3, L"Angle", VT_R4), Method(4, L"Flush")})));
    // Integrate lists its get first and Angle its put first, within the same interface.
    types.push_back(DualInterface(__uuidof(Strainex::ISurfaceReconstructionFilter), L"ISurfaceReconstructionFilter",
                                  pins(L"Inputs", {PropGet(3, L"Integrate", VT_BOOL), PropPut(3, L"Integrate", VT_BOOL),
                                                   PropPut(4, L"Angle", VT_R4), PropGet(4, L"Angle", VT_R4), Method(5, L"Flush")})));
    // Enabled comes late here, as id 8 after Flush, so the enabled helper with its fixed id 3 does
    // not fit and the pair is spelled out.
    types.push_back(DualInterface(__uuidof(Strainex::ILineProfileFilter), L"ILineProfileFilter",
                                  pins(L"Input", {PropGet(3, L"FirstPoint", VT_DISPATCH), PropGet(4, L"SecondPoint", VT_DISPATCH),
                                                  Method(5, L"SetLine", {In(L"first", VT_DISPATCH), In(L"second", VT_DISPATCH)}),
                                                  PropGet(6, L"SampleCount", VT_I4), Method(7, L"Flush"),
                                                  PropGet(8, L"Enabled", VT_BOOL), PropPut(8, L"Enabled", VT_BOOL),
                                                  PropGet(9, L"Width", VT_R8), PropPut(9, L"Width", VT_R8)})));
    types.push_back(DualInterface(__uuidof(Strainex::IScopeFilter), L"IScopeFilter", pins(L"Input", {Method(3, L"Flush")})));
    return types;
}

} // namespace PipelineStandIn::detail
