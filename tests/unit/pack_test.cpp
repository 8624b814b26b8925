// The packaging library: entries, headers, stamp, Vars text, whole packages and the reader.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "pack/pack.h"
#include "package/format.h"

namespace {

using namespace carrier::pack;

// Copies every character, so an embedded NUL survives only if the caller built the string with an
// explicit length; from a plain literal, std::string stops at the first NUL.
Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

// High nibble first, two lowercase digits per byte, so 0x0a gives "0a" and the text lines up with
// byte offsets at two characters each.
std::string hexOf(const Bytes& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (uint8_t b : bytes) {
        hex += digits[b >> 4];
        hex += digits[b & 15];
    }
    return hex;
}

// Joins the problems into one text, so a test can search all of them with a single find and print
// them on failure. A package without problems gives an empty string.
std::string allProblems(const PackageInfo& info) {
    std::string text;
    for (const std::string& p : info.problems) text += p + "; ";
    return text;
}

// 1000 bytes of "image", the blank stamp, and a tail that leaves the stub off a 16-byte boundary.
Bytes makeStub() {
    Bytes stub(1000, 0x11);
    const Bytes stamp = blankStamp();
    stub.insert(stub.end(), stamp.begin(), stamp.end());
    // 1000 + 160 + 37 makes 1197 bytes, so the first appended section needs 3 filler bytes to
    // start at 1200.
    stub.insert(stub.end(), 37, 0x22);
    return stub;
}

// Fills every part of a spec, which gives eight sections when built: one V, three F, two Z, one B
// and one J. Tests index into that order, so adding or removing a part here shifts their section
// numbers.
PackageSpec sampleSpec() {
    PackageSpec spec;
    spec.stub = makeStub();
    spec.appName = "Hello";
    spec.exeName = "hello.exe";
    spec.varsText = "main=com.example.Main\nmx=256\n";
    // The backslash path must come back with forward slashes, and the empty file shows that an
    // entry may hold no data.
    spec.files = {{"app.jar", bytesOf("PK app")}, {"lib\\native\\x.so", bytesOf("ELF native")}, {"empty.txt", {}}};
    spec.zJars = {bytesOf("PK zip one"), bytesOf("PK zip two, longer")};
    // The space after \xbe ends the hex escape; without it the 'b' of "boot" would be read as
    // another hex digit.
    spec.bootClass = bytesOf("\xca\xfe\xba\xbe boot");
    spec.installer = FileEntry{"getjava.exe", bytesOf("MZ installer")};
    return spec;
}

// One character per section in the order the reader found them, so a single string comparison
// checks count, kinds and order together.
std::string kinds(const PackageInfo& info) {
    std::string text;
    for (const SectionInfo& s : info.sections) text += s.kind;
    return text;
}

TEST(Entry, ReproducesTheScrambledVector) {
    Bytes entry = makeEntry("app.jar", bytesOf("PK"));
    // N = 8: path at 1..7, NUL at 8, reserved 9..13, size at 14, data at 18.
    EXPECT_EQ(hexOf(entry),
              "086170702e6a61720000000000000200000050"
              "4b");
    // Works in place and keeps the length. The six zero bytes at 8..13 come out as 54 55 56 57 50
    // 51, so equal bytes at different places do not scramble alike.
    scramble(entry);
    EXPECT_EQ(hexOf(entry), "64bccecf8ec3bbc954555657505150534c4dbeb4");
    descramble(entry);
    // Compared with a freshly made entry because the buffer itself was changed in place by both
    // calls.
    EXPECT_EQ(entry, makeEntry("app.jar", bytesOf("PK")));
}

TEST(Entry, PathLengthLimitIs254Bytes) {
    const Bytes longest = makeEntry(std::string(254, 'a'), {});
    // 1 length byte + 254 path bytes + NUL + 5 reserved + 4 size bytes + no data = 265. It is an
    // ASSERT because the next check indexes into the result.
    ASSERT_EQ(longest.size(), 265u);
    // The first byte stores the path length plus one for the NUL, and 255 is the largest value it
    // can hold.
    EXPECT_EQ(longest[0], 255);
    // A 255-byte path would need 256 in that byte; makeEntry reports this with an empty result, so
    // callers have to check for it.
    EXPECT_TRUE(makeEntry(std::string(255, 'a'), {}).empty());
}

TEST(Entry, ParseReadsWhatMakeWrites) {
    const Bytes entry = makeEntry("lib/x.so", bytesOf("data!"));
    // parseEntry works on the plain entry, before scrambling, and reports through the problem
    // text, which stays empty on success.
    const EntryView view = parseEntry(entry.data(), entry.size());
    EXPECT_EQ(view.problem, "");
    EXPECT_EQ(view.path, "lib/x.so");
    EXPECT_EQ(view.dataSize, 5u);
    // dataOffset counts from the start of the entry. With an 8-byte path the first byte is 9, the
    // size field sits at 15 and the data at 19.
    EXPECT_EQ(std::string(entry.begin() + static_cast<long>(view.dataOffset), entry.end()), "data!");
}

TEST(Entry, ParseRejectsEntriesTheLauncherWouldOverrun) {
    Bytes noNul = makeEntry("abc", bytesOf("x"));
    // For "abc" the first byte is 4: path at 1..3, NUL at 4, reserved 5..9, size at 10..13, data
    // at 14. Overwriting the NUL alone would not be enough, since a zero in the reserved bytes
    // would still end the path before the size field.
    noNul[4] = 'd';                               // the path's NUL
    for (int i = 5; i < 10; ++i) noNul[i] = 'e';  // and the reserved bytes
    Bytes dataTooLong = makeEntry("abc", bytesOf("x"));
    // The size field starts at first byte + 6, here 10. It now claims 2 data bytes while the
    // payload holds one.
    carrier::writeLe32(&dataTooLong[4 + 6], 2);
    // The second case is 13 bytes long, one short of the 14 needed to hold a size field at 10..13,
    // so it must be refused before that field is read.
    const struct {
        const char* name;
        Bytes entry;
        const char* problem;
    } cases[] = {
        {"empty", {}, "empty"},
        {"shorter than its size field", Bytes{4, 'a', 'b', 'c', 0, 0, 0, 0, 0, 0, 1, 0, 0},
         "ends before its size field"},
        {"no NUL before the size field", noNul, "no NUL"},
        {"data past the payload", dataTooLong, "runs past the payload"},
    };
    for (const auto& c : cases) {
        const EntryView view = parseEntry(c.entry.data(), c.entry.size());
        EXPECT_NE(view.problem.find(c.problem), std::string::npos) << c.name << ": " << view.problem;
    }
}

TEST(EntryPath, AcceptsRelativePathsOnly) {
    // These lie just beside the refused forms: two leading dots are not a '..' component, com10
    // has one digit too many for a device name, and "auxiliary" merely begins with one.
    for (const char* good : {"app.jar", "lib/native/x.so", "lib\\x.dll", "..foo", "com10.txt", "auxiliary"}) {
        EXPECT_EQ(checkEntryPath(good).error(), "") << good;
    }
    // The launcher extracts these, but Windows would store them under another name.
    for (const char* launcherOnly : {"foo..", "a/.../b"}) {
        // Two levels of checking: entryPathProblem accepts these names, while checkEntryPath also
        // refuses names that end with a dot. Both report an empty error when the path is fine.
        EXPECT_EQ(entryPathProblem(launcherOnly).error(), "") << launcherOnly;
        EXPECT_NE(checkEntryPath(launcherOnly).error().find("ending with a dot"), std::string::npos) << launcherOnly;
    }
    // path is a std::string, not a char pointer, so that the NUL case can carry all 3 of its
    // bytes. The LPT case ends in the UTF-8 form of superscript one, which Windows also takes as a
    // port digit.
    const struct {
        std::string path;
        const char* problem;
    } bad[] = {
        {"", "is empty"},
        {"/etc/passwd", "is absolute"},
        {"\\windows\\x.dll", "is absolute"},
        {"\\\\server\\share\\x", "UNC"},
        {"//server/share/x", "UNC"},
        {"C:\\x.dll", "drive letter"},
        {"c:x.dll", "drive letter"},
        {"..", "'..'"},
        {"lib/../../x", "'..'"},
        {"lib\\..\\x", "'..'"},
        {"lib/..", "'..'"},
        {"lib/", "names no file"},
        {"lib/.", "names no file"},
        {".", "names no file"},
        {"logs/a:b.txt", "contains ':'"},
        {"./app.jar", "'.' component"},
        {"a//b", "empty component"},
        {"name ", "ending with a space"},
        {"aux.txt", "device name 'aux.txt'"},
        {"lib/COM1.dll", "device name"},
        {"Con", "device name"},
        {"nul .txt", "device name"},
        {"LPT\xC2\xB9", "device name"},
        {"a?b", "'?'"},
        {"a\tb", "control character"},
        {std::string("a\0b", 3), "NUL"},
        {std::string(255, 'a'), "at most 254"},
    };
    for (const auto& c : bad) {
        EXPECT_NE(checkEntryPath(c.path).error().find(c.problem), std::string::npos)
            << c.path << ": " << checkEntryPath(c.path).error();
    }
    // The longest path allowed, the counterpart of the 255-byte case above.
    EXPECT_EQ(checkEntryPath(std::string(254, 'a')).error(), "");
    EXPECT_EQ(normalizeEntryPath("lib\\native\\x.so"), "lib/native/x.so");
}

TEST(Header, ReproducesTheVarsVector) {
    // The explicit length of 8 keeps the closing NUL, which belongs to the V payload and is
    // covered by its check value.
    const Bytes payload = bytesOf(std::string("mx=256\n\0", 8));
    // The 32 bytes end their fixed prefix with the kind 'V' (56) at 15; the check value follows at
    // 16..23, the payload length 8 in little-endian order at 24..27, and four more bytes at
    // 28..31.
    EXPECT_EQ(hexOf(makeHeader('V', payload.data(), 8)),
              "8a4352522d53454354494f4e0d0a1a564d8e065dc1b20e5208000000d4c847a0");
}

TEST(Header, EveryHeaderByteIsCoveredAndThePayloadIsChecked) {
    Bytes file;
    // Appending to an empty file needs no filler, so the header is at 0 and the payload starts at
    // 32.
    appendSection(file, 'F', bytesOf("some payload"));
    ASSERT_TRUE(carrier::sectionHeaderValid(file.data()));
    ASSERT_TRUE(carrier::payloadVerified(file.data()));
    // Flips one bit in each of the 32 header bytes in turn, on a fresh copy, so a single change
    // anywhere in the header must make it invalid, the kind and length included.
    for (int i = 0; i < 32; ++i) {
        Bytes damaged = file;
        damaged[i] ^= 0x01;
        EXPECT_FALSE(carrier::sectionHeaderValid(damaged.data())) << "header byte " << i;
    }
    // The header stays intact here, so a failure can come only from comparing the payload with its
    // check value.
    for (size_t i = 32; i < file.size(); ++i) {
        Bytes damaged = file;
        damaged[i] ^= 0x80;
        EXPECT_FALSE(carrier::payloadVerified(damaged.data())) << "payload byte " << i;
    }
}

TEST(Header, EmptyPayloadHasCheckValueOne) {
    Bytes file;
    appendSection(file, 'X', {});
    // The check value is a 64-bit little-endian number at header byte 16. For no data it is 1, not
    // 0, so a zeroed field does not pass as an empty payload.
    EXPECT_EQ(carrier::readLe64(&file[16]), 1u);
    EXPECT_TRUE(carrier::payloadVerified(file.data()));
}

TEST(AppendSection, PadsWithFillerToA16ByteBoundary) {
    Bytes file(5, 0x00);
    // The return value is the offset of the new header, not of the payload: 5 bytes plus 11 of
    // filler gives 16.
    EXPECT_EQ(appendSection(file, 'Z', bytesOf("abc")), 16u);
    EXPECT_EQ(Bytes(file.begin() + 5, file.begin() + 16), Bytes(11, 0xFF));
    EXPECT_EQ(file.size(), 16u + 32u + 3u);
    EXPECT_EQ(file[16 + 15], 'Z');
    EXPECT_EQ(carrier::readLe32(&file[16 + 24]), 3u);
    // The file ended at 16 + 32 + 3 = 51, so 13 filler bytes lead to 64. Filler goes before a
    // header, never after a payload.
    EXPECT_EQ(appendSection(file, 'Z', {}), 64u);
    Bytes aligned(32, 0x00);
    // A file that already ends on a boundary gets no filler, rather than a full 16 bytes of it.
    EXPECT_EQ(appendSection(aligned, 'Z', {}), 32u);
}

TEST(Stamp, MagicIsTheFixedSixteenBytes) {
    // The magic is a format constant: changing a byte of it means that findStamp no longer
    // recognises existing stubs.
    EXPECT_EQ(hexOf(stampMagic()), "4352522d5354414d50008a0d0a1a0001");
    // 16 magic bytes + 4 for the count + 4 for the minimum length + two name fields of 68 = 160.
    EXPECT_EQ(blankStamp().size(), 160u);
}

TEST(Stamp, FindRequiresExactlyOneMagic) {
    const Bytes stub = makeStub();
    const Result<size_t> one = findStamp(stub);
    EXPECT_EQ(one.error(), "");
    EXPECT_EQ(*one, 1000u);

    Bytes twice = stub;
    const Bytes stamp = blankStamp();
    // A second magic makes the place of the stamp ambiguous, so it is an error and neither copy is
    // chosen.
    twice.insert(twice.end(), stamp.begin(), stamp.end());
    EXPECT_NE(findStamp(twice).error().find("2 times"), std::string::npos) << findStamp(twice).error();
    EXPECT_NE(findStamp(Bytes(500, 0)).error().find("no launcher stamp"), std::string::npos);
    // The magic is found at 0, but only 16 of the stamp's 160 bytes are there. Finding it is not
    // enough; the whole stamp has to fit.
    const Bytes magicOnly = stampMagic();
    EXPECT_NE(findStamp(magicOnly).error().find("runs past the end"), std::string::npos);
}

TEST(Stamp, WritesTheDocumentedLayoutAndReadsItBack) {
    Bytes stub = makeStub();
    // Written first with a longer name, so that the second write has old bytes to clear.
    ASSERT_EQ(writeStamp(stub, 1000, 7, 123456, "Old name that is long", "old.exe").error(), "");
    ASSERT_EQ(writeStamp(stub, 1000, -1, 0x01020304, "App", std::string(67, 'e')).error(), "");
    const uint8_t* s = &stub[1000];
    // The count is stored as a signed 32-bit value, so -1 appears as all ones and reads back as -1
    // below.
    EXPECT_EQ(carrier::readLe32(s + 16), 0xFFFFFFFFu);
    EXPECT_EQ(carrier::readLe32(s + 20), 0x01020304u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(s + 24)), "App");
    // "App" takes 24..26, so the other 65 bytes of the 68-byte field, up to the next name at 92,
    // must be zero.
    EXPECT_EQ(Bytes(s + 27, s + 92), Bytes(65, 0)) << "the earlier name must not survive";
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(s + 92)), std::string(67, 'e'));
    // A 67-byte name fills 92..158 and leaves exactly the last byte of the stamp for its NUL.
    EXPECT_EQ(s[159], 0);

    const std::optional<LauncherStamp> read = readStamp(stub, 1000);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->sectionCount, -1);
    EXPECT_EQ(read->minimumLength, 0x01020304);
    EXPECT_EQ(read->appName, "App");
    EXPECT_EQ(read->exeName, std::string(67, 'e'));
    // This offset leaves 159 bytes, one fewer than a stamp, and the read must give no value
    // instead of running past the end.
    EXPECT_FALSE(readStamp(stub, stub.size() - 159).has_value());
}

