// A measurement table as read from a text file: field names and rows of cells,
// each cell remembering where its text sits in the file so that the output
// can be the input with only the converted values replaced.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace tarvik_convert {

struct Cell {
    std::string text;        // the value, without quotes
    std::size_t offset = 0;  // where the raw token (quotes included) starts
    std::size_t length = 0;  // length of the raw token
};

struct Row {
    int line = 0;  // line of the file the row starts on, from 1
    std::vector<Cell> cells;
    std::size_t endOffset = 0;  // just past the last cell, before the line end
};

struct TextTable {
    std::vector<std::string> fieldNames;
    std::vector<Row> rows;
    int patchIdField = -1;  // field that names the patches, when there is one
};

// One change to the input text: `length` bytes at `offset` become `text`.
struct Edit {
    std::size_t offset = 0;
    std::size_t length = 0;
    std::string text;
};

// The input with every edit applied; edits must not overlap.
std::string ApplyEdits(const std::string &input, std::vector<Edit> edits);

}  // namespace tarvik_convert
