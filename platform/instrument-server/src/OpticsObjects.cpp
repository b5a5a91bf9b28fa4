// The simulated server's optics alignments, distortion correction, the gun's source alignment,
// and the image and gun deflectors. Every value lives in the server's settings; the
// objects keep only what one caller staged for a content write.
#include "OpticsState.h"
#include "TimedTransition.h"

#include "RaskGunLib/RaskGunService.h"
#include "RaskOpticsLib/RaskOpticsAlignments.h"
#include "RaskOpticsLib/RaskDeflectors.h"
#include "RaskOpticsLib/RaskStigmators.h"

#include <MetadataLib/ComTypes.h>
#include <safearrayrecords.h>

#include <array>
#include <cstring>

namespace Qyr::InstrumentServer::Detail {

using namespace Qyr::Tem::Rask4::Com;
using QyrComTypesLib::IPoint2DFloat;
using QyrComTypesLib::ITransformationMatrix2D;

namespace OpticsObjects {

// Returns a copy of the setting, so a later Set does not change what the caller is working on.
// std::get throws std::bad_variant_access if the setting holds another type, so this is for list
// settings; single values go through RealOut and RealIn.
std::vector<double> Numbers(const std::string& name) { return std::get<std::vector<double>>(Server::Instance().Get(name)); }

// Stores the description through SetServerError and passes hr back unchanged, so a member can
// refuse in one return statement. The setters in this file refuse before they call Set, which
// leaves the setting as it was.
HRESULT Refuse(HRESULT hr, const std::wstring& description)
{
    SetServerError(description, L"InstrumentServer");
    return hr;
}

// A new point object holding the setting's two numbers.
HRESULT PointOut(IUnknown** out, const std::string& name)
{
    // The numbers are read before the object is created. A setting with fewer than two numbers
    // makes at() throw further down, before anything is stored in out.
    const auto v = Numbers(name);
    // The smart pointer holds the reference until Detach passes it to the caller. On an early
    // return or a throw in between, it releases the half-filled object.
    ATL::CComPtr<IPoint2DFloat> point;
    const HRESULT hr = CoCreateInstance(QyrComTypesLib::CLSID_Point2DFloat, nullptr, CLSCTX_ALL, __uuidof(IPoint2DFloat),
                                        reinterpret_cast<void**>(&point));
    if (FAILED(hr))
        return hr;
    point->put_X(v.at(0));
    point->put_Y(v.at(1));
    *out = point.Detach();
    return S_OK;
}

// The numbers of a point object given to a setter.
HRESULT PointIn(IUnknown* in, const std::string& name)
{
    // Reads the object through its interface, so a point of any implementation is accepted, not
    // just one made by PointOut. The setting changes in the last step, after both coordinates have
    // been read and checked, so it cannot end up with a new X beside an old Y.
    ATL::CComPtr<IPoint2DFloat> point;
    // The null test has to come first, since QueryInterface is called on in within the same
    // condition.
    if (!in || FAILED(in->QueryInterface(__uuidof(IPoint2DFloat), reinterpret_cast<void**>(&point))) || !point)
        return Refuse(E_INVALIDARG, L"The value is not a point object.");
    double x = 0, y = 0;
    if (FAILED(point->get_X(&x)) || FAILED(point->get_Y(&y)))
        return Refuse(E_INVALIDARG, L"The point object cannot be read.");
    // Both coordinates are checked in one call. The text passed along names the value, so that the
    // refusal can say what was wrong.
    if (const HRESULT hr = CheckTargets(std::array<double, 2>{x, y}, L"A coordinate of the vector"); FAILED(hr))
        return hr;
    Server::Instance().Set(name, std::vector<double>{x, y});
    return S_OK;
}

// Matrix settings hold M11, M12, M13, M21, M22, M23.
HRESULT MatrixOut(IUnknown** out, const std::string& name)
{
    // The six numbers are kept row by row: index 0 to 2 is the first row, 3 to 5 the second. For m
    // = {1, 0, 5, 0, 1, 7}, A13 becomes 5 and A23 becomes 7. MatrixIn must use the same order, or
    // a matrix written and read back would come out with its elements moved.
    const auto m = Numbers(name);
    ATL::CComPtr<ITransformationMatrix2D> matrix;
    const HRESULT hr = CoCreateInstance(QyrComTypesLib::CLSID_TransformationMatrix2D, nullptr, CLSCTX_ALL,
                                        __uuidof(ITransformationMatrix2D), reinterpret_cast<void**>(&matrix));
    if (FAILED(hr))
        return hr;
    matrix->put_A11(m.at(0));
    matrix->put_A12(m.at(1));
    matrix->put_A13(m.at(2));
    matrix->put_A21(m.at(3));
    matrix->put_A22(m.at(4));
    matrix->put_A23(m.at(5));
    *out = matrix.Detach();
    return S_OK;
}

// The setter side of MatrixOut: asks the object for the matrix interface, collects its elements in
// the setting's order and stores them in one Set after the check. A null or foreign object is
// refused with E_INVALIDARG.
HRESULT MatrixIn(IUnknown* in, const std::string& name)
{
    ATL::CComPtr<ITransformationMatrix2D> matrix;
    if (!in || FAILED(in->QueryInterface(__uuidof(ITransformationMatrix2D), reinterpret_cast<void**>(&matrix))) || !matrix)
        return Refuse(E_INVALIDARG, L"The value is not a matrix object.");
    // Sized up front because the getters below write straight into the elements by address.
    std::vector<double> m(6);
    matrix->get_A11(&m[0]);
    matrix->get_A12(&m[1]);
    matrix->get_A13(&m[2]);
    matrix->get_A21(&m[3]);
    matrix->get_A22(&m[4]);
    matrix->get_A23(&m[5]);
    if (const HRESULT hr = CheckTargets(m, L"An element of the matrix"); FAILED(hr))
        return hr;
    Server::Instance().Set(name, m);
    return S_OK;
}

// Getter for settings that hold a single double. The null test precedes the read; a setting of
// another type makes std::get throw instead of returning a converted number.
HRESULT RealOut(double* out, const std::string& name)
{
    if (!out)
        return E_POINTER;
    *out = std::get<double>(Server::Instance().Get(name));
    return S_OK;
}

// Setter counterpart of RealOut. The value must pass CheckTarget before it is stored, and a
// refusal returns that check's code with the old value still in place.
HRESULT RealIn(double value, const std::string& name)
{
    if (const HRESULT hr = CheckTarget(value, L"The value"); FAILED(hr))
        return hr;
    Server::Instance().Set(name, value);
    return S_OK;
}

// A one-dimensional VT_R8 array's numbers.
HRESULT NumbersIn(SAFEARRAY* array, const std::string& name)
{
    // Dimension count and element type are tested before any element is read, because
    // SafeArrayGetElement copies by the array's own element type and the loop below gives it room
    // for one double.
    VARTYPE vartype = VT_EMPTY;
    if (!array || SafeArrayGetDim(array) != 1 || FAILED(SafeArrayGetVartype(array, &vartype)) || vartype != VT_R8)
        return Refuse(E_INVALIDARG, L"Expected a one-dimensional array of doubles.");
    // The starting values describe an empty range, so the loop does nothing for an array without
    // elements and an empty list is stored.
    LONG lower = 0, upper = -1;
    SafeArrayGetLBound(array, 1, &lower);
    SafeArrayGetUBound(array, 1, &upper);
    std::vector<double> values;
    // Runs over the array's own bounds, so an array with a lower bound other than 0 is accepted
    // too. Bounds 1 to 3 give three numbers, stored at 0 to 2; the lower bound itself is not kept,
    // and NumbersOut hands the list back starting from 0.
    for (LONG i = lower; i <= upper; ++i) {
        double v = 0;
        SafeArrayGetElement(array, &i, &v);
        values.push_back(v);
    }
    if (const HRESULT hr = CheckTargets(values, L"An element of the array"); FAILED(hr))
        return hr;
    Server::Instance().Set(name, values);
    return S_OK;
}

// Copies a list setting into a new array of doubles with lower bound 0, which the caller then
// owns. An empty setting gives an array of zero elements and not a null pointer. Unlike TextsOut,
// RecordsOut and PointsOut, it takes no array name and so ignores the test's form.
HRESULT NumbersOut(SAFEARRAY** out, const std::string& name)
{
    if (!out)
        return E_POINTER;
    const auto values = Numbers(name);
    SAFEARRAY* array = SafeArrayCreateVector(VT_R8, 0, static_cast<ULONG>(values.size()));
    if (!array)
        return E_OUTOFMEMORY;
    // SafeArrayPutElement takes a non-const pointer but just copies the double from it, hence the
    // const_cast on a list that stays unchanged.
    for (LONG i = 0; i < static_cast<LONG>(values.size()); ++i)
        SafeArrayPutElement(array, &i, const_cast<double*>(&values[static_cast<size_t>(i)]));
    *out = array;
    return S_OK;
}

// The array's bounds and element type after the test's form.
struct Shape {
    // The form as FormOf gave it. It is kept whole because the callers also need its null flag,
    // its special elements and its record size.
    ArrayForm form;
    // The element type to create: the form's type if it names one, otherwise the type natural to
    // the member.
    VARTYPE vartype;
    // The number of elements to create, which can be more or fewer than the number of values there
    // are to fill in.
    ULONG count;
};
// Combines what the member would naturally return with what the test asked for under this array
// name. With five values and a form count of 3 the array gets 3 elements; with a form count of -1
// it gets 5.
Shape ShapeOf(const std::string& arrayName, VARTYPE natural, size_t values)
{
    Shape shape{FormOf(arrayName), natural, static_cast<ULONG>(values)};
    // A zero type (VT_EMPTY) in the form means that no other type was asked for, so the natural
    // one stays.
    if (shape.form.vartype)
        shape.vartype = shape.form.vartype;
    // Zero is a real request here, for an array without elements; a negative count is what leaves
    // the natural count in place.
    if (shape.form.count >= 0)
        shape.count = static_cast<ULONG>(shape.form.count);
    return shape;
}
// Creates the array in the given shape, with its elements still to be filled by PutAt. Any
// dimension count other than 2 in the form gives one dimension.
SAFEARRAY* CreateShaped(const Shape& shape)
{
    // The second dimension has a single element, so a two-dimensional array still holds exactly
    // count elements. For one dimension SafeArrayCreate reads the first bound and ignores the
    // second.
    SAFEARRAYBOUND bounds[2] = {{shape.count, shape.form.lowerBound}, {1, 0}};
    return SafeArrayCreate(shape.vartype, shape.form.dimensions == 2 ? 2 : 1, bounds);
}
// Stores one element by its position counted from 0 and adds the form's lower bound: with lower
// bound 5, position 2 goes to index 7. The second index is used for two-dimensional arrays alone
// and is 0, their one valid value there.
HRESULT PutAt(SAFEARRAY* array, const Shape& shape, LONG index, void* element)
{
    LONG indices[2] = {shape.form.lowerBound + index, 0};
    return SafeArrayPutElement(array, indices, element);
}

// Hands out names as an array of strings in the shape the test set for arrayName. The form can ask
// for a null array, another count or element type, or one null element, so a client can be tried
// against results it does not expect.
HRESULT TextsOut(SAFEARRAY** out, const std::string& arrayName, const std::vector<std::wstring>& texts)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    const Shape shape = ShapeOf(arrayName, VT_BSTR, texts.size());
    // A null array is returned with success on purpose: the form asks for exactly that
    // combination, and out has already been cleared.
    if (shape.form.null)
        return S_OK;
    SAFEARRAY* array = CreateShaped(shape);
    if (!array)
        return E_OUTOFMEMORY;
    // Strings are written just when the elements are strings. With another element type the array
    // goes out as created, since a BSTR put there would be misread.
    if (shape.vartype == VT_BSTR)
        for (LONG i = 0; i < static_cast<LONG>(std::min<size_t>(texts.size(), shape.count)); ++i)
            if (i != shape.form.nullElement) {
                // SafeArrayPutElement stores its own copy of a string, so the one allocated here
                // is freed after the call. For strings the string pointer itself is passed, not
                // its address. The loop stops at the smaller of the two counts, so extra elements
                // stay null and extra names are dropped.
                BSTR text = SysAllocString(texts[static_cast<size_t>(i)].c_str());
                PutAt(array, shape, i, text);
                SysFreeString(text);
            }
    *out = array;
    return S_OK;
}

// Hands out pairs of doubles as an array of records. The descriptor is built by hand, because
// SafeArrayCreate cannot make a VT_RECORD array without a record description, and here a record is
// plainly its bytes: X at offset 0, Y at offset 8.
HRESULT RecordsOut(SAFEARRAY** out, const std::string& arrayName, const std::vector<double>& xy)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    // xy holds X and Y in turn, so four numbers make two records; a single number left over at the
    // end would not be handed out.
    const size_t n = xy.size() / 2;
    const Shape shape = ShapeOf(arrayName, VT_RECORD, n);
    if (shape.form.null)
        return S_OK;
    if (shape.form.vartype) {   // another element type: a plain array of that type
        *out = CreateShaped(shape);
        return *out ? S_OK : E_OUTOFMEMORY;
    }
    // The dimension count is needed first, as the descriptor is allocated with room for that many
    // bounds.
    const UINT dims = shape.form.dimensions == 2 ? 2 : 1;
    SAFEARRAY* array = nullptr;
    if (FAILED(SafeArrayAllocDescriptor(dims, &array)))
        return E_OUTOFMEMORY;
    // 16 bytes is two doubles, the size RecordsIn expects back. It must be set before
    // SafeArrayAllocData, which works out the size of the block from the element size and the
    // bounds.
    array->cbElements = shape.form.recordSize ? shape.form.recordSize : 16;
    // Last dimension first.
    array->rgsabound[0] = dims == 2 ? SAFEARRAYBOUND{1, 0} : SAFEARRAYBOUND{shape.count, shape.form.lowerBound};
    // The descriptor keeps its bounds in reverse order, so with two dimensions the one that
    // carries the records sits in the second slot, behind the dimension of length 1.
    if (dims == 2)
        array->rgsabound[1] = {shape.count, shape.form.lowerBound};
    // If the data block cannot be had, the descriptor is already allocated and has to be destroyed
    // here, as the caller gets no array to free.
    if (FAILED(SafeArrayAllocData(array))) {
        SafeArrayDestroy(array);
        return E_OUTOFMEMORY;
    }
    auto* bytes = static_cast<unsigned char*>(array->pvData);
    // The step is the element size, not 16: with a record size of 24, record 1 starts at byte 24
    // and its Y is at byte 32. Records smaller than 16 bytes are left unfilled, because writing
    // two doubles into the last one would run past the block.
    for (size_t i = 0; i < std::min<size_t>(n, shape.count) && array->cbElements >= 16; ++i) {
        std::memcpy(bytes + i * array->cbElements, &xy[2 * i], sizeof(double));
        std::memcpy(bytes + i * array->cbElements + 8, &xy[2 * i + 1], sizeof(double));
    }
    *out = array;
    return S_OK;
}