TEST(Stamp, RefusesNamesThatDoNotFit) {
    Bytes stub = makeStub();
    // 68 characters would fill the field and leave no room for the NUL, hence the limit of 67.
    EXPECT_NE(writeStamp(stub, 1000, 1, 1, std::string(68, 'a'), "x").error().find("at most 67"), std::string::npos);
    EXPECT_NE(writeStamp(stub, 1000, 1, 1, "a", std::string(68, 'x')).error().find("executable name"),
              std::string::npos);
    EXPECT_NE(writeStamp(stub, stub.size() - 100, 1, 1, "a", "b").error().find("runs past"), std::string::npos);
}

TEST(VarsText, OneLinePerVariable) {
    // An empty value still gets its line, and a value may contain '=' and spaces; only the key may
    // not contain '='.
    const Result<std::string> text = makeVarsText({{"main", "a.B"}, {"mx", "512"}, {"empty", ""}, {"jop", "-Da=b c"}});
    ASSERT_EQ(text.error(), "");
    EXPECT_EQ(*text, "main=a.B\nmx=512\nempty=\njop=-Da=b c\n");
    const Result<std::string> none = makeVarsText({});
    ASSERT_EQ(none.error(), "");
    EXPECT_EQ(*none, "");
}

// Order matters between lines. With jmx=1 before mx=2, the first "mx=" in the text lies inside the
// jmx line; "jop=-Dmx=3" hides it in the same way. The reverse order is fine, because the first
// "mx=" is then the real one.
TEST(VarsText, RefusesLinesTheLauncherWouldMisread) {
    const struct {
        const char* name;
        std::vector<VarLine> lines;
        const char* problem;
    } cases[] = {
        {"empty key", {{"", "x"}}, "empty"},
        {"'=' in key", {{"a=b", "x"}}, "contains '='"},
        {"line feed in key", {{"a\nb", "x"}}, "line break"},
        {"line feed in value", {{"a", "x\ny"}}, "line break"},
        {"carriage return in value", {{"mx", "512\r"}}, "line break"},
        {"NUL in value", {{"a", std::string("x\0y", 3)}}, "NUL"},
        {"key twice", {{"mx", "1"}, {"mx", "2"}}, "given twice"},
        {"key inside an earlier key", {{"jmx", "1"}, {"mx", "2"}}, "earlier line"},
        {"key inside an earlier value", {{"jop", "-Dmx=3"}, {"mx", "2"}}, "earlier line"},
    };
    for (const auto& c : cases) {
        const Result<std::string> text = makeVarsText(c.lines);
        EXPECT_FALSE(text.ok()) << c.name;
        EXPECT_NE(text.error().find(c.problem), std::string::npos) << c.name << ": " << text.error();
    }
    const Result<std::string> later = makeVarsText({{"mx", "2"}, {"jmx", "1"}});
    ASSERT_TRUE(later.ok()) << "a later containing key is harmless: " << later.error();
    EXPECT_NE(*later, "");
}

