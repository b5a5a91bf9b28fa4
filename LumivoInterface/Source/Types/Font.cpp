/*
 * Compares fonts member by member with exact double equality, so sizes that differ by rounding are
 * unequal.
 */
#include "Types/Font.h"

namespace Qyr::Oskel::Types {

bool Font::operator==(const Font& other) const
{
    return family == other.family && size == other.size && firstFlag == other.firstFlag &&
           secondFlag == other.secondFlag && thirdFlag == other.thirdFlag;
}

} // namespace Qyr::Oskel::Types
