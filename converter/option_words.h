// The options a refusal names, kept symbolic until a host shows the message:
// the program says "--grid 10", Python "grid=10", JavaScript "grid: 10" and
// the page the control's caption. The core builds a message once, with
// OptionWord() where it names an option; each host renders it with InWords().
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "option_table.h"

namespace tarvik_convert {

// Who shows the message, in whose terms it names the options.
enum class Host { kProgram, kPython, kJavaScript, kPage };

// The option alone: "--from", from_standard=, from:; a flag as set: "--keep-colorimetry", keep_colorimetry=True.
std::string OptionWord(OptionId id);
// The option with a value: "--grid 10", grid=10, format="csv".
std::string OptionWord(OptionId id, std::string_view value);
// The option with its value's name from the table: "--illuminant NAME", illuminant=NAME.
std::string OptionForm(OptionId id);
// " (see --help)": where the host's help is; nothing on the page.
std::string SeeHelp();
// Between the options of one setting: " " on a command line, ", " in a call.
std::string OptionsApart();

// `marked` with every option word and help pointer as `host` says it.
std::string InWords(std::string_view marked, Host host);
// Each of `marked` (a conversion's warnings) as `host` says it.
std::vector<std::string> InWords(const std::vector<std::string> &marked, Host host);

}  // namespace tarvik_convert