// Takes the records' bytes as pairs of doubles and stores them as one flat list, X and Y in turn,
// which is the layout RecordsOut reads.
HRESULT RecordsIn(SAFEARRAY* array, const std::string& name)
{
    // The element size stands in for a type test, so whatever the array says about its element
    // type, its elements must be 16 bytes long.
    if (!array || SafeArrayGetDim(array) != 1 || SafeArrayGetElemsize(array) != 16)
        return Refuse(E_INVALIDARG, L"Expected a one-dimensional array of 16-byte records.");
    LONG lower = 0, upper = -1;
    SafeArrayGetLBound(array, 1, &lower);
    SafeArrayGetUBound(array, 1, &upper);
    // Bounds 0 to 2 mean three records, so six doubles or 48 bytes. The elements of a
    // one-dimensional array lie side by side, which is why a single copy can take them together.
    std::vector<double> xy(static_cast<size_t>(upper - lower + 1) * 2);
    // An empty array may have no data block at all, so the copy is left out and an empty list goes
    // on to be stored.
    if (!xy.empty())
        std::memcpy(xy.data(), array->pvData, xy.size() * sizeof(double));
    if (const HRESULT hr = CheckTargets(xy, L"A coordinate of the records"); FAILED(hr))
        return hr;
    Server::Instance().Set(name, xy);
    return S_OK;
}

// Hands out pairs of doubles as an array of point objects, one new object per element, in the
// shape the test set for arrayName. The form can also ask for one null element or for one object
// of another class among the points.
HRESULT PointsOut(SAFEARRAY** out, const std::string& arrayName, const std::vector<double>& xy)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    const size_t n = xy.size() / 2;
    const Shape shape = ShapeOf(arrayName, VT_UNKNOWN, n);
    if (shape.form.null)
        return S_OK;
    SAFEARRAY* array = CreateShaped(shape);
    if (!array)
        return E_OUTOFMEMORY;
    // Objects are put in just when the elements are interface pointers; an array of another type
    // is returned as created.
    if (shape.vartype == VT_UNKNOWN || shape.vartype == VT_DISPATCH)
        for (LONG i = 0; i < static_cast<LONG>(shape.count); ++i) {
            // Skipping the element leaves its slot as created, a null pointer, which is the very
            // result the form asks for.
            if (i == shape.form.nullElement)
                continue;
            ATL::CComPtr<IUnknown> element;
            // An object that exists but is no point: a client that asks it for IPoint2DFloat meets
            // the failure it would see with a wrong element in the list. PointsIn refuses such an
            // element.
            if (i == shape.form.foreignElement)
                CoCreateInstance(QyrComTypesLib::CLSID_FloatVector2D, nullptr, CLSCTX_ALL, IID_IUnknown, reinterpret_cast<void**>(&element));
            else {
                ATL::CComPtr<IPoint2DFloat> point;
                CoCreateInstance(QyrComTypesLib::CLSID_Point2DFloat, nullptr, CLSCTX_ALL, __uuidof(IPoint2DFloat), reinterpret_cast<void**>(&point));
                // The loop runs to the shape's count, which may be larger than n. With one pair of
                // numbers and a count of 3, elements 1 and 2 are new points whose coordinates are
                // not set here, and xy is not read past its end.
                if (point && static_cast<size_t>(i) < n) {
                    point->put_X(xy[2 * static_cast<size_t>(i)]);
                    point->put_Y(xy[2 * static_cast<size_t>(i) + 1]);
                }
                element = point;
            }
            // As with strings, the interface pointer itself is passed and not its address. The
            // array takes its own reference, so the smart pointer can release its own at the end
            // of the pass.
            PutAt(array, shape, i, element.p);
        }
    *out = array;
    return S_OK;
}

