/*
 * Reads two measurement files into memory, pairs their patches and measures how far each pair's
 * spectra and colours lie apart, before and, on request, after one of them is converted.
 * CompareFiles drives it: Load runs a table reader over a source with a Loader, which fills a
 * LoadedFile; Pair then matches patch indices and PairMeasure works on the two spectra at those
 * indices. The shared bands, illuminant and observer must be settled before PairMeasure is built,
 * since it takes its weights and offsets from them. ComparisonCsv and ComparisonSummary put the
 * finished Comparison into text.
 */
#include "compare_files.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <unordered_map>

#include "colour_values.h"
#include "file_colorimetry.h"
#include "number_text.h"
#include "read_tables.h"
#include "row_converter.h"
#include "tristimulus_weights.h"
#include "wavelength_bands.h"

namespace tarvik_convert {
namespace {

// The first lowest and highest wavelength the colour weights cover.
constexpr int kWeightsFirst = 360, kWeightsLast = 780;
// How many names a refusal lists before "...".
constexpr std::size_t kListed = 10;

// One file's spectra: one record per patch, values of every 10 nm band.
struct LoadedFile {
    std::string name;
    std::vector<int> wavelengths;
    std::vector<std::string> ids;  // empty strings when the file names no patches
    bool named = false;
    std::vector<long> rows;
    std::vector<int> lines;
    std::vector<double> values;  // patch-major, wavelengths.size() each
    StatedConditions stated;
    ScaleGuess scale;
    std::vector<std::string> warnings;
    std::optional<Conversion> conversion;

    std::size_t Count() const { return rows.size(); }
    // With 36 bands, patch 2 starts at element 72. The pointer holds until a row is added, since
    // growth may move the array.
    const double *Values(std::size_t patch) const { return values.data() + patch * wavelengths.size(); }
};

// Takes the one table of spectra in a file and appends its rows to the LoadedFile it was given.
// Table() must accept a table before Row() runs, because Row() uses the converter made there. A
// non-null converter_ is also the mark that a table was taken.
class Loader final : public TableVisitor {
public:
    Loader(LoadedFile &file, const CompareOptions &options, bool convert)
        : file_(file), options_(options), convert_(convert) {}

    bool Table(const ReadTable &table) override {
        // A table without usable bands is declined, which is no error by itself, as a file may
        // hold other tables; Load() refuses the file when none was accepted.
        const std::optional<BandLayout> layout =
            FindBands(table.fields, RangeRequest{RangeRequest::Kind::kWidest, {}}, options_.grid, table.where);
        if (!layout) return false;
        if (converter_) {
            throw DataError(table.where, "a second table of spectra: a comparison takes one table from each file");
        }
        fields_ = table.fields;
        layout_ = *layout;
        patchIdField_ = table.patchIdField;
        file_.named = patchIdField_ >= 0;
        // PairMeasure finds a band by counting 10 nm steps from the first wavelength, so these
        // must ascend without gaps.
        for (const SpectralBand &band : layout_.all) file_.wavelengths.push_back(band.wavelength);
        file_.stated = ConditionsFromKeywords(table.keywords);
        if (!layout_.droppedFields.empty()) file_.warnings.push_back(file_.name + ": " + DroppedWarning(layout_));
        Conversion conversion;
        if (convert_) {
            // The recorded standard is settled only when the options give none, so a missing or
            // doubtful record does not matter beside an explicit choice.
            conversion.from = options_.from ? *options_.from
                                            : SettledStandard(table.recorded, ErrorPlace(table.where, 0), "the table");
            conversion.to = options_.to;
            conversion.condition = options_.condition;
            CheckCodes(conversion, table.where);
            CheckConversionOffered(conversion, layout_.range, table.where);
            if (layout_.Partial()) file_.warnings.push_back(file_.name + ": " + PartialWarning(layout_));
            file_.conversion = conversion;
        }
        DecimalsChoice exact;
        exact.mode = DecimalsChoice::Mode::kShortest;
        converter_ = std::make_unique<TableConverter>(fields_, layout_, conversion, patchIdField_, table.where,
                                                      picker_, exact);
        converter_->UseDecimalMark(table.decimals);
        return true;
    }

