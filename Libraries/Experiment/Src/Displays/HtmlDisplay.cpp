/*
 * Turns quantification results and notices into HTML entries for a Text that the display owns, and
 * keeps a view in step with that Text. Entries are built as plain strings by the HtmlLog helpers
 * and appended to the Text; its data-changed signal then carries the new content to the view.
 * Edits made in the view take the opposite way, through TextChanged into the Text. Strings from
 * outside pass through EscapeHtml before they join the markup, while the application log gets them
 * unescaped.
 */
#include "Displays/HtmlDisplay.h"

#include "Experiment/Experiment.h"
#include "ExperimentLogger.h"
#include "Markers/Markers.h"
#include "Strings/StringConversion.h"

#include "BrixDatabase/BrixDatabase.h"
#include "BrixLib/Quantifier.h"

#include <boost/log/sources/record_ostream.hpp>

#include <iomanip>
#include <sstream>

namespace Qyr::Oskel::DataModel {

namespace HtmlLog {

// Makes one wide character of each byte without decoding, so the result is right for ASCII text.
// Text that may hold other characters needs a real conversion such as
// Conversion::String::FromUtf8.
std::wstring Widen(const std::string& text)
{
    return std::wstring(text.begin(), text.end());
}

// "Loaded files:" and each non-empty database path, one a line; empty without any path.
std::wstring LoadedFilesEntry(const Brix::BrixDatabase& database)
{
    const std::wstring paths[] = {database.GetEnergiesFilePath(), database.GetIntensitiesFilePath(),
                                  database.GetKfactorsFilePath()};
    // The heading is written with the first path found, so a database without paths gives an empty
    // string, which the caller takes as the sign to append nothing.
    std::wostringstream entry;
    bool any = false;
    for (const auto& path : paths) {
        if (path.empty())
            continue;
        if (!any)
            entry << L"Loaded files:\n";
        any = true;
        entry << EscapeHtml(path) << L"\n";
    }
    return entry.str();
}

// Builds the table as one string. The K-factor title and the K-factor cells depend on the same
// flag, so each row has as many cells as the header: eight, or nine with K-factors.
std::wstring CompositionEntry(const Imaging::Brix::Composition& composition, const std::wstring& spectrumName,
                              const Imaging::Brix::AtomicInfo& atomic, bool withKfactor)
{
    std::wostringstream entry;
    entry << L"Analysis of spectrum: " << EscapeHtml(spectrumName) << L"<br>";
    entry << L"<table border=1 width=800 style=\""
          << L"table {  border-style: solid;  border-color: black;  width: 800px;}" << L"\">";
    entry << L"<thead>" << L"<tr>";
    const wchar_t* titles[] = {L"Z",
                               L"Element",
                               L"Family",
                               L"Atomic Fraction (%)",
                               L"Atomic Error (%)",
                               L"Mass Fraction (%)",
                               L"Mass Error (%)",
                               L"Fit Error (%)"};
    for (const wchar_t* title : titles)
        entry << L"<th align=left>" << title << L"</th>";
    if (withKfactor)
        entry << L"<th align=left>" << L"K-factor" << L"</th>";
    entry << L"  </tr>" << L"</thead>";
    // Holds for every floating-point cell that follows. Fractions and errors are stored as parts
    // of one and shown in percent, so 0.256 is written as 25.60; the K-factor is written unscaled.
    entry << std::fixed << std::setprecision(2);
    const auto cell = [&entry](const auto& value) { entry << L"<td align=left>" << value << L"</td>"; };
    for (const auto& element : composition.elements) {
        entry << L"<tr>";
        cell(element.atomicNumber);
        cell(Widen(atomic.Symbol(element.atomicNumber)));
        std::wstring families;
        for (const auto family : element.families) {
            // The separator goes in front of each family but the first, so a single family has no
            // stray space.
            if (!families.empty())
                families += L" ";
            families += Widen(Imaging::Brix::FamilyStr(family));
        }
        cell(families);
        cell(element.atomicFraction * 100.0);
        cell(element.atomicFractionError * 100.0);
        cell(element.massFraction * 100.0);
        cell(element.massFractionError * 100.0);
        cell(element.fitError * 100.0);
        if (withKfactor)
            cell(element.kfactor);
        entry << L"</tr>";
    }
    entry << L"</table>" << L"<br>";
    // What the fractions alone do not say (an element asked for that could not be quantified, a
    // line at the detector's lower limit that could not be identified), one line each.
    for (const auto& note : composition.notes)
        entry << EscapeHtml(Widen(note)) << L"<br>";
    return entry.str();
}

} // namespace HtmlLog

// Works in one pass over the input, so the ampersands it writes itself are not escaped again.
// Calling it twice on the same text would escape them. The reserved size is just a lower bound:
// "a<b" grows from three characters to six.
std::wstring EscapeHtml(const std::wstring& text)
{
    std::wstring escaped;
    escaped.reserve(text.size());
    for (const wchar_t c : text) {
        switch (c) {
        case L'<': escaped += L"&lt;"; break;
        case L'>': escaped += L"&gt;"; break;
        case L'&': escaped += L"&amp;"; break;
        case L'"': escaped += L"&quot;"; break;
        case L'\'': escaped += L"&#39;"; break;
        default: escaped += c; break;
        }
    }
    return escaped;
}

// The label in UTF-8 serves as the id and is taken as given, without a search for a free one. The
// display starts with priority 0, closable and without capabilities.
HtmlDisplay::HtmlDisplay(Experiment& experiment, Threading::BackgroundWorker& worker, const std::wstring& label)
    : Display(experiment, worker, Conversion::String::ToUtf8(label), label, 0, true, {})
    , Threading::Model<Model::IHtmlDisplay, Presenter::HtmlDisplay>(std::make_shared<Presenter::HtmlDisplay>())
    , m_text(std::make_unique<Text>(experiment))
{
    m_attachment = Threading::ModelSource<Model::IHtmlDisplay>::Attach(worker, *this);
    View().Initialize(true);
    // The slot captures this and uses the view, so the connection must be cut before either goes;
    // the destructor does that.
    m_textConnection = m_text->ConnectDataChangedSignal([this](const std::wstring& text) { View().UpdateText(text); });
}

HtmlDisplay::~HtmlDisplay()
{
    // The view is cleared while the model is still attached. The text connection is cut before the
    // Text is destroyed, so no late change can reach a view that is being taken down.
    View().Clear();
    m_textConnection.disconnect();
    Threading::ModelSource<Model::IHtmlDisplay>::Detach(m_attachment);
    m_text.reset();
}

void HtmlDisplay::SetVisible(bool visible)
{
    m_visible = visible;
    View().SetVisible(visible);
}

void HtmlDisplay::TextChanged(const std::wstring& text)
{
    // The edit is stored in the Text alone; the view hears of it, if at all, through the
    // data-changed connection made in the constructor.
    m_text->SetText(text);
}

void HtmlDisplay::HandleSpectrumCompositionChanged(const Imaging::Brix::Composition& composition,
                                                   const std::wstring& spectrumName)
{
    const Brix::BrixDatabase& database = Brix::BrixDatabase::Instance();
    const std::wstring files = HtmlLog::LoadedFilesEntry(database);
    if (!files.empty())
        m_text->Append(files);
    // The local keeps the database object alive while CompositionEntry reads the atomic data
    // obtained from it. The K-factor column appears when a K-factor file is loaded.
    const auto db = database.GetKfactorDb();
    m_text->Append(HtmlLog::CompositionEntry(composition, spectrumName, db.Atomic(),
                                             !database.GetKfactorsFilePath().empty()));
}

void HtmlDisplay::ShowRemovedElementLines(const std::map<int, std::vector<Imaging::Brix::EDX_Lines>>& removedLines,
                                          const std::wstring& sourceName)
{
    const auto db = Brix::BrixDatabase::Instance().GetKfactorDb();
    std::wostringstream entry;
    entry << L"Unknown EDS lines are removed from " << EscapeHtml(sourceName) << L":" << L"\n";
    BOOST_LOG_SEV(ExperimentLogger(), Logger::info)
        << "Unknown EDS lines are removed from " << Conversion::String::ToUtf8(sourceName) << ":";
    // The map is ordered, so elements appear by rising atomic number, one text line and one log
    // record each. An element with two lines gives its symbol, a dash and the line name twice,
    // separated by a comma.
    for (const auto& [atomicNumber, lines] : removedLines) {
        const std::string symbol = db.Atomic().Symbol(atomicNumber);
        std::string joined;
        for (const auto line : lines) {
            // The identifier is made just to get the line's printable name, so its numeric
            // arguments are left at zero.
            const Imaging::Brix::LineIdentifier identifier(atomicNumber, Imaging::Brix::AsXrayTransition(line), 0.0,
                                                           0.0, false);
            if (!joined.empty())
                joined += ", ";
            joined += symbol + "-" + identifier.FullLine(1);
        }
        entry << HtmlLog::Widen(joined) << L"\n";
        BOOST_LOG_SEV(ExperimentLogger(), Logger::info) << joined;
    }
    entry << L"Please save changes" << L"\n";
    m_text->Append(entry.str());
}

} // namespace Qyr::Oskel::DataModel