// Reads a list of point objects into one flat list, X and Y in turn, as PointsOut expects it. One
// null or foreign element refuses the whole list, and the setting keeps its earlier points.
HRESULT PointsIn(SAFEARRAY* array, const std::string& name)
{
    VARTYPE vartype = VT_EMPTY;
    if (!array || SafeArrayGetDim(array) != 1 || FAILED(SafeArrayGetVartype(array, &vartype)) || vartype != VT_UNKNOWN)
        return Refuse(E_INVALIDARG, L"Expected a one-dimensional array of point objects.");
    LONG lower = 0, upper = -1;
    SafeArrayGetLBound(array, 1, &lower);
    SafeArrayGetUBound(array, 1, &upper);
    std::vector<double> xy;
    for (LONG i = lower; i <= upper; ++i) {
        // Declared inside the loop so that it is null again for the next element:
        // SafeArrayGetElement adds a reference for the caller and stores the pointer over whatever
        // was there, and the smart pointer releases it at the end of the pass.
        ATL::CComPtr<IUnknown> element;
        SafeArrayGetElement(array, &i, &element);
        ATL::CComPtr<IPoint2DFloat> point;
        if (!element || FAILED(element->QueryInterface(__uuidof(IPoint2DFloat), reinterpret_cast<void**>(&point))) || !point)
            return Refuse(E_INVALIDARG, L"An element of the spot list is not a point object.");
        double x = 0, y = 0;
        point->get_X(&x);
        point->get_Y(&y);
        xy.push_back(x);
        xy.push_back(y);
    }
    if (const HRESULT hr = CheckTargets(xy, L"A coordinate of the spot list"); FAILED(hr))
        return hr;
    Server::Instance().Set(name, xy);
    return S_OK;
}

// The names of a VT_BSTR array (null elements are skipped: they name no section).
HRESULT NamesIn(SAFEARRAY* array, std::vector<std::string>& names)
{
    // names is appended to, not cleared, and an array without elements succeeds and adds nothing.
    VARTYPE vartype = VT_EMPTY;
    if (!array || SafeArrayGetDim(array) != 1 || FAILED(SafeArrayGetVartype(array, &vartype)) || vartype != VT_BSTR)
        return Refuse(E_INVALIDARG, L"Expected a one-dimensional array of section names.");
    LONG lower = 0, upper = -1;
    SafeArrayGetLBound(array, 1, &lower);
    SafeArrayGetUBound(array, 1, &upper);
    for (LONG i = lower; i <= upper; ++i) {
        // SafeArrayGetElement returns a newly allocated copy of the string, which has to be freed
        // in each pass. SysFreeString accepts null, so skipped elements need no separate path.
        BSTR text = nullptr;
        SafeArrayGetElement(array, &i, &text);
        // Empty strings are skipped along with null ones. The length comes from the string itself
        // and not from a search for a terminator, so a name with a zero character inside is taken
        // whole.
        if (text && SysStringLen(text))
            names.push_back(Win32Text::ToUtf8(std::wstring(text, SysStringLen(text))));
        SysFreeString(text);
    }
    return S_OK;
}

// A content write of one caller: member "stage" keeps the named sections of a content text,
// member "apply" writes them.
class ContentStage {
public:
    // The table is kept by reference, so it must outlive the stage.
    explicit ContentStage(const SectionTable& table) : m_table(table) {}
    // Parses the text and keeps the result until Apply. A later successful Stage replaces the
    // earlier one entirely; the two are not merged. No server setting is touched here.
    HRESULT Stage(BSTR content, SAFEARRAY* sections)
    {
        std::vector<std::string> names;
        if (const HRESULT hr = NamesIn(sections, names); FAILED(hr))
            return hr;
        // Parsing fills a local map, so a text that fails to parse leaves the content staged
        // before it untouched and still ready to apply.
        std::map<std::string, Value> staged;
        std::string error;
        // A null content counts as an empty text and goes through the same parser.
        const std::string text = content ? Win32Text::ToUtf8(std::wstring(content, SysStringLen(content))) : std::string();
        if (!ParseSections(m_table, text, names, staged, error))
            return Refuse(E_INVALIDARG, Win32Text::FromUtf8(error));
        // The lock is taken after parsing and covers just the exchange of the map, so a long text
        // does not hold up Apply or Discard on another thread.
        std::lock_guard lock(m_mutex);
        m_staged = std::move(staged);
        return S_OK;
    }
    // Writes what was staged and leaves the stage empty, so a second call in a row writes nothing
    // and still succeeds. Without a preceding Stage it is likewise a success without effect.
    HRESULT Apply()
    {
        std::map<std::string, Value> staged;
        {
            // The map is swapped out under the lock, and the settings are written after it is
            // released. Two calls at the same moment therefore cannot both write the same content,
            // and m_mutex is not held while the server is called.
            std::lock_guard lock(m_mutex);
            staged.swap(m_staged);
        }
        // The settings are written one by one in the order of their names, not in the order of the
        // text.
        for (const auto& [name, value] : staged)
            Server::Instance().Set(name, value);
        return S_OK;
    }
    // Drops staged content without writing it; settings that an earlier Apply wrote keep their
    // values.
    void Discard()
    {
        std::lock_guard lock(m_mutex);
        m_staged.clear();
    }
    // Formats the content from the table alone, so values that are staged but not yet applied do
    // not show up in the text.
    HRESULT ContentOut(BSTR* out)
    {
        if (!out)
            return E_POINTER;
        const std::wstring text = Win32Text::FromUtf8(FormatSections(m_table));
        *out = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
        return S_OK;
    }
    // Gives the owning object the same table for its section names and for saving and loading
    // files, so these cover the same settings as the content text.
    const SectionTable& Table() const { return m_table; }

private:
    const SectionTable& m_table;
    // Guards m_staged, since members of one object may be called from several threads.
    std::mutex m_mutex;
    // Setting names with their new values, waiting for Apply; empty when nothing is staged.
    std::map<std::string, Value> m_staged;
};

// Lists the table's section names in table order, converted to wide strings for TextsOut.
std::vector<std::wstring> SectionNames(const SectionTable& table)
{
    std::vector<std::wstring> names;
    for (const auto& section : table)
        names.push_back(Win32Text::FromUtf8(section.name));
    return names;
}

template <typename... Interfaces>
class BareOpticsObject final : public ServerObject<Interfaces...> {
public:
    explicit BareOpticsObject(const char* kind) : ServerObject<Interfaces...>(kind) {}
};

// ---- distortion correction --------------------------------------------------------------------

class DistortionCorrectionObject final : public ServerObject<RaskOpticsLib::IDistortionCorrection> {
public:
    using I = RaskOpticsLib::IDistortionCorrection;
    // The string is the kind of the object, the name under which the server knows it. The object
    // has no fields of its own: two of them handed out to different clients read and write the
    // same settings.
    DistortionCorrectionObject() : ServerObject("DistortionCorrection") {}
    // The number is the member's position in the interface given to Getter. Getter takes the
    // result pointer and calls the lambda to produce the object; the plain setters name interface
    // and position through QYR_SERVER_ENTER instead.
    HRESULT GetDistortion(IUnknown** out) override { return Getter<I>(out, 1, [](IUnknown** o) { return PointOut(o, "Distortion.Distortion"); }); }
    HRESULT SetDistortion(IUnknown* in) override
    {
        QYR_SERVER_ENTER(I, 2);
        return PointIn(in, "Distortion.Distortion");
    }
    HRESULT GetDistortionCorrection(IUnknown** out) override
    {
        return Getter<I>(out, 3, [](IUnknown** o) { return PointOut(o, "Distortion.Correction"); });
    }
    HRESULT SetDistortionCorrection(IUnknown* in) override
    {
        QYR_SERVER_ENTER(I, 4);
        return PointIn(in, "Distortion.Correction");
    }
    HRESULT GetDistortionCorrectionList(SAFEARRAY** out) override
    {
        QYR_SERVER_ENTER(I, 5);
        // Two names are at work: the first picks the array form set by the test, the second is the
        // setting that holds the numbers.
        return RecordsOut(out, "DistortionCorrectionList", Numbers("Distortion.CorrectionList"));
    }
    HRESULT SetDistortionCorrectionList(SAFEARRAY* in) override
    {
        QYR_SERVER_ENTER(I, 6);
        return RecordsIn(in, "Distortion.CorrectionList");
    }
    HRESULT GetStigToStig(IUnknown** out) override { return Getter<I>(out, 7, [](IUnknown** o) { return MatrixOut(o, "Distortion.StigToStig"); }); }
    HRESULT SetStigToStig(IUnknown* in) override
    {
        QYR_SERVER_ENTER(I, 8);
        return MatrixIn(in, "Distortion.StigToStig");
    }
};

// ---- optics alignments ------------------------------------------------------------------------

class HardwareCorrectionObject;   // its member 11 (below, with the deflectors)

