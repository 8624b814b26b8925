/*
 * Checks two ways of cutting a command line into arguments, and the reading of an error number
 * from a message. Both splitters work on a writable, NUL-terminated buffer and fill an array of
 * pointers, so two helpers set that up, check the null entry behind the last argument and hand
 * back strings. Table tests then compare those strings with the expected ones, and both splitters
 * are held to the same limit of 99 entries.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/args.h"
#include "support/error.h"

namespace {

// A null programName leaves entry 0 to the text, while any other name, even an empty one, takes
// it. The results are copied into strings before the local buffer goes out of scope.
std::vector<std::string> tokenize(const char* programName, std::string text, int* countOut = nullptr) {
    std::vector<char> buf(text.begin(), text.end());
    buf.push_back('\0');
    char* array[carrier::kArgSlots];
    const int count = carrier::tokenizeArgs(programName, buf.data(), array);
    if (countOut != nullptr) *countOut = count;
    std::vector<std::string> out;
    for (int i = 0; i < count; ++i) out.emplace_back(array[i]);
    EXPECT_EQ(array[count], nullptr);
    return out;
}

struct TokenCase {
    const char* text;
    std::vector<std::string> expected;
};

// Only blanks separate here, and a quote counts only at the start of an argument: ab"cd ef gives
// ab"cd and ef. A closing quote ends its argument at once, so "b c"d gives two. An open quote runs
// to the end of the text, and backslashes stay as they are.
TEST(TokenizeArgs, SplitsLikeTheLauncherCommandLine) {
    const TokenCase cases[] = {
        {"", {}},
        {"a \"b c\" d", {"a", "b c", "d"}},
        {"\"b c\"d", {"b c", "d"}},
        {"ab\"cd ef", {"ab\"cd", "ef"}},
        {"a \"\" b", {"a", "", "b"}},
        {"a \"", {"a", ""}},
        {"a \"b c", {"a", "b c"}},
        {"a\tb c", {"a\tb", "c"}},
        {"  lead  trail  ", {"lead", "trail"}},
        {"C:\\path\\x y\\", {"C:\\path\\x", "y\\"}},
    };
    for (const auto& c : cases) EXPECT_EQ(tokenize(nullptr, c.text), c.expected) << "text: " << c.text;
}

TEST(TokenizeArgs, ProgramNameTakesEntryZero) {
    int count = 0;
    const auto out = tokenize("", "", &count);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(out, std::vector<std::string>{""});
    EXPECT_EQ(tokenize("prog", "x"), (std::vector<std::string>{"prog", "x"}));
}

TEST(TokenizeArgs, CutsAtNinetyNineEntries) {
    std::string text;
    for (int i = 1; i <= 150; ++i) text += "w" + std::to_string(i) + " ";
    int count = 0;
    // The name uses up one of the 99 entries, so the last word kept is w98; without a name it is
    // w99.
    auto withName = tokenize("", text, &count);
    EXPECT_EQ(count, 99);
    EXPECT_EQ(withName[1], "w1");
    EXPECT_EQ(withName[98], "w98");
    auto withoutName = tokenize(nullptr, text, &count);
    EXPECT_EQ(count, 99);
    EXPECT_EQ(withoutName[98], "w99");
}

std::vector<std::string> splitLikeWindows(std::string text) {
    std::vector<char> buf(text.begin(), text.end());
    buf.push_back('\0');
    char* array[carrier::kArgSlots];
    const int count = carrier::splitCommandLine(buf.data(), array);
    std::vector<std::string> out;
    for (int i = 0; i < count; ++i) out.emplace_back(array[i]);
    EXPECT_EQ(array[count], nullptr);
    return out;
}

// The C runtime's rules, in the cases its documentation gives and the edges around them.
TEST(SplitCommandLine, SplitsAsTheCRuntimeOfWindows) {
    // Backslashes matter only before a quote: a pair gives one backslash, and an odd one left over
    // makes the quote literal. Three and a quote give \", while four and a quote give two
    // backslashes and open a quoted part.
    const TokenCase cases[] = {
        {"", {}},
        {" \t ", {}},
        {"\"a b c\" d e", {"a b c", "d", "e"}},
        {"\"ab\\\"c\" \"\\\\\" d", {"ab\"c", "\\", "d"}},
        {"a\\\\\\b d\"e f\"g h", {"a\\\\\\b", "de fg", "h"}},
        {"a\\\\\\\"b c d", {"a\\\"b", "c", "d"}},
        {"a\\\\\\\\\"b c\" d e", {"a\\\\b c", "d", "e"}},
        {"q\\\"x \"\xc3\xa9 \xc3\xbc\"", {"q\"x", "\xc3\xa9 \xc3\xbc"}},
        {"a\tb  c", {"a", "b", "c"}},
        {"\"\" x", {"", "x"}},
        {"\"open to the end", {"open to the end"}},
        {"C:\\dir\\ \"C:\\with space\\\\\"", {"C:\\dir\\", "C:\\with space\\"}},
        {"trail\\", {"trail\\"}},
        // two quotes inside a quoted part: one literal quote, and the part goes on (as java.exe has it)
        {"a\"b\"\" c d", {"ab\" c d"}},
        {"\"a\"\"b\" x", {"a\"b", "x"}},
    };
    for (const auto& c : cases) EXPECT_EQ(splitLikeWindows(c.text), c.expected) << "text: " << c.text;
}

TEST(SplitCommandLine, CutsAtNinetyNineEntries) {
    std::string text;
    // The blank inside the quotes shows that the limit counts whole arguments, not pieces between
    // blanks.
    for (int i = 1; i <= 150; ++i) text += "\"w " + std::to_string(i) + "\" ";
    const auto out = splitLikeWindows(text);
    ASSERT_EQ(out.size(), 99u);
    EXPECT_EQ(out[98], "w 99");
}

TEST(ErrorCode, ReadsLeadingDigitsWithWrapAround) {
    // The number is kept modulo 2^32 and read as signed: 4294967297 is 2^32 + 1 and gives 1, and
    // 2147483648 gives INT32_MIN. Reading starts at the first character, so a blank, a sign or a
    // byte above ASCII there gives 0.
    const struct {
        const char* text;
        int32_t code;
    } cases[] = {
        {nullptr, 0},
        {"", 0},
        {"21: Failed", 21},
        {"31: newer Java", 31},
        {"007x", 7},
        {" 21: blank first", 0},
        {"-5: sign", 0},
        {"+5: sign", 0},
        {"\xB5"
         "9",
         0},
        {"no digits", 0},
        {"4294967297", 1},
        {"2147483648", INT32_MIN},
        {"99999999999999999999", static_cast<int32_t>(1661992959u)},
    };
    for (const auto& c : cases) EXPECT_EQ(carrier::errorCode(c.text), c.code) << (c.text ? c.text : "(null)");
}

}  // namespace
