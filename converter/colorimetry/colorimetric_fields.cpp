/*
 * Sorts a table's headers into colorimetry that can be recomputed from the spectra and colorimetry
 * that cannot, leaving device values and ids out of both lists. Each non-spectral header is first
 * tried against exact name tables; if it is not found there, prefix and name lists decide whether
 * it still looks colorimetric. A second pass then works on the whole set: it settles which colour
 * a lone Y belongs to and moves quantities whose colour is incomplete to the refused list. The
 * outcome for one header can therefore depend on the other headers of the table.
 */
#include "colorimetric_fields.h"

#include <algorithm>
#include <cctype>
#include <set>
#include <string_view>

#include "text_case.h"

namespace tarvik_convert {
namespace {

struct Name {
    std::string_view name;
    Quantity quantity;
};

// CGATS names, compared without case.
constexpr Name kCgatsNames[] = {
    {"XYZ_X", Quantity::kX},       {"XYZ_Y", Quantity::kY},        {"XYZ_Z", Quantity::kZ},
    {"XYY_X", Quantity::kChromaX}, {"XYY_Y", Quantity::kChromaY},  {"XYY_CAPY", Quantity::kLumaY},
    {"LAB_L", Quantity::kL},       {"LAB_A", Quantity::kA},        {"LAB_B", Quantity::kB},
    {"LAB_C", Quantity::kChroma},  {"LAB_H", Quantity::kHue},      {"LCH_L", Quantity::kL},
    {"LCH_C", Quantity::kChroma},  {"LCH_H", Quantity::kHue},
};

// CSV headers after Normalised(), compared exactly: case matters only for the
// single letters x/X and y/Y.
constexpr Name kCsvNames[] = {
    {"X", Quantity::kX},     {"Y", Quantity::kY},      {"Z", Quantity::kZ},
    {"x", Quantity::kChromaX}, {"y", Quantity::kChromaY},
    {"l*", Quantity::kL},    {"a*", Quantity::kA},     {"b*", Quantity::kB},
    {"c*", Quantity::kChroma}, {"c*ab", Quantity::kChroma}, {"chroma", Quantity::kChroma},
    {"h", Quantity::kHue},   {"h*", Quantity::kHue},   {"hab", Quantity::kHue},
    {"h°", Quantity::kHue},  {"hue", Quantity::kHue},
};

// Prefixes and names that look colorimetric but do not follow from the spectra
// under one illuminant and observer alone, compared on Normalised() in lower case.
constexpr std::string_view kRefusedPrefixes[] = {
    "d_", "density", "dens_", "stdev_", "std_", "sd_", "lab_de", "de_", "de2000", "de76", "de94", "decmc",
    "delta", "Δe", "luv_", "uvw_", "lch_", "lab_", "xyz_", "xyy_", "cie", "u'", "v'", "u*", "v*", "whiteness",
    "yellowness", "opacity", "gloss", "cct", "mean_de", "chi_sqd",
};
// Compared as whole names, because as prefixes entries this short would also catch ordinary
// headers: "de" would match "description". The "z" is for a lower-case header, which Recognised()
// does not take for the tristimulus Z.
constexpr std::string_view kRefusedNames[] = {"de", "d", "dvis", "dr", "dg", "db", "dev", "u", "v", "z"};

// Device values that the patches were made with: carried through as they are.
constexpr std::string_view kDevicePrefixes[] = {"rgb_", "cmyk_", "cmy_", "hex_", "nclr", "spot_"};

// Without spaces and without a trailing unit or note in brackets: "L* (D50)" -> "L*".
std::string Normalised(std::string_view name) {
    // A header that begins with a bracket comes out empty, and an empty name matches nothing in
    // the tables or lists.
    std::string out;
    for (char c : name) {
        if (c == '(' || c == '[') break;
        if (!std::isspace(static_cast<unsigned char>(c))) out.push_back(c);
    }
    return out;
}

// Tries the CGATS names on the raw header, then the CSV names on the normalised one, and last the
// bare letters that only mean CIELAB in company. `singleLettersLab` and `cmyk` describe the whole
// table, so both must be worked out before the first call.
std::optional<Quantity> Recognised(std::string_view raw, bool singleLettersLab, bool cmyk) {
    for (const Name &n : kCgatsNames) {
        if (EqualsIgnoringCase(raw, n.name)) return n.quantity;
    }
    const std::string name = Normalised(raw);
    // In a table with C, M, Y and K columns a Y is yellow ink, so it has to leave before the CSV
    // table turns it into a tristimulus value. LooksColorimetric() does not list "y" either, so
    // the column ends up in neither list.
    if (cmyk && (name == "Y" || name == "y")) return std::nullopt;
    for (const Name &n : kCsvNames) {
        // For x, X, y, Y and Z the spelling decides: "x" is a chromaticity and "X" a tristimulus
        // value. The other entries are compared with the lower-cased header, so a new entry in the
        // table must be written in lower case or it can never match.
        const bool exact = n.name.size() == 1 && (n.name[0] == 'x' || n.name[0] == 'X' || n.name[0] == 'y' ||
                                                  n.name[0] == 'Y' || n.name[0] == 'Z');
        if (exact ? name == n.name : AsciiLowercase(name) == n.name) return n.quantity;
    }
    if (singleLettersLab) {
        const std::string lower = AsciiLowercase(name);
        if (lower == "l") return Quantity::kL;
        if (lower == "a") return Quantity::kA;
        if (lower == "b") return Quantity::kB;
        // C counts as chroma only beside L, a and b, and only when the table has no CMYK set,
        // where it would be cyan.
        if (lower == "c" && !cmyk) return Quantity::kChroma;
    }
    return std::nullopt;
}

// Meant for names Recognised() has turned down: "lab_" and "xyz_" are among the refused prefixes,
// so a plain LAB_L would also be reported as colorimetric here. Device prefixes are tested first
// and win.
bool LooksColorimetric(std::string_view raw) {
    const std::string name = AsciiLowercase(Normalised(raw));
    for (std::string_view p : kDevicePrefixes) {
        if (name.starts_with(p)) return false;
    }
    // Multi-colour device values: 5CLR_1, 6CLR_3, ...
    const std::size_t digits = name.find_first_not_of("0123456789");
    // For "5clr_1" the first non-digit is at 1 and "clr_" follows, so it is a device value. A name
    // without a leading digit gives 0, and an empty or all-digit name gives npos; both skip the
    // comparison.
    if (digits > 0 && digits != std::string::npos && name.compare(digits, 4, "clr_") == 0) return false;
    for (std::string_view n : kRefusedNames) {
        if (name == n) return true;
    }
    for (std::string_view p : kRefusedPrefixes) {
        if (name.starts_with(p)) return true;
    }
    return false;
}

bool HasAll(const std::set<std::string> &names, std::initializer_list<std::string_view> wanted) {
    return std::all_of(wanted.begin(), wanted.end(),
                       [&](std::string_view w) { return names.count(std::string(w)) > 0; });
}

}  // namespace

// L is given to CIELAB alone although GroupMembers() lists it for LCh too, so a caller that needs
// to know whether an L is covered must also ask about kLch.
Group GroupOf(Quantity quantity) {
    switch (quantity) {
        case Quantity::kX: case Quantity::kY: case Quantity::kZ: return Group::kXyz;
        case Quantity::kChromaX: case Quantity::kChromaY: case Quantity::kLumaY: return Group::kXyy;
        case Quantity::kL: case Quantity::kA: case Quantity::kB: return Group::kLab;
        case Quantity::kChroma: case Quantity::kHue: return Group::kLch;
    }
    return Group::kLab;
}

std::array<Quantity, 3> GroupMembers(Group group) {
    switch (group) {
        case Group::kXyz: return {Quantity::kX, Quantity::kY, Quantity::kZ};
        case Group::kXyy: return {Quantity::kChromaX, Quantity::kChromaY, Quantity::kLumaY};
        case Group::kLab: return {Quantity::kL, Quantity::kA, Quantity::kB};
        case Group::kLch: return {Quantity::kL, Quantity::kChroma, Quantity::kHue};
    }
    return {};
}

FieldClassification ClassifyFields(const std::vector<std::string> &fieldNames,
                                   const std::vector<int> &spectralFields) {
    // Collected from all headers before any is classified, because the meaning of C, Y, L, a and b
    // depends on which other single letters are present, wherever they stand in the table.
    std::set<std::string> singles;  // lower-case one-letter headers
    for (const std::string &raw : fieldNames) {
        const std::string n = AsciiLowercase(Normalised(raw));
        if (n.size() == 1) singles.insert(n);
    }
    const bool cmyk = HasAll(singles, {"c", "m", "y", "k"});
    const bool singleLettersLab = HasAll(singles, {"l", "a", "b"});

    FieldClassification result;
    for (int i = 0; i < static_cast<int>(fieldNames.size()); ++i) {
        if (std::find(spectralFields.begin(), spectralFields.end(), i) != spectralFields.end()) continue;
        const std::string &name = fieldNames[i];
        // Recognition has to come before the refusal test, since the refused prefixes overlap the
        // recognised names. A header that passes neither is dropped without a note.
        if (const auto quantity = Recognised(name, singleLettersLab, cmyk)) {
            result.recomputable.push_back({i, name, *quantity});
        } else if (LooksColorimetric(name)) {
            result.refused.emplace_back(name, "does not follow from the spectra alone");
        }
    }
    // A group is checked against the spectra as a whole colour, so it must be complete.
    auto present = [&](Quantity q) {
        // Asks only whether the quantity occurs, so two columns of the same kind, such as LAB_L
        // and LCH_L, are both kept. It reads result.recomputable at the time of the call and
        // therefore sees the relabelled Y below.
        return std::any_of(result.recomputable.begin(), result.recomputable.end(),
                           [&](const ColorimetricField &f) { return f.quantity == q; });
    };
    // CSV's x, y, Y: the Y is xyY's when there is no X and Z beside it.
    if (present(Quantity::kChromaX) && present(Quantity::kChromaY) && !present(Quantity::kX) &&
        !present(Quantity::kZ)) {
        for (ColorimetricField &f : result.recomputable) {
            if (f.quantity == Quantity::kY) f.quantity = Quantity::kLumaY;
        }
    }
    auto complete = [&](Group g) {
        const auto members = GroupMembers(g);
        return std::all_of(members.begin(), members.end(), present);
    };
    // Survivors go into a separate list because complete() still reads result.recomputable;
    // removing entries during the loop would make the rest of a colour look incomplete. With L*,
    // C* and h but no a* or b*, CIELAB is incomplete, yet L* stays through the LCh exception.
    std::vector<ColorimetricField> kept;
    for (const ColorimetricField &f : result.recomputable) {
        const Group g = GroupOf(f.quantity);
        // L belongs to CIELAB and to LCh; it is checked with whichever is complete.
        if (complete(g) || (f.quantity == Quantity::kL && complete(Group::kLch))) {
            kept.push_back(f);
        } else {
            result.refused.emplace_back(f.name, "comes without the rest of its colour (cannot be checked)");
        }
    }
    result.recomputable = std::move(kept);
    return result;
}

}  // namespace tarvik_convert