// The optics alignments in all their revisions. Single values, matrices and lists go straight to
// settings; the one thing kept in the object is content staged by SetContent, so it must be
// applied or discarded through the same object.
class OpticsAlignmentsObject final : public ServerObject<RaskOpticsLib::IOpticsAlignments6> {
public:
    using I = RaskOpticsLib::IOpticsAlignments;
    using I3 = RaskOpticsLib::IOpticsAlignments3;
    using I4 = RaskOpticsLib::IOpticsAlignments4;
    using I5 = RaskOpticsLib::IOpticsAlignments5;
    using I6 = RaskOpticsLib::IOpticsAlignments6;
    OpticsAlignmentsObject() : ServerObject("OpticsAlignments"), m_content(OpticsSections()) {}

    // Every revision is the same object; each answers unless dropped. A query of a revision is
    // recorded under the revision's identifier (position 0).
    HRESULT QueryInterface(REFIID iid, void** ppv) override
    {
        // Compares against the five revisions before the general lookup, because the base class is
        // given the newest one alone and the older identifiers need this handling.
        for (const IID& revision : {__uuidof(I), __uuidof(I3), __uuidof(I4), __uuidof(I5), __uuidof(I6)})
            if (iid == revision) {
                // Recorded before the answer is decided, so a query for a dropped revision is on
                // record as well.
                Server::Instance().Record(Kind(), iid, 0);
                if (!ppv)
                    return E_POINTER;
                *ppv = nullptr;
                // A dropped revision answers E_NOINTERFACE with a null result, as an object
                // without that revision would, so a client's fallback to another revision can be
                // exercised.
                if (!Server::Instance().Answers(Kind(), iid))
                    return E_NOINTERFACE;
                // One pointer serves the five identifiers, since the newest interface includes the
                // members of the earlier ones at their positions. The reference is added before
                // the pointer is handed out, and the caller has to release it.
                auto* found = static_cast<I6*>(this);
                found->AddRef();
                *ppv = found;
                return S_OK;
            }
        // Identifiers other than the five revisions, IUnknown among them, are left to the common
        // base.
        return ServerObject::QueryInterface(iid, ppv);
    }

    HRESULT SaveToFile(BSTR fileName) override
    {
        QYR_SERVER_ENTER(I, 1);
        // No directory is given here, whereas the custom path members pass theirs together with a
        // final true. The content table decides which settings go into the file.
        return SaveAlignmentFile(m_content.Table(), L"", fileName);
    }
    HRESULT LoadFromFile(BSTR fileName) override
    {
        QYR_SERVER_ENTER(I, 2);
        return LoadAlignmentFile(m_content.Table(), L"", fileName);
    }
    HRESULT GetIntensityList(double* out) override { QYR_SERVER_ENTER(I, 3); return RealOut(out, "Optics.IntensityList"); }
    HRESULT SetIntensityList(double v) override { QYR_SERVER_ENTER(I, 4); return RealIn(v, "Optics.IntensityList"); }
    HRESULT GetIntensityPreset(double* out) override { QYR_SERVER_ENTER(I, 5); return RealOut(out, "Optics.IntensityPreset"); }
    HRESULT SetIntensityPreset(double v) override { QYR_SERVER_ENTER(I, 6); return RealIn(v, "Optics.IntensityPreset"); }
    HRESULT GetDistortionCorrection(IUnknown** out) override
    {
        // The correction object is created over the shared settings, so it needs nothing from this
        // object and may outlive it.
        return Getter<I>(out, 7, [](IUnknown** o) { return HandOut<DistortionCorrectionObject>(o); });
    }
    HRESULT GetImageShiftToBeamShift(IUnknown** out) override
    {
        return Getter<I>(out, 8, [](IUnknown** o) { return MatrixOut(o, "Optics.ImageShiftToBeamShift"); });
    }
    HRESULT SetImageShiftToBeamShift(IUnknown* in) override { QYR_SERVER_ENTER(I, 9); return MatrixIn(in, "Optics.ImageShiftToBeamShift"); }
    HRESULT SaveToRegistry() override
    {
        QYR_SERVER_ENTER(I, 10);
        // Takes no name from the caller; the table is the same one the file members use.
        return SaveAlignmentRegistry(m_content.Table());
    }
    HRESULT GetStemBeamHardwareCorrection(IUnknown** out) override
    {
        return Getter<I>(out, 11, [](IUnknown** o) {
            return HandOut<HardwareCorrectionObject>(o);
        });
    }
    HRESULT GetCondenserCalibration(double* out) override { QYR_SERVER_ENTER(I, 12); return RealOut(out, "Optics.CondenserCalibration"); }
    // Looks up one number in a flat table by three modes. The modes arrive as plain numbers
    // through the interface, so values outside the enumerations are possible and are refused
    // before the index is worked out.
    HRESULT GetCondenserCalibrationForMode(RaskOpticsLib::enObjectiveMode objective, RaskOpticsLib::enProbeMode probe,
                                           RaskOpticsLib::enIlluminationMode illumination, double* out) override
    {
        QYR_SERVER_ENTER(I, 13);
        if (!out)
            return E_POINTER;
        // 3 objective, 2 probe and 4 illumination modes give 24 entries. Objective 1, probe 1,
        // illumination 2 is entry (1 * 2 + 1) * 4 + 2 = 14, and the last one, 2, 1, 3, is entry
        // 23. Without the range test a wrong mode could land on another mode's entry: probe 2 with
        // objective 0 would read that of objective 1, probe 0.
        if (objective < 0 || objective > 2 || probe < 0 || probe > 1 || illumination < 0 || illumination > 3)
            return Refuse(E_INVALIDARG, L"No condenser calibration for this mode.");
        // One value per objective, probe and illumination mode, in that order of nesting.
        *out = Numbers("Optics.CondenserCalibrationTable").at(static_cast<size_t>((objective * 2 + probe) * 4 + illumination));
        return S_OK;
    }
    HRESULT GetGunCrossover(double* out) override { QYR_SERVER_ENTER(I, 14); return RealOut(out, "Optics.GunCrossover"); }
    HRESULT SetGunCrossover(double v) override { QYR_SERVER_ENTER(I, 15); return RealIn(v, "Optics.GunCrossover"); }
    HRESULT GetFocusCorrection(double* out) override { QYR_SERVER_ENTER(I, 16); return RealOut(out, "Optics.FocusCorrection"); }
    HRESULT SetFocusCorrection(double v) override { QYR_SERVER_ENTER(I, 17); return RealIn(v, "Optics.FocusCorrection"); }
    HRESULT GetStemIntensityPreset(double* out) override { QYR_SERVER_ENTER(I, 18); return RealOut(out, "Optics.StemIntensityPreset"); }
    HRESULT SetStemIntensityPreset(double v) override { QYR_SERVER_ENTER(I, 19); return RealIn(v, "Optics.StemIntensityPreset"); }
    HRESULT GetAstigmatismCorrection(IUnknown** out) override
    {
        return Getter<I>(out, 20, [](IUnknown** o) { return MatrixOut(o, "Optics.AstigmatismCorrection"); });
    }
    HRESULT SetAstigmatismCorrection(IUnknown* in) override { QYR_SERVER_ENTER(I, 21); return MatrixIn(in, "Optics.AstigmatismCorrection"); }
    HRESULT GetComaCorrection(IUnknown** out) override
    {
        return Getter<I>(out, 22, [](IUnknown** o) { return MatrixOut(o, "Optics.ComaCorrection"); });
    }
    HRESULT SetComaCorrection(IUnknown* in) override { QYR_SERVER_ENTER(I, 23); return MatrixIn(in, "Optics.ComaCorrection"); }
    HRESULT GetFocusPreset(double* out) override { QYR_SERVER_ENTER(I, 24); return RealOut(out, "Optics.FocusPreset"); }
    HRESULT SetFocusPreset(double v) override { QYR_SERVER_ENTER(I, 25); return RealIn(v, "Optics.FocusPreset"); }
    HRESULT GetIntensityListArray(SAFEARRAY** out) override { QYR_SERVER_ENTER(I, 26); return NumbersOut(out, "Optics.IntensityListArray"); }
    // From here on the members belong to later revisions, and each is entered under the revision
    // that added it: 27 to 30 under I3, 31 under I4, 32 to 36 under I5, 37 and 38 under I6. The
    // positions carry on the count of the first revision.
    HRESULT InitIntensityZoom() override
    {
        QYR_SERVER_ENTER(I3, 27);
        // Sets the zoom to the factor 1.0 through the same checked path as a value from a client.
        return RealIn(1.0, "Optics.IntensityZoom");
    }
    HRESULT ClearFocusCorrectionList() override
    {
        QYR_SERVER_ENTER(I3, 28);
        // The list is emptied, not removed: the setting stays a list of numbers, so Numbers can
        // still read it.
        Server::Instance().Set("Optics.FocusCorrectionList", std::vector<double>{});
        return S_OK;
    }
    HRESULT SetIntensityListArray(SAFEARRAY* in) override { QYR_SERVER_ENTER(I3, 29); return NumbersIn(in, "Optics.IntensityListArray"); }
    HRESULT SetMonoIntensityListArray(SAFEARRAY* in) override { QYR_SERVER_ENTER(I3, 30); return NumbersIn(in, "Optics.MonoIntensityListArray"); }
    HRESULT GetMonoIntensityListArray(SAFEARRAY** out) override { QYR_SERVER_ENTER(I4, 31); return NumbersOut(out, "Optics.MonoIntensityListArray"); }
    HRESULT GetContent(BSTR* out) override { QYR_SERVER_ENTER(I5, 32); return m_content.ContentOut(out); }
    HRESULT GetSections(SAFEARRAY** out) override { QYR_SERVER_ENTER(I5, 33); return TextsOut(out, "OpticsSections", SectionNames(m_content.Table())); }
    // SetContent stages, ApplyContent writes, DiscardContent drops. A client that stops after
    // SetContent has changed nothing on the server.
    HRESULT SetContent(BSTR content, SAFEARRAY* sections) override { QYR_SERVER_ENTER(I5, 34); return m_content.Stage(content, sections); }
    HRESULT ApplyContent() override { QYR_SERVER_ENTER(I5, 35); return m_content.Apply(); }
    HRESULT DiscardContent() override
    {
        QYR_SERVER_ENTER(I5, 36);
        m_content.Discard();
        return S_OK;
    }
    HRESULT SaveToFileCustomPath(BSTR path, BSTR fileName) override
    {
        QYR_SERVER_ENTER(I6, 37);
        // A null path becomes an empty one before the call, because a wstring must not be built
        // from a null pointer. The true distinguishes the call from SaveToFile, which would
        // otherwise look the same for an empty path.
        return SaveAlignmentFile(m_content.Table(), path ? std::wstring(path, SysStringLen(path)) : std::wstring(), fileName, true);
    }
    HRESULT LoadFromFileCustomPath(BSTR path, BSTR fileName) override
    {
        QYR_SERVER_ENTER(I6, 38);
        // Treats the path just as SaveToFileCustomPath does, so a file saved with a null path is
        // looked for under the same arguments.
        return LoadAlignmentFile(m_content.Table(), path ? std::wstring(path, SysStringLen(path)) : std::wstring(), fileName, true);
    }

private:
    // One stage per object, bound at construction to the optics table.
    ContentStage m_content;
};

