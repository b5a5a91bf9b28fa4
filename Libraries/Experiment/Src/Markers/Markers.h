#pragma once
// Three small data objects: the text of an HTML display (time-stamped entries, at most
// Text::LineLimit lines), a labelled position on an axis and an interval.

#include "Data/Data.h"
#include "Markers/LabelledObject.h"

#include "DisplayBuffers/ImagingTypes.h"

#include <fastsignals/signal.h>

#include <cstdint>
#include <string>

namespace Qyr::Oskel::DataModel {

class EXPERIMENT_EXPORT Text : public Data {
public:
    static const std::uint32_t LineLimit;

    explicit Text(Experiment& experiment);
    ~Text() override;

    std::wstring GetText() const { return m_text; }
    std::wstring operator()() const { return m_text; }

    // The same text: nothing. Else replaces it, reports and fires with the whole text.
    void SetText(const std::wstring& text);
    // Adds "<local time %FT%T%z> <entry>\n", drops the oldest lines beyond the limit, reports and
    // fires with the added entry alone.
    void Append(const std::wstring& entry);

    fastsignals::connection ConnectDataChangedSignal(fastsignals::function<void(const std::wstring&)> slot);

private:
    static int CountLines(const std::wstring& text);

    fastsignals::signal<void(const std::wstring&)> m_dataChanged;
    std::int32_t m_lineCount = 0;
    std::wstring m_text;
};

class EXPERIMENT_EXPORT Position : public Data, public LabelledObject {
public:
    Position(Experiment& experiment, std::wstring label, double position);
    Position(Experiment& experiment, double position);
    ~Position() override;

    double GetPosition() const { return m_position; }
    // A different value (any NaN included) is stored and reported; no signal fires.
    void SetPosition(double position);

    // Label changes fire this; they are not modifications of the document.
    fastsignals::advanced_connection ConnectLabelChanged(fastsignals::function<void()> slot);

private:
    void OnLabelChanged() override;

    double m_position;
    fastsignals::signal<void()> m_labelChanged;
};

class EXPERIMENT_EXPORT Range : public Data {
public:
    // Construction stores the range through the same path as SetRange: a range other than (0, 0)
    // fires and, with silent false, reports a modification.
    Range(Experiment& experiment, Imaging::range<double> range, bool silent);
    ~Range() override;

    Imaging::range<double> GetRange() { return m_range; }
    // A different range is stored and fires; it is reported to the document unless silent.
    void SetRange(Imaging::range<double> range, bool silent);

    fastsignals::connection ConnectDataChangedSignal(fastsignals::function<void(const Imaging::range<double>&)> slot);

private:
    void UpdateRange(const Imaging::range<double>& range, bool silent);

    fastsignals::signal<void(const Imaging::range<double>&)> m_dataChanged;
    Imaging::range<double> m_range;
};

} // namespace Qyr::Oskel::DataModel
