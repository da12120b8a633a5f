// The standard and condition codes a conversion may name, and the words for
// those it may not.
#pragma once

#include <optional>
#include <string>

#include "conversion.h"

namespace tarvik_convert {

// Why standard codes or a condition outside those the library knows are
// refused, equal codes included (see CheckCodes), or nothing. With
// `fromKnown` false `from` is left to the file's record and not judged. The
// program says it once, as a usage error, before it opens a file; the core
// refuses with the same words, as a DataError, for the hosts that reach it.
std::optional<std::string> CodesRefusal(const Conversion &conversion, bool fromKnown = true);

// "the conversion [from standard F] to standard T under condition C is not
// offered (standards are ...; conditions are ...)".
std::string NotOffered(const Conversion &conversion, bool fromKnown);

}  // namespace tarvik_convert
