/*
 * Carries option names through messages as marked words and spells them out for the host that
 * shows them. OptionWord() and its siblings write a word that holds the option's table index, a
 * form and perhaps a value; InWords() finds these words in the finished text and puts Rendered()
 * or HelpWords() in their place. Text between the words is copied unchanged. Writer and reader
 * share only the byte layout set out below, so a change to one needs the same change in the other.
 */
#include "option_words.h"

#include <algorithm>
#include <cstddef>
#include <iterator>

namespace tarvik_convert {
namespace {

// A word is kStart, the option's index in kOptionTable as one byte past
// kIndexBase, its form, the value, kEnd: control bytes no file's text puts
// in a message (cells are quoted or cut before they are shown).
constexpr char kStart = '\x1E';
// A value must not contain this byte, since InWords() ends the word at the first one it meets.
constexpr char kEnd = '\x1F';
constexpr char kIndexBase = '0';
// The letters say how a word is rendered: the option alone, with a value, with its value's name,
// the help pointer, or the separator between options.
enum Form : char { kBare = 'b', kValue = 'v', kValueName = 'n', kHelp = 'h', kApart = 's' };

// `id` must be in the table, for the result of the search is dereferenced unchecked.
const OptionSpec &Spec(OptionId id) {
    return *std::find_if(std::begin(kOptionTable), std::end(kOptionTable),
                         [id](const OptionSpec &spec) { return spec.id == id; });
}

std::string Word(OptionId id, Form form, std::string_view value) {
    // The position in the table, not the enumerator's value, is what InWords() indexes with.
    const auto index = static_cast<std::size_t>(&Spec(id) - kOptionTable);
    std::string word{kStart, static_cast<char>(kIndexBase + index), static_cast<char>(form)};
    word.append(value).push_back(kEnd);
    return word;
}

bool IsNumber(std::string_view text) {
    // Digits alone count as a number: "10" stays bare, while "1.5" or "csv" is quoted by
    // Literal().
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Appended, not concatenated: GCC 12 warns falsely (-Wrestrict) where
// `"x" + s` is inlined at -O3.
std::string Quoted(std::string_view text) {
    std::string quoted(1, '"');
    quoted.append(text).push_back('"');
    return quoted;
}

// A value as the binding's caller writes it: numbers bare, names quoted.
std::string Literal(std::string_view value) { return IsNumber(value) ? std::string(value) : Quoted(value); }

std::string Rendered(const OptionSpec &spec, Form form, std::string_view value, Host host) {
    const bool flag = spec.fileKind == "flag" || (spec.fileKind.empty() && !spec.takesValue);
    // The name comes from the table, so a kValueName word carries no value of its own.
    if (form == kValueName) value = spec.valueName;
    switch (host) {
        case Host::kProgram: {
            std::string word("--");
            word.append(spec.longName);
            if (form != kBare) word.append(" ").append(value);
            return word;
        }
        case Host::kPython:
        case Host::kJavaScript: {
            const bool python = host == Host::kPython;
            const std::string_view name = python ? spec.pythonOption : spec.fileOption;
            if (name.empty()) return Rendered(spec, form, value, Host::kProgram);  // no such option there
            std::string word(name);
            word += python ? "=" : ":";
            // A flag has no value to show, so it reads as set in whatever form it was asked for.
            if (flag) return word.append(python ? "True" : " true");
            if (form == kBare) return word;
            if (!python) word += ' ';
            // A value's name stands for something to fill in and is not quoted: illuminant=NAME,
            // but illuminant="D65".
            return word.append(form == kValueName ? std::string(value) : Literal(value));
        }
        case Host::kPage: {
            if (spec.caption.empty()) return Rendered(spec, form, value, Host::kProgram);
            std::string word = Quoted(spec.caption);
            // On the page a value's name is left out; the caption alone points to the control.
            if (form == kValue) word.append(" set to ").append(value);
            return word;
        }
    }
    return {};
}

std::string HelpWords(Host host) {
    switch (host) {
        case Host::kProgram:
            return " (see --help)";
        case Host::kPython:
            return " (see help(tarvik_standard.convert_file))";
        case Host::kJavaScript:
            return " (see convertFile in the package's README)";
        case Host::kPage:
            return "";
    }
    return {};
}

}  // namespace

std::string OptionWord(OptionId id) { return Word(id, kBare, {}); }
std::string OptionWord(OptionId id, std::string_view value) { return Word(id, kValue, value); }
std::string OptionForm(OptionId id) { return Word(id, kValueName, {}); }
// The option here only fills the index byte; InWords() looks at the form before the index for this
// word and the next.
std::string SeeHelp() { return Word(OptionId::kHelp, kHelp, {}); }
std::string OptionsApart() { return Word(OptionId::kHelp, kApart, {}); }

std::string InWords(std::string_view marked, Host host) {
    std::string words;
    words.reserve(marked.size());
    for (std::size_t at = 0;;) {
        const std::size_t start = marked.find(kStart, at);
        const std::size_t end = start == std::string_view::npos ? start : marked.find(kEnd, start);
        // A whole word has at least start, index and form before its end, hence 3. When no whole
        // word follows, the rest is copied as it stands and the loop is done.
        if (end == std::string_view::npos || end - start < 3) {
            words.append(marked.substr(at));
            return words;
        }
        words.append(marked.substr(at, start - at));
        // A byte below kIndexBase gives a negative difference, which becomes a huge index and
        // fails the range check below; such a word is dropped.
        const auto index = static_cast<std::size_t>(static_cast<unsigned char>(marked[start + 1]) -
                                                    static_cast<unsigned char>(kIndexBase));
        const auto form = static_cast<Form>(marked[start + 2]);
        const std::string_view value = marked.substr(start + 3, end - start - 3);
        if (form == kHelp) words += HelpWords(host);
        else if (form == kApart) words += host == Host::kProgram ? " " : ", ";
        else if (index < std::size(kOptionTable)) words += Rendered(kOptionTable[index], form, value, host);
        // The search goes on in `marked`, past the end byte, so rendered text is not searched
        // again.
        at = end + 1;
    }
}

std::vector<std::string> InWords(const std::vector<std::string> &marked, Host host) {
    std::vector<std::string> words;
    words.reserve(marked.size());
    for (const std::string &text : marked) words.push_back(InWords(text, host));
    return words;
}

}  // namespace tarvik_convert
