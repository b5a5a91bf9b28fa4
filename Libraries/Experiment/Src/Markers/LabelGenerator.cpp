#include "Markers/LabelGenerator.h"

#include "Markers/LabelledObject.h"

#include <algorithm>

namespace Qyr::Oskel::DataModel {

LabelGenerator::LabelGenerator(std::wstring prefix)
    : m_prefix(std::move(prefix))
{
}

LabelGenerator::~LabelGenerator() = default;

void LabelGenerator::AddLabelledObject(LabelledObject* object)
{
    // SetLabel moves the label in and calls OnLabelChanged, before the object is listed.
    if (!object->HasLabel())
        object->SetLabel(GenerateUniqueLabel());
    m_objects.push_back(object);
}

void LabelGenerator::RemoveLabelledObject(LabelledObject* object)
{
    m_objects.erase(std::remove(m_objects.begin(), m_objects.end(), object), m_objects.end());
}

void LabelGenerator::RemoveAllLabelledObjects()
{
    m_objects.clear();
}

bool LabelGenerator::LabelExists(const std::wstring& label) const
{
    return std::any_of(m_objects.begin(), m_objects.end(),
                       [&label](const LabelledObject* object) { return object->GetLabel() == label; });
}

std::wstring LabelGenerator::GenerateUniqueLabel() const
{
    for (unsigned long long n = 1;; ++n) {
        std::wstring candidate = m_prefix + std::to_wstring(n);
        if (!LabelExists(candidate))
            return candidate;
    }
}

} // namespace Qyr::Oskel::DataModel