// ---- gun service and source alignment -----------------------------------------------------------

class SourceAlignmentObject final : public ServerObject<RaskGunLib::ISourceAlignment> {
public:
    using I = RaskGunLib::ISourceAlignment;
    // The same staged content write as for the optics alignments, but over the source table. This
    // interface has no member to discard; staged content goes away when it is applied, replaced by
    // the next SetContent or released with the object.
    SourceAlignmentObject() : ServerObject("SourceAlignment"), m_content(SourceSections()) {}
    HRESULT GetContent(BSTR* out) override { QYR_SERVER_ENTER(I, 1); return m_content.ContentOut(out); }
    HRESULT GetSections(SAFEARRAY** out) override { QYR_SERVER_ENTER(I, 2); return TextsOut(out, "SourceSections", SectionNames(m_content.Table())); }
    HRESULT SetContent(BSTR content, SAFEARRAY* sections) override { QYR_SERVER_ENTER(I, 3); return m_content.Stage(content, sections); }
    HRESULT ApplyContent() override { QYR_SERVER_ENTER(I, 4); return m_content.Apply(); }

private:
    ContentStage m_content;
};


// ---- deflectors -------------------------------------------------------------------------------

// The vector properties of a deflector object: getter and setter at the given positions of the
// current revision, values under `prefix` + property.
#define QYR_VECTOR_PROPERTY(Current, Name, getPosition, setPosition, setting)                                       \
    HRESULT Get##Name(IUnknown** out) override                                                                      \
    {                                                                                                               \
        return Getter<Current>(out, getPosition, [](IUnknown** o) { return PointOut(o, setting); });                \
    }                                                                                                               \
    HRESULT Set##Name(IUnknown* in) override                                                                        \
    {                                                                                                               \
        QYR_SERVER_ENTER(Current, setPosition);                                                                     \
        return PointIn(in, setting);                                                                                \
    }

// Six vector settings and no state of its own. It offers the current and the earlier interface.
class ImageDeflectorAlignmentsObject final
    : public ServerObject<RaskOpticsLib::IImageDeflectorAlignments, RaskOpticsLib::IImageDeflectorAlignmentsEarlier> {
public:
    using I = RaskOpticsLib::IImageDeflectorAlignments;
    ImageDeflectorAlignmentsObject() : ServerObject("ImageDeflectorAlignments") {}
    QYR_VECTOR_PROPERTY(I, Tilt, 1, 2, "ImageDeflectorAlignments.Tilt")
    QYR_VECTOR_PROPERTY(I, Shift, 3, 4, "ImageDeflectorAlignments.Shift")
    QYR_VECTOR_PROPERTY(I, TiltPivotPoint, 5, 6, "ImageDeflectorAlignments.TiltPivotPoint")
    QYR_VECTOR_PROPERTY(I, ShiftPivotPoint, 7, 8, "ImageDeflectorAlignments.ShiftPivotPoint")
    QYR_VECTOR_PROPERTY(I, LowerCorrection, 9, 10, "ImageDeflectorAlignments.LowerCorrection")
    QYR_VECTOR_PROPERTY(I, MagnificationDependentShiftCorrection, 11, 12, "ImageDeflectorAlignments.MagnificationDependentShiftCorrection")
};

// The image deflector. Its raw shift and raw tilt are settings in their own right, unlike those of
// the beam deflector, which are worked out from user value and alignment: writing Shift here does
// not move RawShift.
class ImageDeflectorObject final
    : public ServerObject<RaskOpticsLib::IImageDeflector, RaskOpticsLib::IImageDeflectorEarlier, RaskOpticsLib::IImageDeflectorRawTilt> {
public:
    using I = RaskOpticsLib::IImageDeflector;
    using RawTilt = RaskOpticsLib::IImageDeflectorRawTilt;
    ImageDeflectorObject() : ServerObject("ImageDeflector") {}
    HRESULT GetAlignments(IUnknown** out) override
    {
        return Getter<I>(out, 1, [](IUnknown** o) { return HandOut<ImageDeflectorAlignmentsObject>(o); });
    }
    // Positions start at 2 since GetAlignments is member 1. RawTilt is on a separate interface
    // with its own count, so it starts again at 1.
    QYR_VECTOR_PROPERTY(I, Tilt, 2, 3, "ImageDeflector.Tilt")
    QYR_VECTOR_PROPERTY(I, RawShift, 4, 5, "ImageDeflector.RawShift")
    QYR_VECTOR_PROPERTY(I, Shift, 6, 7, "ImageDeflector.Shift")
    QYR_VECTOR_PROPERTY(RawTilt, RawTilt, 1, 2, "ImageDeflector.RawTilt")
};

// The gun deflector's alignments: vectors through the common property macro, and a spot list as an
// array of point objects.
class GunDeflectorAlignmentsObject final
    : public ServerObject<RaskGunLib::IGunDeflectorAlignments, RaskGunLib::IGunDeflectorAlignmentsEarlier> {
public:
    using I = RaskGunLib::IGunDeflectorAlignments;
    GunDeflectorAlignmentsObject() : ServerObject("GunDeflectorAlignments") {}
    QYR_VECTOR_PROPERTY(I, Tilt, 1, 2, "GunDeflectorAlignments.Tilt")
    QYR_VECTOR_PROPERTY(I, Shift, 3, 4, "GunDeflectorAlignments.Shift")
    QYR_VECTOR_PROPERTY(I, TiltPivotPoint, 5, 6, "GunDeflectorAlignments.TiltPivotPoint")
    QYR_VECTOR_PROPERTY(I, ShiftPivotPoint, 7, 8, "GunDeflectorAlignments.ShiftPivotPoint")
    QYR_VECTOR_PROPERTY(I, LowerCorrection, 9, 10, "GunDeflectorAlignments.LowerCorrection")
    QYR_VECTOR_PROPERTY(I, SpotList, 11, 12, "GunDeflectorAlignments.SpotList")
    HRESULT GetSpotListArray(SAFEARRAY** out) override
    {
        // SpotListArray is a setting apart from the SpotList vector at 11 and 12, so writing one
        // leaves the other as it was.
        QYR_SERVER_ENTER(I, 13);
        return PointsOut(out, "SpotListArray", Numbers("GunDeflectorAlignments.SpotListArray"));
    }
    HRESULT SetSpotListArray(SAFEARRAY* in) override
    {
        QYR_SERVER_ENTER(I, 14);
        return PointsIn(in, "GunDeflectorAlignments.SpotListArray");
    }
};

// The gun deflector, with its alignments and its raw shift. As with the image deflector, the raw
// shift is stored as written and does not take in the alignments' shift.
class GunDeflectorObject final : public ServerObject<RaskGunLib::IGunDeflector, RaskGunLib::IGunDeflectorEarlier> {
public:
    using I = RaskGunLib::IGunDeflector;
    GunDeflectorObject() : ServerObject("GunDeflector") {}
    HRESULT GetAlignments(IUnknown** out) override
    {
        return Getter<I>(out, 1, [](IUnknown** o) { return HandOut<GunDeflectorAlignmentsObject>(o); });
    }
    QYR_VECTOR_PROPERTY(I, RawShift, 2, 3, "GunDeflector.RawShift")
};

