/*
 * Defines the constant tables that the header declares extern. Including that header matters here:
 * a namespace-scope const would otherwise have internal linkage and other sources could not link
 * to it. The vectors and the map are built during static initialization, so initializers in other
 * sources must not depend on them.
 */
#include "SpectroscopyTables.h"

#include <cmath>

namespace Qyr::Oskel::DataProcessing {

const std::vector<Imaging::Brix::EDX_Lines> g_defaultLinesFirst{Imaging::Brix::EDX_Lines(0), Imaging::Brix::EDX_Lines(1)};
const std::vector<Imaging::Brix::EDX_Lines> g_defaultLinesSecond{Imaging::Brix::EDX_Lines(8), Imaging::Brix::EDX_Lines(9)};
const std::vector<Imaging::Brix::EDX_Lines> g_defaultLinesThird{Imaging::Brix::EDX_Lines(26), Imaging::Brix::EDX_Lines(27)};
const std::vector<Imaging::Brix::EDX_Lines> g_defaultLinesFourth{
    Imaging::Brix::asLineId(Imaging::Brix::XrayTransition(20, 23), false),
    Imaging::Brix::asLineId(Imaging::Brix::XrayTransition(21, 24), false)};

// A const map has no operator[], so lookups use find or at and cannot insert an unknown id.
const std::map<std::wstring, std::wstring> g_edsDetectorModels{
    {L"7fbdbec3-c4f4-4ab3-addd-0658add03070", L"Bivet"},
    {L"325320b2-a5ac-4b51-9545-0f760b839eee", L"Lonar100"},
    {L"a2139cf0-cf7b-4ccc-9a65-f2b2ab26ed6e", L"Lonar30"},
    {L"f4c0cbcb-fb36-49f3-ae96-6f9852f13c2e", L"Lonar60"},
    {L"3101e35a-08ec-4b3d-9108-6aa5d0e49281", L"ArdelG2"},
    {L"75150c5b-b388-4d31-82c4-c6f2fe23e26b", L"ArdelG2Lite"},
    {L"8832d7a6-3992-4ed6-b03c-7df74a723c83", L"Peakor"},
};

// About 2.3548, so a sigma of 50 gives a width of about 117.7.
const double FwhmPerSigma = 2.0 * std::sqrt(2.0 * std::log(2.0));

} // namespace Qyr::Oskel::DataProcessing

namespace Qyr::Imaging::Spectrum {

// Pointers to literals need no code at load time, unlike the containers above.
const char* const RplKey = "key";
const char* const RplValue = "value";
const char* const RplWidth = "width";
const char* const RplHeight = "height";
const char* const RplDepth = "depth";
const char* const RplOffset = "offset";
const char* const RplDataType = "data-type";
const char* const RplDataLength = "data-length";
const char* const RplByteOrder = "byte-order";
const char* const RplRecordBy = "record-by";

} // namespace Qyr::Imaging::Spectrum
