// System parameters: the keyboard-cues setting, kept per user as a DWORD in the registry stand-in
// (HKEY_CURRENT_USER\Control Panel\Accessibility\Keyboard Cues, value "On"); absent means off.
#include "winuser.h"
#include "errhandlingapi.h"
#include "winerror.h"
#include "winreg.h"

#include <cstdint>

namespace {

const wchar_t* const keyboardCuesKey = L"Control Panel\\Accessibility\\Keyboard Cues";
const wchar_t* const keyboardCuesValue = L"On";

} // namespace

BOOL SystemParametersInfoW(UINT action, UINT uiParam, PVOID param, UINT winIni)
{
    // For reading, param is the address of a BOOL that receives the setting.
    if (action == SPI_GETKEYBOARDCUES) {
        if (param == nullptr) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        // Any failed read, such as a missing key or a value of another type, sets this back to 0,
        // so the caller sees "off" and the call still succeeds.
        DWORD value = 0;
        DWORD size = sizeof(value);
        if (RegGetValueW(HKEY_CURRENT_USER, keyboardCuesKey, keyboardCuesValue, RRF_RT_REG_DWORD, nullptr, &value,
                         &size) != ERROR_SUCCESS)
            value = 0;
        *static_cast<BOOL*>(param) = value != 0 ? TRUE : FALSE;
        return TRUE;
    }
    if (action == SPI_SETKEYBOARDCUES) {
        // For writing, param carries the setting itself and is not dereferenced: null means off,
        // anything else is stored as 1.
        const DWORD value = reinterpret_cast<std::uintptr_t>(param) != 0 ? 1 : 0;
        HKEY key = nullptr;
        // Creates the key if it is absent, so the first write needs no preparation.
        LSTATUS status = RegCreateKeyExW(HKEY_CURRENT_USER, keyboardCuesKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                         &key, nullptr);
        if (status == ERROR_SUCCESS) {
            status = RegSetValueExW(key, keyboardCuesValue, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                                    sizeof(value));
            // The key is closed whether or not the write succeeded; status still holds the write's
            // result.
            RegCloseKey(key);
        }
        if (status != ERROR_SUCCESS) {
            // The registry functions return their error code, so it is handed on as the last error
            // here.
            SetLastError(DWORD(status));
            return FALSE;
        }
        return TRUE;
    }
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
}