// Sums of two settings' vectors, and a vector object's numbers less a setting's.
std::vector<double> Sum(const std::string& a, const std::string& b)
{
    // Both vectors are read anew for each call, so the sum follows a change of either setting. A
    // setting with fewer than two numbers makes at() throw.
    const auto x = Numbers(a), y = Numbers(b);
    return {x.at(0) + y.at(0), x.at(1) + y.at(1)};
}

// Like PointOut, but for a value that is stored nowhere: the raw value exists just as the sum of
// user value and alignment. User (0.20, 0.10) with alignment (0.05, -0.10) gives a point at (0.25,
// 0.00).
HRESULT SumOut(IUnknown** out, const std::string& user, const std::string& alignment)
{
    const auto v = Sum(user, alignment);
    ATL::CComPtr<IPoint2DFloat> point;
    const HRESULT hr = CoCreateInstance(QyrComTypesLib::CLSID_Point2DFloat, nullptr, CLSCTX_ALL, __uuidof(IPoint2DFloat),
                                        reinterpret_cast<void**>(&point));
    if (FAILED(hr))
        return hr;
    point->put_X(v[0]);
    point->put_Y(v[1]);
    *out = point.Detach();
    return S_OK;
}

// A raw value written: the user value becomes the raw value less the alignment's.
HRESULT RawIn(IUnknown* in, const std::string& user, const std::string& alignment)
{
    // PointIn does the reading and checking, so the limits apply to the raw value as given, not to
    // the difference. If it refuses, the user setting has not been touched and the subtraction is
    // not reached.
    if (const HRESULT hr = PointIn(in, user); FAILED(hr))
        return hr;
    const auto raw = Numbers(user), offset = Numbers(alignment);
    // The inverse of SumOut: with alignment (0.05, -0.10) a raw value of (0.25, 0.00) leaves the
    // user value (0.20, 0.10), and reading the raw value back gives what was written, apart from
    // rounding. The alignment itself is not changed.
    Server::Instance().Set(user, std::vector<double>{raw.at(0) - offset.at(0), raw.at(1) - offset.at(1)});
    return S_OK;
}

// The five values of the beam deflector's alignment set (the layered form's accessor hands out a
// new one over the same values).
class BeamDeflectorAlignmentSetObject final : public ServerObject<RaskOpticsLib::IBeamDeflectorAlignmentSet> {
public:
    using I = RaskOpticsLib::IBeamDeflectorAlignmentSet;
    BeamDeflectorAlignmentSetObject() : ServerObject("BeamDeflectorAlignmentSet") {}
    // The setting names are those of BeamDeflectorAlignmentsObject, so a value written through
    // either object is read through the other. A renamed setting has to be changed in both.
    QYR_VECTOR_PROPERTY(I, Tilt, 1, 2, "BeamDeflectorAlignments.Tilt")
    QYR_VECTOR_PROPERTY(I, Shift, 3, 4, "BeamDeflectorAlignments.Shift")
    QYR_VECTOR_PROPERTY(I, TiltPivotPoint, 5, 6, "BeamDeflectorAlignments.TiltPivotPoint")
    QYR_VECTOR_PROPERTY(I, ShiftPivotPoint, 7, 8, "BeamDeflectorAlignments.ShiftPivotPoint")
    QYR_VECTOR_PROPERTY(I, LowerCorrection, 9, 10, "BeamDeflectorAlignments.LowerCorrection")
};

// The beam deflector's alignments in their three forms over one set of seven values. The base and
// extended forms share their members (one override serves both; calls are recorded under the
// extended form's identifier, its positions); the extended form's member 11 is reserved.
class BeamDeflectorAlignmentsObject final
    : public ServerObject<RaskOpticsLib::IBeamDeflectorAlignmentsLayered, RaskOpticsLib::IBeamDeflectorAlignmentsExtended,
                          RaskOpticsLib::IBeamDeflectorAlignments> {
public:
    using I = RaskOpticsLib::IBeamDeflectorAlignmentsExtended;
    using Layered = RaskOpticsLib::IBeamDeflectorAlignmentsLayered;
    BeamDeflectorAlignmentsObject() : ServerObject("BeamDeflectorAlignments") {}
    QYR_VECTOR_PROPERTY(I, Tilt, 1, 2, "BeamDeflectorAlignments.Tilt")
    QYR_VECTOR_PROPERTY(I, Shift, 3, 4, "BeamDeflectorAlignments.Shift")
    QYR_VECTOR_PROPERTY(I, TiltPivotPoint, 5, 6, "BeamDeflectorAlignments.TiltPivotPoint")
    QYR_VECTOR_PROPERTY(I, ShiftPivotPoint, 7, 8, "BeamDeflectorAlignments.ShiftPivotPoint")
    QYR_VECTOR_PROPERTY(I, LowerCorrection, 9, 10, "BeamDeflectorAlignments.LowerCorrection")
    HRESULT Reserved11() override { QYR_SERVER_ENTER(I, 11); return ServerNotImplemented(); }
    // The positions jump from 10 to 12 because the reserved member takes 11; it is still entered
    // under its position, but answers as not implemented.
    QYR_VECTOR_PROPERTY(I, PerpendicularCorrection, 12, 13, "BeamDeflectorAlignments.PerpendicularCorrection")
    QYR_VECTOR_PROPERTY(I, DarkFieldBeamTiltCalibration, 14, 15, "BeamDeflectorAlignments.DarkFieldBeamTiltCalibration")
    HRESULT GetAlignmentSet(IUnknown** out) override
    {
        // Recorded under the layered interface, where the accessor has position 5, and not under
        // the extended form used by the other members.
        return Getter<Layered>(out, 5, [](IUnknown** o) { return HandOut<BeamDeflectorAlignmentSetObject>(o); });
    }
};

// The beam DC deflector: shift and dark-field tilt are the user values; the raw shift and raw tilt
// are those plus the alignments' shift and tilt (setting a raw value moves the user value).
class BeamDeflectorObject final
    : public ServerObject<RaskOpticsLib::IBeamDeflectorExtended, RaskOpticsLib::IBeamDeflector, RaskOpticsLib::IBeamDeflectorRawTilt> {
public:
    using I = RaskOpticsLib::IBeamDeflectorExtended;
    using RawTilt = RaskOpticsLib::IBeamDeflectorRawTilt;
    BeamDeflectorObject() : ServerObject("BeamDeflector") {}
    HRESULT GetAlignments(IUnknown** out) override
    {
        return Getter<I>(out, 1, [](IUnknown** o) { return HandOut<BeamDeflectorAlignmentsObject>(o); });
    }
    // The user value. Writing it moves the raw shift by the same amount, because GetRawShift adds
    // the alignments' shift to it at each call.
    QYR_VECTOR_PROPERTY(I, Shift, 2, 3, "BeamDeflector.Shift")
    HRESULT GetRawShift(IUnknown** out) override
    {
        return Getter<I>(out, 4, [](IUnknown** o) { return SumOut(o, "BeamDeflector.Shift", "BeamDeflectorAlignments.Shift"); });
    }
    HRESULT SetRawShift(IUnknown* in) override
    {
        QYR_SERVER_ENTER(I, 5);
        // Writes the user shift, not a raw setting. A change of the alignments' shift afterwards
        // moves the raw shift again and leaves the user shift alone.
        return RawIn(in, "BeamDeflector.Shift", "BeamDeflectorAlignments.Shift");
    }
    // This is the user half of the raw tilt below; the other half is the Tilt of the alignments.
    QYR_VECTOR_PROPERTY(I, DarkFieldBeamTilt, 6, 7, "BeamDeflector.DarkFieldBeamTilt")
    HRESULT GetRawTilt(IUnknown** out) override
    {
        return Getter<RawTilt>(out, 2, [](IUnknown** o) { return SumOut(o, "BeamDeflector.DarkFieldBeamTilt", "BeamDeflectorAlignments.Tilt"); });
    }
    HRESULT SetRawTilt(IUnknown* in) override
    {
        // Entered under the raw tilt interface, whose members for the raw tilt are 2 and 3. The
        // value written lands in the dark-field tilt.
        QYR_SERVER_ENTER(RawTilt, 3);
        return RawIn(in, "BeamDeflector.DarkFieldBeamTilt", "BeamDeflectorAlignments.Tilt");
    }
};

// The beam AC deflector's alignments: the scan rotation correction undoes the column's scan
// rotation, plus a fixed offset ("BeamAcDeflector.ScanRotationOffset").
class BeamAcDeflectorAlignmentsObject final : public ServerObject<RaskOpticsLib::IBeamAcDeflectorAlignments> {
public:
    using I = RaskOpticsLib::IBeamAcDeflectorAlignments;
    BeamAcDeflectorAlignmentsObject() : ServerObject("BeamAcDeflectorAlignments") {}
    // Computed at each call from two settings, so it follows the column's scan rotation without
    // being told. With an offset of 0.1 and a rotation of 0.5 the correction is -0.4. There is no
    // setter, as there is no stored value to set.
    HRESULT GetScanRotationCorrection(double* out) override
    {
        QYR_SERVER_ENTER(I, 1);
        if (!out)
            return E_POINTER;
        *out = std::get<double>(Server::Instance().Get("BeamAcDeflector.ScanRotationOffset")) -
               std::get<double>(Server::Instance().Get("Column.ScanRotation"));
        return S_OK;
    }
};

