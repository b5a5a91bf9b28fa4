#pragma once
// The instrument plug-in loader: finds, among the libraries beside Gantry named "Kelvo." + name +
// ".dll", the first one whose SupportsInstrumentServer answers true, pins it for the life of the
// process, creates its root object and initialises it. Plug-ins are bound at run time only.
//
// Internal to Gantry; exported only so that Gantry's tests reach the loader (with a folder of
// their own) without a second copy of Gantry in the test process.

#include "Gantry/GantryExport.h"

#include <windef.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Qyr::Tem::Kelvo {

class IInternalInstrumentControl;

// Owns one reference to a loaded library.
class GANTRY_EXPORT ScopedDLL {
public:
    // Loads the library; on failure std::runtime_error "Library '<path>' could not be loaded.
    // Reason: <system text>".
    explicit ScopedDLL(const wchar_t* path);
    virtual ~ScopedDLL();
    ScopedDLL(const ScopedDLL&) = delete;
    ScopedDLL& operator=(const ScopedDLL&) = delete;

    // The export of that name; std::runtime_error "Function '<name>' not found in library." when
    // it has none.
    void* GetFunction(const char* name) const;
    HMODULE Handle() const { return m_module; }

private:
    HMODULE m_module = nullptr;
};

// One loaded plug-in: the library and the root object made by its CreateInstrumentControl.
class GANTRY_EXPORT IKelvo {
public:
    virtual IInternalInstrumentControl* GetInstrumentControl() = 0;
    virtual ~IKelvo();
    static std::unique_ptr<IKelvo> Create(std::shared_ptr<ScopedDLL> library);
};

class GANTRY_EXPORT Kelvo final : public IKelvo {
public:
    explicit Kelvo(std::shared_ptr<ScopedDLL> library);
    ~Kelvo() override;
    Kelvo(const Kelvo&) = delete;
    Kelvo& operator=(const Kelvo&) = delete;
    IInternalInstrumentControl* GetInstrumentControl() override;

private:
    std::shared_ptr<ScopedDLL> m_library;
    IInternalInstrumentControl* m_control = nullptr;
};

class GANTRY_EXPORT IKelvoLoader {
public:
    // An initialised plug-in object, never empty; every failure is a KelvoException.
    virtual std::unique_ptr<IKelvo> Load() = 0;
    virtual ~IKelvoLoader();
    static std::unique_ptr<IKelvoLoader> Create();
};

class GANTRY_EXPORT KelvoLoader final : public IKelvoLoader {
public:
    KelvoLoader();
    // Searches Gantry's own folder.
    std::unique_ptr<IKelvo> Load() override;
    // The same search in `folder` (the seam the tests use).
    std::unique_ptr<IKelvo> LoadFrom(const std::wstring& folder);

    // The full paths of the folder's entries whose name begins with `prefix` and whose extension
    // (from the last dot) is `extension`, both compared with case, in listing order.
    static std::vector<std::wstring> GetFilePaths(const std::wstring& folder, const std::wstring& prefix,
                                                  const std::wstring& extension);
    // The folder of the library that holds the loader, read whole however long.
    static std::wstring GetModuleFolder();
};

namespace Testing {
// Makes every loader made by IKelvoLoader::Create search `folder` instead of Gantry's own; an
// empty value restores Gantry's folder.
GANTRY_EXPORT void SetPluginFolder(std::optional<std::wstring> folder);
} // namespace Testing

} // namespace Qyr::Tem::Kelvo
