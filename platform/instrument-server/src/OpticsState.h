#pragma once
// The optics and gun-alignment state of the simulated server: the named sections its content
// texts, files and registry copies hold, their text format, and the array forms tests choose.

#include "ServerCore.h"

#include "InstrumentServer/OpticsObjects.h"

#include <win32text.h>

#include <string>
#include <vector>

namespace Qyr::InstrumentServer::Detail {

// A section of alignment content: its name and the settings it holds.
struct Section {
    std::string name;
    std::vector<std::string> settings;
};
using SectionTable = std::vector<Section>;

const SectionTable& OpticsSections();
const SectionTable& SourceSections();

// The text of every section: "[name]" lines, each followed by "setting=value" lines (numbers in
// round-trip precision, lists comma-separated, texts as they are).
std::string FormatSections(const SectionTable& table);
// Takes the sections `names` from `text` into `values`; false with `error` for a malformed text,
// an unknown section or setting, a value of the wrong form, or a named section the text lacks.
bool ParseSections(const SectionTable& table, const std::string& text, const std::vector<std::string>& names,
                   std::map<std::string, Value>& values, std::string& error);

// Alignment files: a bare file name in the alignment folder, or, with `customPath`, in the
// existing folder `path`. Unsafe names are refused with E_INVALIDARG; every failure sets error
// information.
HRESULT SaveAlignmentFile(const SectionTable& table, const std::wstring& path, BSTR fileName, bool customPath = false);
HRESULT LoadAlignmentFile(const SectionTable& table, const std::wstring& path, BSTR fileName, bool customPath = false);
// Every value as text under HKEY_LOCAL_MACHINE\SOFTWARE\Qyr\OpticsAlignments.
HRESULT SaveAlignmentRegistry(const SectionTable& table);

ArrayForm FormOf(const std::string& array);

// A new source alignment (kind "SourceAlignment") for the gun's service member 1.
HRESULT HandOutSourceAlignment(IUnknown** out);

} // namespace Qyr::InstrumentServer::Detail