// Builds a full package and reads it back, then checks the stamp, the Vars text, the layout
// between sections and the contents of each entry against the spec.
TEST(BuildPackage, RoundTripsThroughTheReader) {
    const PackageSpec spec = sampleSpec();
    const Result<Bytes> built = buildPackage(spec);
    ASSERT_TRUE(built.ok()) << built.error();
    const Bytes& file = *built;
    const PackageInfo info = readPackage(file);
    EXPECT_TRUE(info.ok()) << allProblems(info);

    // The kinds follow a fixed order: Vars, files, embedded jars, boot class, installer. The entry
    // indexes further down rely on it.
    EXPECT_EQ(kinds(info), "VFFFZZBJ");
    ASSERT_TRUE(info.stampOffset.has_value());
    EXPECT_EQ(*info.stampOffset, 1000u);
    EXPECT_EQ(info.stamp.sectionCount, 8);
    EXPECT_EQ(static_cast<size_t>(info.stamp.minimumLength), file.size());
    EXPECT_EQ(info.stamp.appName, "Hello");
    EXPECT_EQ(info.stamp.exeName, "hello.exe");
    ASSERT_TRUE(info.vars.has_value());
    EXPECT_EQ(*info.vars, spec.varsText);
    // The builder adds this NUL itself; varsText has none, and info.vars is returned without it.
    EXPECT_EQ(file[info.sections[0].payloadOffset() + info.sections[0].length - 1], 0) << "V ends with its NUL";

    // The stub is copied unchanged but for its stamp, and the first section sits on the next boundary.
    const Bytes stub = makeStub();
    // 1016 is the end of the magic and 1160 the end of the stamp, so only the count, length and
    // name fields in between may differ from the stub.
    EXPECT_TRUE(std::equal(stub.begin(), stub.begin() + 1016, file.begin()));
    EXPECT_TRUE(std::equal(stub.begin() + 1160, stub.end(), file.begin() + 1160));
    EXPECT_EQ(info.sections[0].headerOffset, 1200u);
    size_t previousEnd = stub.size();
    for (const SectionInfo& s : info.sections) {
        EXPECT_TRUE(s.verified) << s.kind;
        EXPECT_EQ(s.headerOffset % 16, 0u);
        // The subtraction is unsigned, so a header that overlapped the previous payload would wrap
        // to a huge gap and fail here too.
        EXPECT_LT(s.headerOffset - previousEnd, 16u);
        EXPECT_EQ(
            Bytes(file.begin() + static_cast<long>(previousEnd), file.begin() + static_cast<long>(s.headerOffset)),
            Bytes(s.headerOffset - previousEnd, 0xFF));
        previousEnd = s.payloadOffset() + s.length;
    }
    // The file ends with the last payload: no filler or trailer follows it.
    EXPECT_EQ(previousEnd, file.size());

    // The expected paths are the stored ones: backslashes have become slashes, and the boot class,
    // given in the spec as bare bytes, has a path supplied by the builder.
    const std::pair<const char*, Bytes> entries[] = {{"app.jar", spec.files[0].data},
                                                     {"lib/native/x.so", spec.files[1].data},
                                                     {"empty.txt", {}},
                                                     {"trovalinboot.class", *spec.bootClass},
                                                     {"getjava.exe", spec.installer->data}};
    // Positions of F, F, F, B and J in "VFFFZZBJ"; V and the two Z sections hold no entry.
    const size_t entrySections[] = {1, 2, 3, 6, 7};
    for (size_t i = 0; i < 5; ++i) {
        const SectionInfo& s = info.sections[entrySections[i]];
        ASSERT_TRUE(s.entry.has_value());
        EXPECT_EQ(s.entry->path, entries[i].first);
        // entryData gives the plain contents, and for the empty file an empty value that is
        // present, not a missing one.
        EXPECT_EQ(entryData(file, s), std::optional<Bytes>(entries[i].second)) << entries[i].first;
    }
    for (size_t z = 0; z < 2; ++z) {
        const SectionInfo& s = info.sections[4 + z];
        EXPECT_EQ(Bytes(file.begin() + static_cast<long>(s.payloadOffset()),
                        file.begin() + static_cast<long>(s.payloadOffset() + s.length)),
                  spec.zJars[z])
            << "Z payloads are stored as they are";
        EXPECT_FALSE(s.entry.has_value());
    }
}

