#include "Markers/Markers.h"

#include "Diagnostics/TimeText.h"

#include <algorithm>
#include <chrono>

namespace Qyr::Oskel::DataModel {

LabelledObject::LabelledObject(std::wstring label)
    : m_label(std::move(label))
{
}

LabelledObject::~LabelledObject() = default;

void LabelledObject::SetLabel(std::wstring label)
{
    m_label = std::move(label);
    OnLabelChanged();
}

// Text -------------------------------------------------------------------------------------------

const std::uint32_t Text::LineLimit = 100;

Text::Text(Experiment& experiment)
    : Data(experiment)
{
}

Text::~Text() = default;

int Text::CountLines(const std::wstring& text)
{
    return static_cast<int>(std::count(text.begin(), text.end(), L'\n'));
}

void Text::SetText(const std::wstring& text)
{
    if (text == m_text)
        return;
    m_text = text;
    m_lineCount = CountLines(m_text);
    SetModified(std::string("Qyr::Oskel::DataModel::Text::SetText"));
    m_dataChanged(m_text);
}

void Text::Append(const std::wstring& entry)
{
    const std::wstring line =
        Time::ToLocalTimeString(std::chrono::system_clock::now(), Time::IsoDateTimeOffset) + L" " + entry + L"\n";
    m_text += line;
    m_lineCount += CountLines(line);

    // The oldest lines go first: skip past line feeds from the start until the limit holds.
    std::wstring::size_type cut = 0;
    while (m_lineCount > static_cast<std::int32_t>(LineLimit)) {
        cut = m_text.find(L'\n', cut) + 1;
        --m_lineCount;
    }
    if (cut > 0)
        m_text.erase(0, cut);

    SetModified(std::string("Qyr::Oskel::DataModel::Text::Append"));
    m_dataChanged(line);
}

fastsignals::connection Text::ConnectDataChangedSignal(fastsignals::function<void(const std::wstring&)> slot)
{
    return m_dataChanged.connect(std::move(slot));
}

// Position ---------------------------------------------------------------------------------------

Position::Position(Experiment& experiment, std::wstring label, double position)
    : Data(experiment)
    , LabelledObject(std::move(label))
    , m_position(position)
{
}

Position::Position(Experiment& experiment, double position)
    : Position(experiment, std::wstring(), position)
{
}

Position::~Position() = default;

void Position::SetPosition(double position)
{
    if (position == m_position)
        return;
    m_position = position;
    SetModified(std::string("Qyr::Oskel::DataModel::Position::SetPosition"));
}

fastsignals::advanced_connection Position::ConnectLabelChanged(fastsignals::function<void()> slot)
{
    return m_labelChanged.connect_advanced(std::move(slot));
}

void Position::OnLabelChanged()
{
    m_labelChanged();
}

// Range ------------------------------------------------------------------------------------------

Range::Range(Experiment& experiment, Imaging::range<double> range, bool silent)
    : Data(experiment)
{
    UpdateRange(range, silent);
}

Range::~Range() = default;

void Range::SetRange(Imaging::range<double> range, bool silent)
{
    UpdateRange(range, silent);
}

void Range::UpdateRange(const Imaging::range<double>& range, bool silent)
{
    if (range == m_range)
        return;
    m_range = range;
    m_dataChanged(range);
    if (!silent)
        SetModified(std::string("Qyr::Oskel::DataModel::Range::UpdateRange"));
}

fastsignals::connection Range::ConnectDataChangedSignal(fastsignals::function<void(const Imaging::range<double>&)> slot)
{
    return m_dataChanged.connect(std::move(slot));
}

} // namespace Qyr::Oskel::DataModel