// Gives access to the alignments and nothing else; they are created anew over the shared settings.
class BeamAcDeflectorObject final : public ServerObject<RaskOpticsLib::IBeamAcDeflector> {
public:
    using I = RaskOpticsLib::IBeamAcDeflector;
    BeamAcDeflectorObject() : ServerObject("BeamAcDeflector") {}
    HRESULT GetAlignments(IUnknown** out) override
    {
        return Getter<I>(out, 1, [](IUnknown** o) { return HandOut<BeamAcDeflectorAlignmentsObject>(o); });
    }
};

// The condenser DC deflector's alignments: the preferred and fallback forms share their members
// (calls recorded under the preferred form's positions); the shift offset has its own interface.
class CondenserDeflectorAlignmentsObject final
    : public ServerObject<RaskOpticsLib::ICondenserDeflectorAlignments, RaskOpticsLib::ICondenserDeflectorAlignmentsEarlier,
                          RaskOpticsLib::ICondenserDeflectorShiftOffset> {
public:
    using I = RaskOpticsLib::ICondenserDeflectorAlignments;
    using ShiftOffset = RaskOpticsLib::ICondenserDeflectorShiftOffset;
    CondenserDeflectorAlignmentsObject() : ServerObject("CondenserDeflectorAlignments") {}
    // The condenser's own settings under its own prefix, so nothing here is shared with the beam
    // deflector's alignments despite the equal property names.
    QYR_VECTOR_PROPERTY(I, Tilt, 1, 2, "CondenserDeflectorAlignments.Tilt")
    QYR_VECTOR_PROPERTY(I, Shift, 3, 4, "CondenserDeflectorAlignments.Shift")
    QYR_VECTOR_PROPERTY(I, TiltPivotPoint, 5, 6, "CondenserDeflectorAlignments.TiltPivotPoint")
    QYR_VECTOR_PROPERTY(I, ShiftPivotPoint, 7, 8, "CondenserDeflectorAlignments.ShiftPivotPoint")
    QYR_VECTOR_PROPERTY(I, LowerCorrection, 9, 10, "CondenserDeflectorAlignments.LowerCorrection")
    HRESULT Reserved11() override { QYR_SERVER_ENTER(I, 11); return ServerNotImplemented(); }
    QYR_VECTOR_PROPERTY(I, TiltOffset, 12, 13, "CondenserDeflectorAlignments.TiltOffset")
    HRESULT Reserved1() override { QYR_SERVER_ENTER(ShiftOffset, 1); return ServerNotImplemented(); }
    HRESULT Reserved2() override { QYR_SERVER_ENTER(ShiftOffset, 2); return ServerNotImplemented(); }
    // On this interface the two members before it are reserved, so the shift offset starts at
    // position 3. The tilt offset, by contrast, belongs to the main interface at 12 and 13.
    QYR_VECTOR_PROPERTY(ShiftOffset, ShiftOffset, 3, 4, "CondenserDeflectorAlignments.ShiftOffset")
};

// The condenser deflector offers its alignments alone. DeflectorCollectionObject decides whether
// the column has one to hand out.
class CondenserDeflectorObject final
    : public ServerObject<RaskOpticsLib::ICondenserDeflector, RaskOpticsLib::ICondenserDeflectorEarlier> {
public:
    using I = RaskOpticsLib::ICondenserDeflector;
    CondenserDeflectorObject() : ServerObject("CondenserDeflector") {}
    HRESULT GetAlignments(IUnknown** out) override
    {
        return Getter<I>(out, 1, [](IUnknown** o) { return HandOut<CondenserDeflectorAlignmentsObject>(o); });
    }
};

// Kinds 0 to 4 hand out the beam DC, gun DC, image DC, condenser DC and beam AC deflectors, through
// the current interface and the legacy one alike. A column with two condenser lenses
// ("Configuration.CondenserLensSystem" 1) answers kind 3 with success and no object.
class DeflectorCollectionObject final
    : public ServerObject<RaskOpticsLib::IDeflectorCollection, RaskOpticsLib::IDeflectorCollectionLegacy> {
public:
    using I = RaskOpticsLib::IDeflectorCollection;
    DeflectorCollectionObject() : ServerObject("DeflectorCollection") {}
    HRESULT GetDeflector(std::int32_t kind, IUnknown** out) override
    {
        // The kind is copied into the lambda, whose return type is spelled out because its
        // branches return results from different calls.
        return Getter<I>(out, 1, [kind](IUnknown** o) -> HRESULT {
            switch (kind) {
            case 0: return HandOut<BeamDeflectorObject>(o);
            case 1: return HandOut<GunDeflectorObject>(o);
            case 2: return HandOut<ImageDeflectorObject>(o);
            case 3:
                // The configuration is read at each request, so a test can change the lens system
                // between two calls and get the other answer. Nothing is written to o in this
                // case, which is how the client receives success without an object.
                if (std::get<std::int32_t>(Server::Instance().Get("Configuration.CondenserLensSystem")) == 1)
                    return S_OK;
                return HandOut<CondenserDeflectorObject>(o);
            case 4: return HandOut<BeamAcDeflectorObject>(o);
            // Negative kinds end up here as well, since the kind is a signed number from the
            // client.
            default: return Refuse(E_INVALIDARG, L"There is no deflector of this kind.");
            }
        });
    }
};

// ---- AC-deflector hardware correction --------------------------------------------------------------

// The eight corrections of one switch index: a copy, changed only here until handed back.
class HardwareCorrectionDataObject final : public ServerObject<RaskOpticsLib::IAcDeflectorHardwareCorrectionData> {
public:
    using I = RaskOpticsLib::IAcDeflectorHardwareCorrectionData;
    // Takes the values by value and moves them in, so the object has its own copy. Editing it does
    // not reach the server until it is given to SetCorrections.
    explicit HardwareCorrectionDataObject(std::vector<double> values)
        : ServerObject("AcDeflectorHardwareCorrectionData"), m_values(std::move(values))
    {
    }
    HRESULT GetCorrectionValue(RaskOpticsLib::enAcDeflector deflector, double* out) override
    {
        QYR_SERVER_ENTER(I, 1);
        if (!out)
            return E_POINTER;
        // The enumeration arrives as a plain number, so it is tested against the eight
        // corrections, 0 to 7, before it is used as an index.
        if (deflector < 0 || deflector > 7)
            return Refuse(E_INVALIDARG, L"There is no AC deflector with this value.");
        std::lock_guard lock(m_mutex);
        *out = m_values.at(static_cast<std::size_t>(deflector));
        return S_OK;
    }
    HRESULT SetCorrectionValue(RaskOpticsLib::enAcDeflector deflector, double value) override
    {
        QYR_SERVER_ENTER(I, 2);
        if (deflector < 0 || deflector > 7)
            return Refuse(E_INVALIDARG, L"There is no AC deflector with this value.");
        // Checked on entry, so a refused value leaves the copy as it was. The lock is taken after
        // the checks, just for the store.
        if (const HRESULT hr = CheckTarget(value, L"The correction value"); FAILED(hr))
            return hr;
        std::lock_guard lock(m_mutex);
        m_values.at(static_cast<std::size_t>(deflector)) = value;
        return S_OK;
    }
    std::vector<double> Values()
    {
        std::lock_guard lock(m_mutex);
        return m_values;
    }

private:
    // Guards m_values, as one data object can be read and changed from several threads.
    std::mutex m_mutex;
    std::vector<double> m_values;
};