TEST(BuildPackage, MinimalPackageHoldsOnlyTheVarsSection) {
    PackageSpec spec;
    spec.stub = makeStub();
    const Result<Bytes> built = buildPackage(spec);
    ASSERT_TRUE(built.ok()) << built.error();
    const PackageInfo info = readPackage(*built);
    EXPECT_TRUE(info.ok()) << allProblems(info);
    EXPECT_EQ(kinds(info), "V");
    // Even with no variables the V section is written, and its payload is just the closing NUL.
    EXPECT_EQ(info.sections[0].length, 1u);
    EXPECT_EQ(info.vars, std::optional<std::string>(""));
}

TEST(BuildPackage, RefusesInvalidSpecsWithOneLine) {
    const Bytes packed = *buildPackage(sampleSpec());
    const struct {
        const char* name;
        // Each case makes one change to an otherwise valid spec, so the expected problem can only
        // come from that change.
        std::function<void(PackageSpec&)> change;
        const char* problem;
    } cases[] = {
        {"stub without magic", [](PackageSpec& s) { s.stub = Bytes(2000, 0); }, "no launcher stamp"},
        {"stub with two magics",
         [](PackageSpec& s) {
             const Bytes stamp = blankStamp();
             s.stub.insert(s.stub.end(), stamp.begin(), stamp.end());
         },
         "2 times"},
        {"stub already packed", [&](PackageSpec& s) { s.stub = packed; }, "already carries a section"},
        {"application name of 68", [](PackageSpec& s) { s.appName = std::string(68, 'a'); }, "application name"},
        {"executable name of 68", [](PackageSpec& s) { s.exeName = std::string(68, 'e'); }, "executable name"},
        {"absolute path", [](PackageSpec& s) { s.files[0].path = "/tmp/x"; }, "is absolute"},
        {"backslash absolute path", [](PackageSpec& s) { s.files[0].path = "\\x"; }, "is absolute"},
        {"UNC path", [](PackageSpec& s) { s.files[1].path = "\\\\host\\share\\x"; }, "UNC"},
        {"drive letter", [](PackageSpec& s) { s.files[1].path = "D:x"; }, "drive letter"},
        {"'..' component", [](PackageSpec& s) { s.files[1].path = "lib/../../x"; }, "'..'"},
        {"empty path", [](PackageSpec& s) { s.files[2].path = ""; }, "is empty"},
        {"path of 255 bytes", [](PackageSpec& s) { s.files[2].path = std::string(255, 'p'); }, "at most 254"},
        {"installer path", [](PackageSpec& s) { s.installer->path = "../getjava.exe"; }, "'..'"},
        {"NUL in Vars text", [](PackageSpec& s) { s.varsText = std::string("a=b\n\0", 5); }, "NUL"},
        {"empty embedded jar", [](PackageSpec& s) { s.zJars[1].clear(); }, "embedded jar #2 is empty"},
    };
    for (const auto& c : cases) {
        // A fresh spec per case keeps one change from leaking into the next.
        PackageSpec spec = sampleSpec();
        c.change(spec);
        const Result<Bytes> built = buildPackage(spec);
        EXPECT_FALSE(built.ok()) << c.name;
        EXPECT_NE(built.error().find(c.problem), std::string::npos) << c.name << ": " << built.error();
        // The error must be a single line, even where the refused text itself contains a line
        // feed, as in the NUL case.
        EXPECT_EQ(built.error().find('\n'), std::string::npos) << c.name;
    }
}

