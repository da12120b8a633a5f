// Which of the converter's two passes over a file is running, and what the
// first one left for the second.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "byte_stream.h"
#include "table_colour.h"

namespace tarvik_convert {

struct StreamPass {
    bool survey = false;  // the first pass: checks, writes nothing
    // One per converted table, made by the first pass; null when nothing is
    // recomputed (equal standard codes).
    std::vector<std::unique_ptr<TableColour>> *tables = nullptr;
    OutputBuffer *report = nullptr;  // the second pass's --report rows
    std::size_t next = 0;            // the next converted table
    // A pass before the others when --from is left out (then also a
    // survey): it stops at the first converted table (or CSV data row),
    // leaving the standard its record names.
    bool settling = false;
    std::optional<std::int32_t> settled;
    std::string settledBy;

    // The colorimetry of the converted table that starts now, if any.
    template <typename... Arguments>
    TableColour *BeginTable(Arguments &&...arguments) {
        if (tables == nullptr) return nullptr;
        if (survey) tables->push_back(std::make_unique<TableColour>(arguments...));
        return (*tables)[next++].get();
    }
};

}  // namespace tarvik_convert
