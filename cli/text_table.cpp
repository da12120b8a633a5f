/*
 * Rebuilds a text from its untouched stretches and the replacements between them, in one pass over
 * the sorted edits.
 */
#include "text_table.h"

#include <algorithm>
#include <stdexcept>

namespace tarvik_convert {

std::string ApplyEdits(const std::string &input, std::vector<Edit> edits) {
    // Stable, so insertions at one offset come out in the order given.
    std::stable_sort(edits.begin(), edits.end(),
                     [](const Edit &a, const Edit &b) { return a.offset < b.offset; });
    std::string output;
    output.reserve(input.size() + input.size() / 4);
    std::size_t position = 0;
    for (const Edit &edit : edits) {
        // After an edit ending at 5, the next may start at 5 but not at 4.
        if (edit.offset < position || edit.offset + edit.length > input.size()) {
            throw std::logic_error("overlapping edits");
        }
        output.append(input, position, edit.offset - position);
        output += edit.text;
        position = edit.offset + edit.length;
    }
    output.append(input, position, std::string::npos);
    return output;
}

}  // namespace tarvik_convert