// The largest values allowed, 67 bytes for each name and 254 for a path, must not only build but
// also read back whole.
TEST(BuildPackage, AcceptsTheLimitsThemselves) {
    PackageSpec spec = sampleSpec();
    spec.appName = std::string(67, 'a');
    spec.exeName = std::string(67, 'e');
    spec.files[0].path = std::string(254, 'p');
    const Result<Bytes> built = buildPackage(spec);
    ASSERT_TRUE(built.ok()) << built.error();
    const PackageInfo info = readPackage(*built);
    EXPECT_TRUE(info.ok()) << allProblems(info);
    EXPECT_EQ(info.stamp.appName, spec.appName);
    EXPECT_EQ(info.sections[1].entry->path, spec.files[0].path);
}

// Damage done to a good package, and the launcher's verdict the reader must give.
struct Damage {
    const char* name;
    // Receives the file to damage and the info read from the undamaged package, so offsets are
    // known without searching. They stay right only while nothing is inserted or removed before
    // them.
    std::function<void(Bytes&, const PackageInfo&)> apply;
    const char* problem;  // nullptr: still a good package
};

// Rewrites count and minimum length but keeps the names, so a case changes just those two. ASSERT
// leaves only this helper, not the calling test.
void setStamp(Bytes& file, const PackageInfo& good, int32_t count, int32_t length) {
    ASSERT_EQ(writeStamp(file, *good.stampOffset, count, length, good.stamp.appName, good.stamp.exeName).error(), "");
}

