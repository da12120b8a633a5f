// Every host of the converter core (the program, the fuzzer, the browser)
// must refuse codes the library does not know, equal ones included: the
// library copies any equal pair without looking at it.
#include <gtest/gtest.h>

#include <string>

#include "convert_stream.h"
#include "errors.h"

namespace tarvik_convert {
namespace {

std::string SmallCsv() {
    std::string text = "SAMPLE_ID";
    for (int nm = 400; nm <= 700; nm += 10) text.append(",").append(std::to_string(nm)).append("nm");
    text.append("\nP1");
    for (int nm = 400; nm <= 700; nm += 10) text.append(",0.5");
    return text.append("\n");
}

ConvertSettings With(Conversion conversion) {
    ConvertSettings settings;
    settings.conversion = conversion;
    return settings;
}

TEST(ConversionCodes, UnknownCodesAreRefusedEvenWhenEqual) {
    for (const Conversion conversion : {Conversion{7, 7, 0}, Conversion{1, 1, 9},
                                        Conversion{-1, -1, 0}, Conversion{3, 0, 0},
                                        Conversion{0, 1, 2}}) {
        SCOPED_TRACE(testing::Message() << conversion.from << " " << conversion.to << " "
                                        << conversion.condition);
        EXPECT_THROW(ConvertBuffer(SmallCsv(), With(conversion), "in.csv"), DataError);
        // A file with nothing to convert is refused for its codes all the same.
        EXPECT_THROW(ConvertBuffer("", With(conversion), "empty.csv"), DataError);
    }
}

TEST(ConversionCodes, EqualKnownCodesCopy) {
    const std::string output = ConvertBuffer(SmallCsv(), With({2, 2, 1}), "in.csv");
    EXPECT_NE(output.find("from=2 to=2 condition=1"), std::string::npos) << output;
    EXPECT_NE(output.find(",0.5,"), std::string::npos) << output;
}

}  // namespace
}  // namespace tarvik_convert
