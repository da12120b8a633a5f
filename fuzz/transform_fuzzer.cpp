// libFuzzer target for TarvikCalTransform. Each input chooses the codes, the
// condition, a count from -64 to 64, where the output lies against the input
// and the input samples; every call is checked against the documented
// contract and the output against a plain loop over the coefficient tables.
//
// Input layout (short inputs are padded with a fixed pattern):
//   code      from, to, condition: one byte each; a byte of 0xF0 or more is
//             followed by four bytes taken as a raw int32
//   1 byte    count: byte % 129 - 64
//   1 byte    layout: separate arrays, in place, shifted (next byte is the
//             shift), or missing source/result (next byte says which)
//   rest      samples, 8 bytes each, as raw binary64
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "TarvikStandard.h"
#include "cal_catalogue.h"
#include "test_support.h"

namespace {

constexpr int MaxCount = 64;
constexpr int Guard = 16;
constexpr double GuardValue = -1.2345678901234567e-130;

class InputReader {
public:
    InputReader(const std::uint8_t *data, std::size_t size) : data_(data), size_(size) {}

    std::uint8_t Byte() { return offset_ < size_ ? data_[offset_++] : 0; }

    std::int32_t Code(int smallRange) {
        const std::uint8_t first = Byte();
        if (first < 0xF0) {
            return first % smallRange - 1;
        }
        std::uint32_t raw = 0;
        for (int i = 0; i < 4; ++i) {
            raw = raw << 8 | Byte();
        }
        return static_cast<std::int32_t>(raw);
    }

    double Sample(int index) {
        if (size_ - offset_ >= sizeof(double)) {
            double value;
            std::memcpy(&value, data_ + offset_, sizeof value);
            offset_ += sizeof value;
            return value;
        }
        offset_ = size_;
        return 0.25 + 0.03125 * index;
    }

private:
    const std::uint8_t *data_;
    std::size_t size_;
    std::size_t offset_ = 0;
};

enum class Layout { Separate, InPlace, Shifted, MissingArray };

struct Request {
    std::int32_t from, to, condition, count;
    Layout layout;
    int shift;
    bool nullSource, nullResult;
};

Request ReadRequest(InputReader &in) {
    Request r{};
    r.from = in.Code(5);  // -1 .. 3 unless raw
    r.to = in.Code(5);
    r.condition = in.Code(4);  // -1 .. 2 unless raw
    r.count = in.Byte() % 129 - MaxCount;
    const std::uint8_t layout = in.Byte();
    r.layout = static_cast<Layout>(layout % 4);
    if (r.layout == Layout::Shifted) {
        r.shift = static_cast<std::int8_t>(in.Byte()) % MaxCount;
    } else if (r.layout == Layout::MissingArray) {
        const std::uint8_t which = in.Byte() % 3;
        r.nullSource = which != 1;
        r.nullResult = which != 0;
    }
    return r;
}

[[noreturn]] void Fail(const Request &r, const char *what) {
    std::fprintf(stderr,
                 "TarvikCalTransform fault: %s (from %d, to %d, condition %d, count %d, "
                 "layout %d, shift %d)\n",
                 what, r.from, r.to, r.condition, r.count, static_cast<int>(r.layout), r.shift);
    std::abort();
}

// Decided from the documented contract alone.
bool IsServedConversion(const Request &r) {
    const auto standard = [](std::int32_t code) { return code >= 0 && code <= 2; };
    const bool catalogued = r.from != r.to && standard(r.from) && standard(r.to) &&
                            (r.condition == 0 || r.condition == 1);
    return catalogued && (r.count == 31 || r.count == 36 || r.count == 40);
}

std::int32_t ContractStatus(const Request &r) {
    const bool pointers = !r.nullSource && !r.nullResult;
    if (r.from == r.to) {
        return r.count <= 0 || pointers ? 1 : 0;
    }
    return IsServedConversion(r) && pointers ? 1 : 0;
}

// The plain loop over the rows, by the shared reference formula, whose
// intermediates go through memory so that nothing can fuse them.
void PlainLoop(const tarvik::CalCoefficientRow *rows, const double *x, std::int32_t count,
               double *out) {
    for (std::int32_t i = 0; i < count; ++i) {
        out[i] = tarvik::test::ReferenceSample(rows[i], x);
    }
}

bool SameDouble(double want, double got, bool nanMayDiffer) {
    if (nanMayDiffer && std::isnan(want)) {
        return std::isnan(got);
    }
    return std::memcmp(&want, &got, sizeof want) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    InputReader in(data, size);
    const Request r = ReadRequest(in);
    const int n = r.count > 0 ? r.count : 0;

    // Separate arrays live apart, the input in a block of exactly n samples
    // so that AddressSanitizer sees any read past it. In-place and shifted
    // calls share one guarded arena with the input in the middle.
    std::vector<double> input(static_cast<std::size_t>(n > 0 ? n : 1));
    for (int i = 0; i < n; ++i) {
        input[static_cast<std::size_t>(i)] = in.Sample(i);
    }
    std::vector<double> arena(static_cast<std::size_t>(Guard + 3 * MaxCount + Guard), GuardValue);
    const int inputAt = Guard + MaxCount;
    int resultAt = Guard;
    double *source = input.data();
    if (r.layout == Layout::InPlace || r.layout == Layout::Shifted) {
        std::copy(input.begin(), input.begin() + n, arena.begin() + inputAt);
        source = arena.data() + inputAt;
        resultAt = inputAt + r.shift;
    }
    const std::vector<double> inputBefore = input;
    const std::vector<double> arenaBefore = arena;

    const tarvik::CalCoefficientRow *rows = tarvik::FindCalRows(r.from, r.to, r.condition, r.count);
    const std::int32_t expected = ContractStatus(r);
    if (r.from != r.to && (rows != nullptr) != IsServedConversion(r)) {
        Fail(r, "the catalogue lookup disagrees with the contract");
    }

    const std::int32_t status =
        TarvikCalTransform(r.nullSource ? nullptr : source, r.count, r.from, r.to, r.condition,
                           r.nullResult ? nullptr : arena.data() + resultAt);
    if (status != expected) {
        Fail(r, "wrong status");
    }

    // What memory must look like now: untouched on a refusal, otherwise the
    // result written over [resultAt, resultAt + n) and nothing else.
    std::vector<double> want = arenaBefore;
    if (status == 1 && n > 0) {
        if (r.from == r.to) {
            const double *from =
                r.layout == Layout::Separate ? inputBefore.data() : arenaBefore.data() + inputAt;
            std::memmove(want.data() + resultAt, from,
                         sizeof(double) * static_cast<std::size_t>(n));
        } else {
            PlainLoop(rows, inputBefore.data(), r.count, want.data() + resultAt);
        }
    }
    const bool converted = status == 1 && r.from != r.to;
    for (std::size_t i = 0; i < arena.size(); ++i) {
        const bool output =
            converted && static_cast<int>(i) >= resultAt && static_cast<int>(i) < resultAt + n;
        if (!SameDouble(want[i], arena[i], output)) {
            Fail(r, output ? "output differs from the plain loop"
                           : "memory outside the result changed");
        }
    }
    if (r.layout == Layout::Separate &&
        std::memcmp(input.data(), inputBefore.data(), sizeof(double) * input.size()) != 0) {
        Fail(r, "the input was written");
    }
    return 0;
}