// Changes the lowest bit of the last payload byte. The section must not be empty, or the byte
// before the payload, which belongs to the header, would be hit.
void flipPayloadByte(Bytes& file, const SectionInfo& s) { file[s.payloadOffset() + s.length - 1] ^= 0x01; }

TEST(ReadPackage, GivesTheLauncherVerdictOnDamage) {
    const Bytes good = *buildPackage(sampleSpec());
    const PackageInfo goodInfo = readPackage(good);
    ASSERT_TRUE(goodInfo.ok()) << allProblems(goodInfo);
    const int32_t count = goodInfo.stamp.sectionCount;
    const int32_t length = goodInfo.stamp.minimumLength;

    // The length in the stamp is a minimum: one byte short gives error 90, while 3000 extra bytes
    // are fine. A header that no longer checks out is skipped and the scan goes on, so breaking
    // section 3 leaves 7 found, not 3.
    const Damage cases[] = {
        {"V payload", [](Bytes& f, const PackageInfo& g) { flipPayloadByte(f, g.sections[0]); }, "error 91"},
        {"F payload", [](Bytes& f, const PackageInfo& g) { flipPayloadByte(f, g.sections[1]); }, "error 91"},
        {"Z payload", [](Bytes& f, const PackageInfo& g) { flipPayloadByte(f, g.sections[5]); }, "error 91"},
        {"last (J) payload", [](Bytes& f, const PackageInfo& g) { flipPayloadByte(f, g.sections[7]); }, "error 91"},
        {"one byte short", [](Bytes& f, const PackageInfo&) { f.pop_back(); }, "error 90"},
        {"count 0", [&](Bytes& f, const PackageInfo& g) { setStamp(f, g, 0, length); }, "error 96"},
        {"count -1", [&](Bytes& f, const PackageInfo& g) { setStamp(f, g, -1, length); }, "error 96"},
        {"count 100001", [&](Bytes& f, const PackageInfo& g) { setStamp(f, g, 100001, length); }, "error 96"},
        {"count one too many", [&](Bytes& f, const PackageInfo& g) { setStamp(f, g, count + 1, length); },
         "expects 9 sections, found 8 (launcher error 97)"},
        {"extra section", [](Bytes& f, const PackageInfo&) { appendSection(f, 'F', makeEntry("x", {})); },
         "expects 8 sections, found 9"},
        {"damaged header length", [](Bytes& f, const PackageInfo& g) { f[g.sections[3].headerOffset + 24] ^= 0x01; },
         "found 7"},
        {"section off the 16-byte grid",
         [&](Bytes& f, const PackageInfo& g) {
             while (f.size() % 16 != 0) f.push_back(0xFF);
             // From a 16-byte boundary, 8 more bytes put the next header at 8 modulo 16. The
             // header is valid, but the scan looks only at multiples of 16, so the stamp says 9
             // and 8 are found.
             f.insert(f.end(), 8, 0xFF);
             Bytes payload = makeEntry("y", bytesOf("y"));
             const Bytes header = makeHeader('F', payload.data(), static_cast<uint32_t>(payload.size()));
             f.insert(f.end(), header.begin(), header.end());
             f.insert(f.end(), payload.begin(), payload.end());
             // Count and length are updated to match the longer file; otherwise the case could
             // fail for the wrong reason.
             setStamp(f, g, count + 1, static_cast<int32_t>(f.size()));
         },
         "expects 9 sections, found 8"},
        {"stamp magic gone", [](Bytes& f, const PackageInfo& g) { f[*g.stampOffset] = 0; }, "no launcher stamp"},
        {"unsafe entry path",
         [&](Bytes& f, const PackageInfo& g) {
             // Made with makeEntry directly, because buildPackage refuses such a path before any
             // section is written. Sections are numbered from 0, so the ninth is reported as #8.
             Bytes entry = makeEntry("../evil", bytesOf("x"));
             scramble(entry);
             appendSection(f, 'F', entry);
             setStamp(f, g, count + 1, static_cast<int32_t>(f.size()));
         },
         "section #8 (F at"},
        {"entry with data past its payload",
         [&](Bytes& f, const PackageInfo& g) {
             Bytes entry = makeEntry("short", bytesOf("x"));
             // "short" gives a first byte of 6, so the size field is at 12. It claims 50 bytes
             // where one is present, and this is done before scrambling so that the header's check
             // value still matches.
             carrier::writeLe32(&entry[6 + 6], 50);
             scramble(entry);
             appendSection(f, 'B', entry);
             setStamp(f, g, count + 1, static_cast<int32_t>(f.size()));
         },
         "runs past the payload"},
        {"signature-like data behind the last payload",
         [](Bytes& f, const PackageInfo&) { f.insert(f.end(), 3000, 0x30); }, nullptr},
        {"header whose payload runs past the end",
         [](Bytes& f, const PackageInfo&) {
             const Bytes payload(100, 0x41);
             appendSection(f, 'F', payload);
             // With its last byte gone the payload no longer fits, so this header is not counted
             // as a section. The file is still longer than the stamp's minimum, and the package
             // stays good with its 8 sections.
             f.resize(f.size() - 1);
         },
         nullptr},
    };
    for (const Damage& c : cases) {
        Bytes file = good;
        c.apply(file, goodInfo);
        const PackageInfo info = readPackage(file);
        if (c.problem == nullptr) {
            EXPECT_TRUE(info.ok()) << c.name << ": " << allProblems(info);
            // The section count is compared too, since an accepted package must not have picked up
            // a section from the added bytes.
            EXPECT_EQ(info.sections.size(), goodInfo.sections.size()) << c.name;
        } else {
            EXPECT_NE(allProblems(info).find(c.problem), std::string::npos) << c.name << ": " << allProblems(info);
        }
    }
}

