#include "media/cli/JsonText.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace {

// Keys in the order they were set, nested objects and arrays, and the
// number forms the reports are read in: integers as they are, fractions
// with three decimals (also a whole number of seconds).
TEST(JsonTextTest, WritesOneLineInTheOrderTheKeysWereSet)
{
    JsonText::Document lDocument;
    lDocument["zeta"] = 1;
    lDocument["alpha"] = {{"b", false}, {"a", nullptr}};
    lDocument["list"] = {1u, 2.5, "x"};
    lDocument["big"] = uint64_t(18446744073709551615u);
    lDocument["negative"] = -3;
    EXPECT_EQ(JsonText::Write(lDocument),
              R"({"zeta":1,"alpha":{"b":false,"a":null},"list":[1,2.500,"x"],"big":18446744073709551615,)"
              R"("negative":-3})");
    EXPECT_EQ(JsonText::Write(JsonText::Document::object()), "{}");
}

TEST(JsonTextTest, FractionsHaveThreeDecimals)
{
    const struct {
        double value;
        const char* text;
    } kCases[] = {
        {0.0, "0.000"},      {400.0, "400.000"}, {399.9996, "400.000"}, {0.0004, "0.000"},
        {-1.25, "-1.250"},   {1e12, "1000000000000.000"},
        // No JSON number: written as the library writes it.
        {std::numeric_limits<double>::quiet_NaN(), "null"}, {std::numeric_limits<double>::infinity(), "null"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(JsonText::Write(JsonText::Document(c.value)), c.text);
    }
}

// Whatever a file name or a failure message holds, the line parses and
// gives the text back; bytes that are no UTF-8 become U+FFFD.
TEST(JsonTextTest, StringsAreEscapedSoTheLineAlwaysParses)
{
    const struct {
        std::string text;
        const char* json;
    } kCases[] = {
        {"plain.mdi", R"("plain.mdi")"},
        {"Missing \"missing.ini\" file", R"("Missing \"missing.ini\" file")"},
        {"back\\slash", R"("back\\slash")"},
        {"tab\tline\nend\x01", R"("tab\tline\nend\u0001")"},
        {"Gr\xc3\xbc\xc3\x9f" "e", "\"Gr\xc3\xbc\xc3\x9f" "e\""},
        {"bad\xff", "\"bad\xef\xbf\xbd\""},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.json);
        JsonText::Document lDocument;
        lDocument["s"] = c.text;
        const std::string lLine = JsonText::Write(lDocument);
        EXPECT_EQ(lLine, std::string("{\"s\":") + c.json + "}");
        const JsonText::Document lBack = JsonText::Document::parse(lLine);
        if (c.text.find('\xff') == std::string::npos) {
            EXPECT_EQ(lBack["s"], c.text);
        }
    }
    EXPECT_EQ(JsonText::Write(JsonText::StringOrNull("")), "null");
    EXPECT_EQ(JsonText::Write(JsonText::StringOrNull("a")), "\"a\"");
}

} // namespace