// Switch indices "HardwareCorrection.Minimum" to ".Maximum", the present one ".Current"; the
// corrections of index k in "HardwareCorrection.<k>". An index outside the range is refused.
class HardwareCorrectionObject final : public ServerObject<RaskOpticsLib::IAcDeflectorHardwareCorrection> {
public:
    using I = RaskOpticsLib::IAcDeflectorHardwareCorrection;
    HardwareCorrectionObject() : ServerObject("AcDeflectorHardwareCorrection") {}
    HRESULT GetCurrentSwitchIndex(std::uint32_t* out) override { QYR_SERVER_ENTER(I, 1); return IndexOut(out, "HardwareCorrection.Current"); }
    HRESULT GetMinimumSwitchIndex(std::uint32_t* out) override { QYR_SERVER_ENTER(I, 2); return IndexOut(out, "HardwareCorrection.Minimum"); }
    HRESULT GetMaximumSwitchIndex(std::uint32_t* out) override { QYR_SERVER_ENTER(I, 3); return IndexOut(out, "HardwareCorrection.Maximum"); }
    // Hands out a snapshot: the numbers are copied into a new data object, so a later
    // SetCorrections does not alter objects already given out. For index 3 they come from
    // "HardwareCorrection.3".
    HRESULT GetCorrections(std::uint32_t index, IUnknown** out) override
    {
        return Getter<I>(out, 4, [index](IUnknown** o) -> HRESULT {
            // Tested before the setting's name is built, so no name is made up for an index
            // outside the range.
            if (!InRange(index))
                return Refuse(E_INVALIDARG, L"The switch index is outside the coarse attenuator's range.");
            return HandOut<HardwareCorrectionDataObject>(o, Numbers("HardwareCorrection." + std::to_string(index)));
        });
    }
    // Completes the cycle of GetCorrections, SetCorrectionValue and SetCorrections. The index need
    // not be the one the data came from, so corrections can be copied from one switch index to
    // another.
    HRESULT SetCorrections(std::uint32_t index, IUnknown* data) override
    {
        QYR_SERVER_ENTER(I, 5);
        if (!InRange(index))
            return Refuse(E_INVALIDARG, L"The switch index is outside the coarse attenuator's range.");
        ATL::CComPtr<RaskOpticsLib::IAcDeflectorHardwareCorrectionData> typed;
        // Works through the interface and not through a cast to the class here, so a data object
        // that a client implements itself is accepted too.
        if (!data || FAILED(data->QueryInterface(__uuidof(RaskOpticsLib::IAcDeflectorHardwareCorrectionData), reinterpret_cast<void**>(&typed))) ||
            !typed)
            return Refuse(E_INVALIDARG, L"The value is not a correction-data object.");
        // The eight values are gathered first and stored together. If one cannot be read, its
        // error code is returned as it came and the setting keeps its former eight.
        std::vector<double> values(8);
        for (std::int32_t v = 0; v < 8; ++v)
            if (const HRESULT hr = typed->GetCorrectionValue(static_cast<RaskOpticsLib::enAcDeflector>(v), &values[static_cast<std::size_t>(v)]);
                FAILED(hr))
                return hr;
        // Values from an object of this server were checked when they were set, but those of a
        // client's own object have passed no check yet.
        if (const HRESULT hr = CheckTargets(values, L"A correction value"); FAILED(hr))
            return hr;
        Server::Instance().Set("HardwareCorrection." + std::to_string(index), values);
        return S_OK;
    }

private:
    // The settings hold signed numbers while the interface hands out unsigned ones, hence the
    // cast.
    static HRESULT IndexOut(std::uint32_t* out, const char* name)
    {
        if (!out)
            return E_POINTER;
        *out = static_cast<std::uint32_t>(std::get<std::int32_t>(Server::Instance().Get(name)));
        return S_OK;
    }
    // Both ends belong to the range: with minimum 1 and maximum 4, the indices 1 and 4 pass and 0
    // and 5 do not. The limits are read at each call, so a changed setting takes effect at once.
    static bool InRange(std::uint32_t index)
    {
        const auto minimum = static_cast<std::uint32_t>(std::get<std::int32_t>(Server::Instance().Get("HardwareCorrection.Minimum")));
        const auto maximum = static_cast<std::uint32_t>(std::get<std::int32_t>(Server::Instance().Get("HardwareCorrection.Maximum")));
        return index >= minimum && index <= maximum;
    }
};

// ---- stigmators ---------------------------------------------------------------------------------

// The alignments of the stigmator with `code`: the deflection factor ("Stigmators.<code>.
// DeflectionFactor", M11 to M23) and, for the condenser three-fold stigmator (5) only, its
// three-fold-to-two-fold factor ("Stigmators.5.ThreeFoldFactor").
class StigmatorAlignmentsObject final
    : public ServerObject<RaskOpticsLib::IStigmatorAlignments, RaskOpticsLib::ICondenserStigmator3FoldAlignments> {
public:
    using I = RaskOpticsLib::IStigmatorAlignments;
    using ThreeFold = RaskOpticsLib::ICondenserStigmator3FoldAlignments;
    // The prefix is built once from the code: code 2 gives "Stigmators.2.", to which the members
    // add the name of their setting.
    explicit StigmatorAlignmentsObject(std::int32_t code)
        : ServerObject("StigmatorAlignments"), m_prefix("Stigmators." + std::to_string(code) + "."), m_code(code)
    {
    }
    HRESULT IsDeflectionFactorSupported(VARIANT_BOOL* out) override
    {
        QYR_SERVER_ENTER(I, 1);
        if (!out)
            return E_POINTER;
        *out = static_cast<VARIANT_BOOL>(std::get<std::int32_t>(Server::Instance().Get("Stigmators.DeflectionFactorSupported")));
        return S_OK;
    }
    HRESULT GetDeflectionFactor(IUnknown** out) override
    {
        const std::string name = m_prefix + "DeflectionFactor";
        // The lambda refers to the local name, so it may be used just while this call is running.
        return Getter<I>(out, 2, [&name](IUnknown** o) { return MatrixOut(o, name); });
    }
    HRESULT SetDeflectionFactor(IUnknown* in) override
    {
        QYR_SERVER_ENTER(I, 3);
        return MatrixIn(in, m_prefix + "DeflectionFactor");
    }
    HRESULT GetDeflection3FoldTo2FoldFactor(IUnknown** out) override
    {
        // The setting's name is fixed to 5 and does not use the prefix, since AnswersNow grants
        // this interface to code 5 alone.
        return Getter<ThreeFold>(out, 4, [](IUnknown** o) { return MatrixOut(o, "Stigmators.5.ThreeFoldFactor"); });
    }
    HRESULT SetDeflection3FoldTo2FoldFactor(IUnknown* in) override
    {
        QYR_SERVER_ENTER(ThreeFold, 5);
        return MatrixIn(in, "Stigmators.5.ThreeFoldFactor");
    }

protected:
    // Refuses the three-fold interface on the alignments of the other stigmators, although the
    // class implements it for every code. The remaining interfaces are not restricted here.
    bool AnswersNow(REFIID iid) override { return iid != __uuidof(ThreeFold) || m_code == 5; }

private:
    std::string m_prefix;
    std::int32_t m_code;
};

class StigmatorObject final : public ServerObject<RaskOpticsLib::IStigmator> {
public:
    using I = RaskOpticsLib::IStigmator;
    // Keeps the full name of the input setting and also the bare code, which is passed on to the
    // alignments. For code 0 the name is "Stigmators.0.Input".
    explicit StigmatorObject(std::int32_t code) : ServerObject("Stigmator"), m_input("Stigmators." + std::to_string(code) + ".Input"), m_code(code) {}
    HRESULT GetInputValue(IUnknown** out) override
    {
        return Getter<I>(out, 1, [this](IUnknown** o) { return PointOut(o, m_input); });
    }
    HRESULT SetInputValue(IUnknown* in) override
    {
        QYR_SERVER_ENTER(I, 2);
        return PointIn(in, m_input);
    }
    HRESULT GetAlignments(IUnknown** out) override
    {
        const std::int32_t code = m_code;
        return Getter<I>(out, 3, [code](IUnknown** o) { return HandOut<StigmatorAlignmentsObject>(o, code); });
    }

private:
    std::string m_input;
    std::int32_t m_code;
};

// Codes 0 to 5 on every column; 6 (probe-corrector B2) and 8 need a probe corrector, 7 an image
// corrector (`Configuration.ProbeCorrector`, `.ImageCorrector`).
class StigmatorCollectionObject final : public ServerObject<RaskOpticsLib::IStigmatorCollection> {
public:
    using I = RaskOpticsLib::IStigmatorCollection;
    StigmatorCollectionObject() : ServerObject("StigmatorCollection") {}
    HRESULT GetStigmator(std::int32_t code, IUnknown** out) override
    {
        return Getter<I>(out, 1, [code](IUnknown** o) -> HRESULT {
            // Reads a configuration switch, where any number other than 0 means that the part is
            // present.
            const auto flag = [](const char* name) { return std::get<std::int32_t>(Server::Instance().Get(name)) != 0; };
            // The range is tested first, so a code that exists nowhere gives E_INVALIDARG, while a
            // known one that this column lacks gives E_FAIL below. Without a probe corrector, code
            // 9 is the first case and code 6 the second.
            if (code < 0 || code > 8)
                return Refuse(E_INVALIDARG, L"There is no stigmator with this code.");
            // The switches are read just for the codes that depend on them, and at each request,
            // so a column can be reconfigured between calls.
            if (((code == 6 || code == 8) && !flag("Configuration.ProbeCorrector")) || (code == 7 && !flag("Configuration.ImageCorrector")))
                return Refuse(E_FAIL, L"This column has no such stigmator.");
            return HandOut<StigmatorObject>(o, code);
        });
    }
};

#undef QYR_VECTOR_PROPERTY

// Turns HandOut into a function that returns the object. The HRESULT is not passed on, so the
// caller has to test the pointer: it starts as null and stays so if HandOut stores nothing.
template <typename T>
IUnknown* NewObject()
{
    IUnknown* out = nullptr;
    HandOut<T>(&out);
    return out;
}

} // namespace OpticsObjects

// These three functions are the way in for code that cannot see the classes above; the other
// objects are reached through the ones handed out here and by NewOpticsAlignments.
HRESULT HandOutSourceAlignment(IUnknown** out) { return HandOut<OpticsObjects::SourceAlignmentObject>(out); }
HRESULT HandOutDeflectorCollection(IUnknown** out) { return HandOut<OpticsObjects::DeflectorCollectionObject>(out); }
HRESULT HandOutStigmatorCollection(IUnknown** out) { return HandOut<OpticsObjects::StigmatorCollectionObject>(out); }

} // namespace Qyr::InstrumentServer::Detail

namespace Qyr::InstrumentServer {

// Returns the object as a bare IUnknown, from which the caller queries the revision it wants, and
// that query goes through the object's own QueryInterface.
IUnknown* NewOpticsAlignments() { return Detail::OpticsObjects::NewObject<Detail::OpticsObjects::OpticsAlignmentsObject>(); }

} // namespace Qyr::InstrumentServer