TEST(ReadPackage, MarksOnlyTheDamagedSectionAndReportsNoCountAfterIt) {
    Bytes file = *buildPackage(sampleSpec());
    const PackageInfo good = readPackage(file);
    // Only the payload changes, so the header is still found and the section still listed, just
    // not verified.
    flipPayloadByte(file, good.sections[2]);
    file.insert(file.end(), 40, 0x00);  // a second fault the launcher never gets to
    const PackageInfo info = readPackage(file);
    ASSERT_EQ(info.sections.size(), 8u);
    for (size_t i = 0; i < info.sections.size(); ++i) EXPECT_EQ(info.sections[i].verified, i != 2) << i;
    // The failed check must be the only problem: the sections after it are still read and marked,
    // but add no message of their own.
    ASSERT_EQ(info.problems.size(), 1u);
    EXPECT_NE(info.problems[0].find("section #2 (F at"), std::string::npos) << info.problems[0];
}

TEST(ReadPackage, FirstSectionMustBeVars) {
    Bytes file = makeStub();
    Bytes entry = makeEntry("a.jar", bytesOf("PK"));
    scramble(entry);
    appendSection(file, 'F', entry);
    appendSection(file, 'V', bytesOf(std::string("main=x\n\0", 8)));
    // Count and length are correct, so the order of the sections is the one thing wrong.
    ASSERT_EQ(writeStamp(file, 1000, 2, static_cast<int32_t>(file.size()), "a", "b").error(), "");
    const PackageInfo info = readPackage(file);
    EXPECT_EQ(kinds(info), "FV");
    // A V section in second place is listed but not used for the Vars text.
    EXPECT_FALSE(info.vars.has_value());
    EXPECT_NE(allProblems(info).find("error 98"), std::string::npos) << allProblems(info);
}