    void Row(std::span<const CellView> cells, int line, long row) override {
        // Before() then holds the row's values as read and After() the converted ones. The last
        // argument is true on a plain load, where After() is not looked at.
        converter_->Convert(cells, line, !convert_);
        const std::span<const double> values = convert_ ? converter_->After() : converter_->Before();
        file_.scale.Observe(converter_->Before());
        // A row must add wavelengths.size() values, or Values() would point into the wrong patch
        // for the rows after it.
        file_.values.insert(file_.values.end(), values.begin(), values.end());
        file_.ids.push_back(patchIdField_ >= 0 ? PatchName(cells, patchIdField_, row) : std::string());
        file_.rows.push_back(row);
        file_.lines.push_back(line);
    }

    bool Found() const { return converter_ != nullptr; }

private:
    LoadedFile &file_;
    const CompareOptions &options_;
    bool convert_;
    std::vector<std::string> fields_;
    BandLayout layout_;
    int patchIdField_ = -1;
    PatchPicker picker_;
    std::unique_ptr<TableConverter> converter_;
};

// Reads a file whole; `convert`: its spectra as the conversion leaves them.
void Load(ByteSource &source, InputFormat format, LoadedFile &file, const CompareOptions &options,
          bool convert) {
    Loader loader(file, options, convert);
    ReadTables(source, format, file.name, loader);
    if (!loader.Found()) throw DataError(file.name, "no table of spectral fields to compare");
}

std::string Listed(const std::vector<std::string> &names) {
    std::string text;
    for (std::size_t i = 0; i < names.size() && i < kListed; ++i) text += (i ? ", " : "") + names[i];
    if (names.size() > kListed) text += ", ...";
    return text;
}

std::string Plural(std::size_t count, const char *one, const char *many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// Patch index of A -> patch index of B, for the pairs compared.
std::vector<std::pair<std::size_t, std::size_t>> Pair(const LoadedFile &a, const LoadedFile &b,
                                                      CompareMatch match, std::vector<std::string> &warnings) {
    std::vector<std::pair<std::size_t, std::size_t>> pairs;
    // Row matching looks at no names, so unnamed or repeated patches may be compared this way. Two
    // tables without rows pass the count check and give no pairs, which ends in an empty
    // comparison.
    if (match == CompareMatch::kRow) {
        if (a.Count() != b.Count()) {
            throw DataError("", a.name + " holds " + Plural(a.Count(), "data row", "data rows") + " and " + b.name +
                                    " " + std::to_string(b.Count()) +
                                    ": --match row pairs rows one to one (--match id pairs them by name)");
        }
        for (std::size_t i = 0; i < a.Count(); ++i) pairs.emplace_back(i, i);
        return pairs;
    }
    // Unnamed patches have empty ids, which would look like one name repeated, so they are refused
    // first with a message that fits.
    for (const LoadedFile *file : {&a, &b}) {
        if (!file->named) {
            throw DataError(file->name, "names no patches (no SAMPLE_ID, SAMPLE_NAME or id field): "
                                        "--match row pairs the files' patches by data row");
        }
    }
    // Maps a name to its patch index. emplace keeps the first entry and reports false for a
    // repeat; a repeated name refuses the file, under kCommon as under kId, because it leaves open
    // which spectrum to compare.
    const auto index = [](const LoadedFile &file) {
        std::unordered_map<std::string, std::size_t> byId;
        std::vector<std::string> twice;
        for (std::size_t i = 0; i < file.Count(); ++i) {
            if (!byId.emplace(file.ids[i], i).second) twice.push_back(file.ids[i]);
        }
        if (!twice.empty()) {
            throw DataError(file.name, Plural(twice.size(), "patch name appears", "patch names appear") +
                                           " more than once, so patches cannot be paired by name: " +
                                           Listed(twice) + " (--match row pairs them by data row)");
        }
        return byId;
    };
    const auto byIdA = index(a);
    const auto byIdB = index(b);
    std::vector<std::string> onlyA, onlyB;
    // With P1, P2, P3 in A and P3, P1 in B this gives the pairs (0, 1) and (2, 0), and P2 goes to
    // onlyA.
    for (std::size_t i = 0; i < a.Count(); ++i) {
        const auto found = byIdB.find(a.ids[i]);
        if (found == byIdB.end()) {
            onlyA.push_back(a.ids[i]);
        } else {
            pairs.emplace_back(i, found->second);
        }
    }
    for (std::size_t i = 0; i < b.Count(); ++i) {
        if (!byIdA.contains(b.ids[i])) onlyB.push_back(b.ids[i]);
    }
    std::vector<std::string> missing;
    if (!onlyA.empty()) {
        missing.push_back(Plural(onlyA.size(), "patch", "patches") + " only in " + a.name + ": " + Listed(onlyA));
    }
    if (!onlyB.empty()) {
        missing.push_back(Plural(onlyB.size(), "patch", "patches") + " only in " + b.name + ": " + Listed(onlyB));
    }
    // The same finding is an error under kId and a warning under kCommon. Both sides are gathered
    // first, so that one message names the patches missing from either file.
    if (!missing.empty() && match == CompareMatch::kId) {
        std::string text;
        for (const std::string &m : missing) text += (text.empty() ? "" : "; ") + m;
        throw DataError("", text + " (--match common compares the patches both hold, --match row pairs data rows)");
    }
    warnings.insert(warnings.end(), missing.begin(), missing.end());
    if (pairs.empty()) throw DataError("", a.name + " and " + b.name + " hold no patch of the same name");
    return pairs;
}

// A's value when it has one, else B's. It does not notice a disagreement; CompareFiles tests for
// that itself.
template <class Get>
std::optional<Get> Same(const std::optional<Get> &a, const std::optional<Get> &b) {
    return a ? a : b;
}

// The first answer wins: the option, what the file states, then the guess from its values. The
// option applies to both files; without it they may differ in scale.
double ScaleOf(const LoadedFile &file, const CompareOptions &options) {
    if (options.colour.spectralScale) return *options.colour.spectralScale;
    if (file.stated.spectralScale) return *file.stated.spectralScale;
    return file.scale.Scale();
}

// Sorts its own copy of the values. An empty set returns zeros early, as the mean and
// values.back() need at least one value.
AgreementStatistics Statistics(std::vector<double> values, double tolerance) {
    AgreementStatistics s;
    s.patches = static_cast<long>(values.size());
    if (values.empty()) return s;
    double sum = 0;
    for (const double v : values) {
        sum += v;
        // Strictly above: a patch that differs by exactly the tolerance still agrees.
        if (v > tolerance) ++s.exceeding;
    }
    s.mean = sum / static_cast<double>(values.size());
    std::sort(values.begin(), values.end());
    // Picks one of the values, without interpolating: of 10 values the median has rank ceil(5) =
    // 5, index 4, and the 95th percentile rank ceil(9.5) = 10, index 9. The values must be sorted
    // before it is called.
    const auto rank = [&](double p) {
        const auto r = static_cast<std::size_t>(std::ceil(p * static_cast<double>(values.size())));
        return values[std::max<std::size_t>(r, 1) - 1];
    };
    s.median = rank(0.5);
    s.p95 = rank(0.95);
    s.max = values.back();
    return s;
}

// Compares two spectra over the shared bands and turns both into colours under one set of weights.
// Measure() overwrites the two buffers, so one object serves a whole comparison, one pair at a
// time.
class PairMeasure {
public:
    // The offsets skip the bands a file holds below the shared range: with A from 380 nm, B from
    // 400 nm and a shared range of 400 to 700 nm, count_ is 31, offsetA_ 2 and offsetB_ 0. The
    // range may not start below either file's first band, or the cast to an unsigned size would
    // wrap.
    PairMeasure(const Comparison &c, const LoadedFile &a, const LoadedFile &b, double scaleA, double scaleB)
        : weights_(c.illuminant, c.observer, c.firstNm, (c.lastNm - c.firstNm) / 10 + 1),
          count_(static_cast<std::size_t>((c.lastNm - c.firstNm) / 10 + 1)),
          offsetA_(static_cast<std::size_t>((c.firstNm - a.wavelengths.front()) / 10)),
          offsetB_(static_cast<std::size_t>((c.firstNm - b.wavelengths.front()) / 10)),
          scaleA_(scaleA),
          scaleB_(scaleB),
          fa_(count_),
          fb_(count_) {}

    PatchAgreement Measure(const double *a, const double *b) {
        double sumSquares = 0, maximum = 0;
        for (std::size_t i = 0; i < count_; ++i) {
            fa_[i] = a[offsetA_ + i] / scaleA_;
            fb_[i] = b[offsetB_ + i] / scaleB_;
            // The colours need both spectra divided by their scale; the difference is put back
            // into A's scale. 50 on a scale of 100 against 0.48 on a scale of 1 gives |0.5 - 0.48|
            // * 100 = 2.
            const double d = std::abs(fa_[i] - fb_[i]) * scaleA_;
            sumSquares += d * d;
            maximum = std::max(maximum, d);
        }
        const cmsCIEXYZ xyzA = weights_.Xyz(fa_), xyzB = weights_.Xyz(fb_);
        const cmsCIELab labA = ColourFromXyz(xyzA, weights_.White()).lab;
        const cmsCIELab labB = ColourFromXyz(xyzB, weights_.White()).lab;
        return {DeltaE76(labA, labB),
                DeltaE2000(labA, labB),
                std::sqrt(sumSquares / static_cast<double>(count_)),
                maximum,
                {xyzA.X, xyzA.Y, xyzA.Z},
                {xyzB.X, xyzB.Y, xyzB.Z},
                labB.a - labA.a,
                labB.b - labA.b};
    }

    std::array<double, 3> White() const {
        const cmsCIEXYZ w = weights_.White();
        return {w.X, w.Y, w.Z};
    }

private:
    TristimulusWeights weights_;
    // count_ stands before fa_ and fb_ because members are initialised in declaration order and
    // the buffers take their size from it.
    std::size_t count_, offsetA_, offsetB_;
    double scaleA_, scaleB_;
    std::vector<double> fa_, fb_;
};

// Must run before a DE2000 reaches Statistics(), where a NaN would spoil the mean and break the
// ordering std::sort relies on. Differences that overflow when squared are caught here through the
// rms.
void CheckFinite(const PatchAgreement &agreement, const Comparison &c, const PatchComparison &p,
                 const char *when) {
    for (const double v : {agreement.de76, agreement.de2000, agreement.rms, agreement.maxDifference}) {
        if (!std::isfinite(v)) {
            throw DataError(c.nameA, "patch " + p.patch + " (data row " + std::to_string(p.rowA) + " of " +
                                         c.nameA + ", " + std::to_string(p.rowB) + " of " + c.nameB +
                                         "): its difference " + when +
                                         " is no finite number (values too large for binary64)");
        }
    }
}

}  // namespace

Comparison CompareFiles(ByteSource &a, const std::string &nameA, ByteSource &b, const std::string &nameB,
                        const CompareOptions &options) {
    if (options.convert && *options.convert != 0 && *options.convert != 1) {
        throw UsageError("--convert takes A or B");
    }
    Comparison c;
    c.nameA = nameA;
    c.nameB = nameB;
    c.tolerance = options.tolerance;
    LoadedFile fileA, fileB, convertedA, convertedB;
    fileA.name = nameA;
    fileB.name = nameB;
    // Both files are first read as they stand: the difference before conversion is reported in
    // either case, and bands, scales, stated conditions and pairing come from these loads.
    Load(a, options.formatA, fileA, options, false);
    Load(b, options.formatB, fileB, options, false);
    // The converted file is read a second time, through the converter's rows.
    LoadedFile *converted = nullptr;
    if (options.convert) {
        ByteSource &source = *options.convert == 0 ? a : b;
        LoadedFile &target = *options.convert == 0 ? convertedA : convertedB;
        target.name = *options.convert == 0 ? nameA : nameB;
        if (!source.Rewind()) throw DataError(target.name, "cannot be read a second time to convert it");
        Load(source, *options.convert == 0 ? options.formatA : options.formatB, target, options, true);
        converted = &target;
        c.conversion = target.conversion;
        c.convertedName = target.name;
        c.warnings.insert(c.warnings.end(), target.warnings.begin(), target.warnings.end());
    }
    for (const LoadedFile *file : {&fileA, &fileB}) {
        c.warnings.insert(c.warnings.end(), file->warnings.begin(), file->warnings.end());
    }

    // The overlap of both files, cut to what the weights cover: 340 to 730 nm and 380 to 780 nm
    // give 380 to 730 nm. Bands outside it count in no difference.
    const int first = std::max({fileA.wavelengths.front(), fileB.wavelengths.front(), kWeightsFirst});
    const int last = std::min({fileA.wavelengths.back(), fileB.wavelengths.back(), kWeightsLast});
    if (first > last) {
        throw DataError("", "no shared bands: " + nameA + " holds " +
                                RangeText(fileA.wavelengths.front(), fileA.wavelengths.back()) + ", " + nameB +
                                " " + RangeText(fileB.wavelengths.front(), fileB.wavelengths.back()));
    }
    c.firstNm = first;
    c.lastNm = last;

    // The illuminant and observer: the options, else what the files state
    // (which must then agree), else D50 and 2 degrees.
    const std::optional<Illuminant> statedIlluminant = Same(fileA.stated.illuminant, fileB.stated.illuminant);
    const std::optional<Observer> statedObserver = Same(fileA.stated.observer, fileB.stated.observer);
    if (!options.colour.illuminant && fileA.stated.illuminant && fileB.stated.illuminant &&
        *fileA.stated.illuminant != *fileB.stated.illuminant) {
        throw DataError("", nameA + " states illuminant " + IlluminantName(*fileA.stated.illuminant) + " and " +
                                nameB + " " + IlluminantName(*fileB.stated.illuminant) +
                                ": --illuminant chooses the one to compare under");
    }
    if (!options.colour.observer && fileA.stated.observer && fileB.stated.observer &&
        *fileA.stated.observer != *fileB.stated.observer) {
        throw DataError("", nameA + " states observer " + ObserverName(*fileA.stated.observer) + " and " + nameB +
                                " " + ObserverName(*fileB.stated.observer) +
                                ": --observer chooses the one to compare under");
    }
    StatedConditions stated;
    stated.illuminant = statedIlluminant;
    stated.observer = statedObserver;
    c.illuminant = ChosenIlluminant(stated, options.colour);
    c.observer = ChosenObserver(stated, options.colour);

    const std::vector<std::pair<std::size_t, std::size_t>> pairs = Pair(fileA, fileB, options.match, c.warnings);
    const double scaleA = ScaleOf(fileA, options), scaleB = ScaleOf(fileB, options);
    // The scales come from the files as read and serve the converted values too, so that before
    // and after are measured alike.
    PairMeasure measure(c, fileA, fileB, scaleA, scaleB);
    c.white = measure.White();
    std::vector<double> before, after;
    c.patches.reserve(pairs.size());
    before.reserve(pairs.size());
    for (const auto &[ia, ib] : pairs) {
        PatchComparison p;
        p.patch = fileA.named ? fileA.ids[ia] : std::to_string(fileA.rows[ia]);
        p.rowA = fileA.rows[ia];
        p.rowB = fileB.rows[ib];
        p.before = measure.Measure(fileA.Values(ia), fileB.Values(ib));
        CheckFinite(p.before, c, p, "before conversion");
        before.push_back(p.before.de2000);
        if (converted) {
            // The same source read by the same Loader gives the same rows and bands, so the pair's
            // indices and the band offsets fit the converted copy as well. The other file goes in
            // unconverted.
            const double *va = *options.convert == 0 ? convertedA.Values(ia) : fileA.Values(ia);
            const double *vb = *options.convert == 1 ? convertedB.Values(ib) : fileB.Values(ib);
            p.after = measure.Measure(va, vb);
            CheckFinite(*p.after, c, p, "after conversion");
            after.push_back(p.after->de2000);
        }
        c.patches.push_back(std::move(p));
    }
    // c.after is set exactly when the patches carry their own `after`; the CSV and the HTML report
    // rely on the two going together.
    c.before = Statistics(std::move(before), options.tolerance);
    if (converted) c.after = Statistics(std::move(after), options.tolerance);
    return c;
}

namespace {

// Quotes a field that holds a quote, comma or line break, or has a space at either end. Inner
// quotes are doubled, so a"b becomes "a""b".
void AddField(std::string_view text, std::string &out) {
    const bool quote = text.find_first_of("\",\r\n") != std::string_view::npos ||
                       (!text.empty() && (text.front() == ' ' || text.back() == ' '));
    if (!quote) {
        out.append(text);
        return;
    }
    out += '"';
    for (const char ch : text) {
        out += ch;
        if (ch == '"') out += '"';
    }
    out += '"';
}

// Brings its own leading comma. The order of the four figures must stay that of the column names
// in ComparisonCsv.
void AddAgreement(const PatchAgreement &agreement, std::string &out) {
    constexpr NumberForm kFourDecimals{4};
    constexpr NumberForm kSixDecimals{6};
    out += ',' + Format(agreement.de76, kFourDecimals) + ',' + Format(agreement.de2000, kFourDecimals) + ',' +
           Format(agreement.rms, kSixDecimals) + ',' + Format(agreement.maxDifference, kSixDecimals);
}

std::string StatisticsText(const AgreementStatistics &s, double tolerance) {
    char text[240];
    std::snprintf(text, sizeof text,
                  "mean %.2f, median %.2f, 95th percentile %.2f, max %.2f over %ld patches; %ld above %g",
                  s.mean, s.median, s.p95, s.max, s.patches, s.exceeding, tolerance);
    return text;
}

}  // namespace

std::string ComparisonCsv(const Comparison &c) {
    std::string out = "patch,data_row_a,data_row_b,DE76,DE2000,spectral_rms,spectral_max";
    // Goes with the second AddAgreement below: header and rows have 7 columns without a conversion
    // and 11 with one.
    if (c.after) out += ",DE76_converted,DE2000_converted,spectral_rms_converted,spectral_max_converted";
    out += '\n';
    for (const PatchComparison &p : c.patches) {
        AddField(p.patch, out);
        out += ',' + std::to_string(p.rowA) + ',' + std::to_string(p.rowB);
        AddAgreement(p.before, out);
        if (p.after) AddAgreement(*p.after, out);
        out += '\n';
    }
    return out;
}

std::string ComparisonSummary(const Comparison &c) {
    // Appended, not concatenated: GCC 12 sees a false overlap in "(" + std::string.
    std::string conditions = "(";
    conditions.append(IlluminantName(c.illuminant)).append("/").append(ObserverName(c.observer));
    conditions.append(", ").append(RangeText(c.firstNm, c.lastNm)).append(")");
    std::string out;
    for (const std::string &warning : c.warnings) out += "warning: " + warning + "\n";
    out += "DE2000 " + c.nameA + " vs " + c.nameB + " " + conditions + ": " +
           StatisticsText(c.before, c.tolerance) + "\n";
    if (c.after && c.conversion) {
        out += "after converting " + c.convertedName + " from standard " + std::to_string(c.conversion->from) + " to " + std::to_string(c.conversion->to) +
               " (condition " + std::to_string(c.conversion->condition) + "): " +
               StatisticsText(*c.after, c.tolerance) + "\n";
    }
    // Agrees() goes by the statistics after conversion when there are any, so the files may agree
    // here although the line before conversion counts patches above the tolerance.
    out += c.Agrees() ? "the files agree within DE2000 " : "the files differ by more than DE2000 ";
    char tolerance[32];
    std::snprintf(tolerance, sizeof tolerance, "%g", c.tolerance);
    out += std::string(tolerance) + "\n";
    return out;
}

}  // namespace tarvik_convert
