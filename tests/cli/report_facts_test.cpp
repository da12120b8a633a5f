// The CSV report's facts cell: what one writer writes, the one parser reads
// back whole, whatever bytes a name holds; and a cell off the grammar is
// none. The rows spooled for it come back after the header, block by block.
#include <gtest/gtest.h>

#include <string>

#include "byte_stream.h"
#include "report_facts.h"
#include "report_spool.h"

namespace tarvik_convert {
namespace {

struct Collected final : ByteSink {
    void Write(std::string_view bytes) override { text.append(bytes); }
    std::string text;
};

TEST(ReportFacts, NamesOfAnyBytesReadBackWhole) {
    for (const std::string name : {"plain.csv", "standard input", "a,b \"c\" 100%.csv", "tab\there\nnl",
                                   "back\\slash", "caf\xc3\xa9.csv", "%41"}) {
        const ReportFacts facts{name, name + " out", std::string(64, 'a'), "", 1700000000};
        const FactFields fields = ReportFactFields(facts, Conversion{1, 2, 0}, {"D50/2", "D65/10"});
        const std::string cell = WriteReportFacts(fields);
        // Nothing a CSV reader would split or unquote, and no blank but between fields.
        EXPECT_EQ(cell.find_first_of(",\"\n\r\t"), std::string::npos) << cell;
        EXPECT_EQ(ParseReportFacts(cell), fields) << cell;
        EXPECT_EQ(CsvReportHeader(fields), "patch,data_row,DE76,DE2000," + cell + "\n");
    }
    const FactFields fields = ReportFactFields({"a b", "", "", "", 0}, Conversion{0, 1, 1}, {});
    EXPECT_EQ(WriteReportFacts(fields), "TARVIK_REPORT input=a%20b written=1970-01-01T00:00:00Z tool=tarvik-convert/"
                                        TARVIK_CONVERT_VERSION " from=0 to=1 condition=1 viewing=none");
}

TEST(ReportFacts, TextOffTheGrammarIsNoFacts) {
    for (const char *cell : {"", "TARVIK_REPORT", "TARVIK_REPORTinput=a", "TARVIK_REPORT input=a b",
                             "TARVIK_REPORT  input=a", "TARVIK_REPORT Input=a", "TARVIK_REPORT input=a%2",
                             "TARVIK_REPORT input=a%2c", "TARVIK_REPORT input=%41", "TARVIK_REPORT input=\"a\"",
                             "TARVIK_CONVERSION input=a", "TARVIK_REPORT input=a "}) {
        EXPECT_EQ(ParseReportFacts(cell), std::nullopt) << cell;
    }
}

TEST(ReportSpool, RowsFollowTheHeaderAndARestartDropsThem) {
    ReportSpool spool("r.csv");
    spool.Write("dropped\n");
    ASSERT_TRUE(spool.Restart());
    std::string rows;
    for (int i = 0; i < 20000; ++i) {
        const std::string number = std::to_string(i);
        rows += 'P';
        rows += number;
        rows += ',';
        rows += number;
        rows += ",0.1000,0.2000\n";
    }
    spool.Write(rows.substr(0, 1000));
    spool.Write(rows.substr(1000));
    Collected out;
    spool.CopyTo("header\n", out);
    std::string expected = "header\n";  // appended: GCC 12 warns falsely (-Wrestrict) on `"..." + rows`
    expected += rows;
    EXPECT_EQ(out.text, expected);  // past one copy block
}

}  // namespace
}  // namespace tarvik_convert