TEST(ReadPackage, UnknownKindsAndEmptyPayloadsAreCounted) {
    Bytes file = makeStub();
    appendSection(file, 'V', Bytes{0});
    // An unknown kind with an empty payload is counted here because more data follows its header.
    appendSection(file, 'Q', {});
    appendSection(file, 'Z', bytesOf("PK"));
    ASSERT_EQ(writeStamp(file, 1000, 3, static_cast<int32_t>(file.size()), "a", "b").error(), "");
    const PackageInfo info = readPackage(file);
    EXPECT_TRUE(info.ok()) << allProblems(info);
    EXPECT_EQ(kinds(info), "VQZ");

    // The scan needs more than a header's 32 bytes before the end, so an empty last section is lost.
    appendSection(file, 'Z', {});
    // The stamp claims 4 sections, and the file does contain four headers, yet the reader finds
    // three.
    ASSERT_EQ(writeStamp(file, 1000, 4, static_cast<int32_t>(file.size()), "a", "b").error(), "");
    EXPECT_EQ(kinds(readPackage(file)), "VQZ");
}

TEST(ReadPackage, VarsWithoutNulIsReadToThePayloadsEnd) {
    Bytes file = makeStub();
    appendSection(file, 'V', bytesOf("mx=1\n"));
    ASSERT_EQ(writeStamp(file, 1000, 1, static_cast<int32_t>(file.size()), "a", "b").error(), "");
    // Without a NUL the text ends at the payload length, and the whole payload is kept, its line
    // feed included.
    EXPECT_EQ(readPackage(file).vars, std::optional<std::string>("mx=1\n"));
}

}  // namespace

namespace {

// The return type turns the bare failure message into a result that holds no string.
carrier::pack::Result<std::string> failedResult() { return carrier::pack::failure("no such file"); }

}  // namespace

// Reading the value of a failed result is the caller's fault, caught in every build.
TEST(ResultDeathTest, ReadingTheValueOfAFailureEndsTheProcess) {
    const carrier::pack::Result<std::string> failed = failedResult();
    ASSERT_FALSE(failed.ok());
    // EXPECT_DEATH runs the statement in a child process and matches its error output against a
    // regular expression, hence the escaped parentheses. The message carries the original error
    // text.
    EXPECT_DEATH((void)failed.value(), "the value of a failed result was read \\(no such file\\)");
    // Access through the arrow is checked in the same way as value().
    EXPECT_DEATH((void)failed->size(), "no such file");
    // A plain string converts straight to a successful result, and reading that one must not end
    // the process.
    const carrier::pack::Result<std::string> fine = std::string("value");
    EXPECT_EQ(*fine, "value");
}
