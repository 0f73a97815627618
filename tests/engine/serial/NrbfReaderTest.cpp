/*
 * Checks NrbfReader against stored reference streams and hand-made byte strings. Good streams are
 * decoded into a graph of objects, classes, libraries and value slots, which NrbfToText flattens
 * so that one string comparison covers all the objects. Bad streams are built with StreamBytes or
 * by cutting the reference files, and must come back as a false result with an error text. The
 * limits on nesting and slots are tried from both sides.
 */
#include "engine/serial/NrbfReader.h"

#include <gtest/gtest.h>

#include "engine/serial/NrbfText.h"
#include "tests/engine/serial/NrbfTestData.h"

using engine::NrbfReader;
using engine::NrbfReadOptions;
using engine::NrbfToText;
using kelvo::test::NrbfFixture;
using kelvo::test::StreamBytes;

namespace {

// mixed_typed.bin as GenerateMixed.cs built it: every primitive kind, boxed values in an object array,
// inline structs and an enum, a system generic class, a jagged array, and objects shared by reference.
const char* const kMixedText =
    "#1 kelvo.Mixed {things=#2, list=#3, pt=#4, colour=#5, c=char:U+4E2D, d=f64:-0.25, m=decimal:12.5, "
    "when=datetime:5248821328877387904, span=timespan:900000000, f=f32:1.5, u16=u16:65535, s8=i8:-5, "
    "u64=u64:18446744073709551615, yes=bool:true, jagged=#6, strs=#7, first=#8, second=#9}\n"
    "#2 object[9] {i32:42, \"text\", null, null, f64:3.5, u8:7, i64:-9, #10, #9}\n"
    "#3 System.Collections.Generic.List`1[[System.Int32, mscorlib, Version=4.0.0.0, Culture=neutral, "
    "PublicKeyToken=b77a5c561934e089]] {_items=#11, _size=i32:3, _version=i32:3}\n"
    "#4 kelvo.Point {x=i32:-1, y=i32:5}\n"
    "#5 kelvo.Colour {value__=i32:2}\n"
    "#6 i32[][2] {#12, null}\n"
    "#7 string[3] {\"shared\", null, \"shared\"}\n"
    "#8 kelvo.Node {label=\"head\", next=#9}\n"
    "#9 kelvo.Node {label=\"tail\", next=null}\n"
    "#10 kelvo.Point {x=i32:1, y=i32:2}\n"
    "#11 i32[4] {i32:1, i32:2, i32:3, i32:0}\n"
    "#12 i32[2] {i32:1, i32:2}\n";

}  // namespace

TEST(NrbfReader, DecodesEveryValueKindOfAReferenceStream) {
    auto r = NrbfReader::Read(NrbfFixture("mixed_typed.bin"));
    ASSERT_TRUE(r) << r.error;
    EXPECT_EQ(NrbfToText(*r.graph), kMixedText);

    const engine::NrbfGraph& g = *r.graph;
    const engine::NrbfObject& root = g.objects[g.root];
    EXPECT_EQ(g.libraries[g.ClassOf(root).library], "Mixed, Version=0.0.0.0, Culture=neutral, PublicKeyToken=null");
    // One string instance referenced twice stays one object.
    const engine::NrbfObject* strs = g.Deref(g.Values(root)[g.ClassOf(root).MemberIndex("strs")]);
    ASSERT_NE(strs, nullptr);
    // The text prints "shared" by value in both places and so cannot tell one string from two
    // equal ones. The object index shows that slots 0 and 2 refer to the same object.
    EXPECT_EQ(g.Values(*strs)[0].objectIndex(), g.Values(*strs)[2].objectIndex());
}

TEST(NrbfReader, ReadsUntypedClassRecordsWhenTheMemberTypesAreKnown) {
    // This stream holds the same graph, but its class records carry member names without types. A
    // raw primitive has no tag of its own, so the reader cannot tell where one member ends and the
    // next begins.
    std::string untyped = NrbfFixture("mixed_untyped.bin");
    // Without the types the raw primitive members cannot be parsed.
    auto blind = NrbfReader::Read(untyped);
    EXPECT_FALSE(blind);
    EXPECT_FALSE(blind.error.empty());

    NrbfReadOptions options;
    // The callback picks each type from the member name alone, such as Int32 for "x" and Char for
    // "c", and gives Object for names it does not list. The graph must then print exactly as the
    // typed stream does.
    options.memberTypesOf = kelvo::test::MixedMemberTypes();
    auto r = NrbfReader::Read(untyped, options);
    ASSERT_TRUE(r) << r.error;
    EXPECT_EQ(NrbfToText(*r.graph), kMixedText);
}

TEST(NrbfReader, ResolvesClassesByTypeNameIgnoringTheAssembly) {
    auto r = NrbfReader::Read(NrbfFixture("manifest_small.bin"));
    ASSERT_TRUE(r) << r.error;
    const auto& root = r.graph->objects[r.graph->root];
    EXPECT_TRUE(r.graph->IsClass(root, "kelvo.Manifest"));
    EXPECT_TRUE(r.graph->IsClass(root, "kelvo.Manifest, Other, Version=9.9.9.9"));
    EXPECT_FALSE(r.graph->IsClass(root, "kelvo.Manifes"));
    // The comma outside the brackets ends the type name. Those inside [[...]] belong to the
    // generic argument, whose own assembly stays in the result.
    EXPECT_EQ(engine::NrbfGraph::TypeNameOnly("A`1[[B, Lib, Version=1]], Lib2"), "A`1[[B, Lib, Version=1]]");
}

TEST(NrbfReader, RejectsEveryTruncationOfTheReferenceStreams) {
    NrbfReadOptions options;
    options.memberTypesOf = kelvo::test::MixedMemberTypes();
    for (const char* name : {"manifest_small.bin", "manifest_edge.bin", "manifest_nulls.bin", "mixed_typed.bin", "mixed_untyped.bin"}) {
        std::string bytes = NrbfFixture(name);
        // The full stream must read first, so that a failure below comes from the cut. The loop
        // tries each length from 0 to one byte short, which removes just the final end record.
        ASSERT_TRUE(NrbfReader::Read(bytes, options)) << name;
        for (size_t n = 0; n < bytes.size(); ++n) {
            auto r = NrbfReader::Read(std::string_view(bytes).substr(0, n), options);
            ASSERT_FALSE(r) << name << " cut at " << n;
            ASSERT_NE(r.error.find("binary object stream: "), std::string::npos) << r.error;
        }
    }
}

namespace {

// A class "N" (metadata id 1) with one untyped-object member "next"; `depth` instances nested inline.
std::string NestedInline(int depth) {
    // Writes the library, then the full class record for object 1; later instances give just their
    // own id and the metadata id 1. Each one stands directly as the "next" value of the one
    // before, and the null closes the innermost, so depth 3 gives a chain of objects 1, 2 and 3.
    StreamBytes b;
    b.header().u8(12).i32(100).str("Lib");
    b.u8(5).i32(1).str("N").i32(1).str("next").u8(2).i32(100);
    for (int i = 2; i <= depth; ++i) b.u8(1).i32(i).i32(1);
    b.u8(10).end();
    return b.s;
}

// Writes only the array header: the caller must append the records that fill the slots.
StreamBytes ObjectArray(int32_t id, int32_t length) { return StreamBytes().u8(16).i32(id).i32(length); }

}  // namespace

// Each case names the part of the error that must appear. String lengths are stored 7 bits to a
// byte, low bits first, so FF FF FF FF 07 is 2147483647: valid as a number, but far more than the
// stream holds. With 7F as the last byte the value no longer fits in 31 bits, which is a different
// error.
TEST(NrbfReader, RejectsMalformedStreamsWithAReason) {
    // The auto return type drops the reference that header() gives, so callers get a copy and not
    // a reference to a dead temporary.
    auto h = [] { return StreamBytes().header(); };
    auto with = [](StreamBytes b, const std::string& more) { b.s += more; return b; };
    struct Case {
        const char* what;
        std::string bytes;
        const char* error;
    } cases[] = {
        {"empty", "", "stream ends inside header"},
        {"no header", StreamBytes().u8(5).i32(1).s, "not a serialization header"},
        {"version 2.0", StreamBytes().u8(0).i32(1).i32(-1).i32(2).i32(0).s, "unsupported format version 2.0"},
        {"no end record", h().u8(6).i32(1).str("x").s, "no end record"},
        {"unknown record kind", h().u8(99).s, "unexpected record unknown (99) at top level"},
        {"reference at top level", h().u8(9).i32(1).end().s, "MemberReference (9) at top level"},
        {"undefined reference", with(h(), ObjectArray(1, 1).u8(9).i32(7).end().s).s, "reference to undefined object id 7"},
        {"id used twice", h().u8(6).i32(1).str("a").u8(6).i32(1).str("b").end().s, "object id 1 defined twice"},
        {"object id 0", h().u8(6).i32(0).str("a").end().s, "object id 0"},
        {"root missing", StreamBytes().header(5).u8(6).i32(1).str("a").end().s, "root object id 5 not defined"},
        {"self cycle", with(h(), ObjectArray(1, 1).u8(9).i32(1).end().s).s, "reference cycle"},
        {"two-object cycle", with(h(), ObjectArray(1, 1).u8(9).i32(2).s + ObjectArray(2, 1).u8(9).i32(1).end().s).s, "reference cycle"},
        {"string longer than stream", h().u8(6).i32(1).u8(0xff).u8(0xff).u8(0xff).u8(0xff).u8(0x07).s, "stream ends inside string"},
        {"string length over 31 bits", h().u8(6).i32(1).u8(0xff).u8(0xff).u8(0xff).u8(0xff).u8(0x7f).s, "bad length of string"},
        {"primitive array longer than stream", h().u8(15).i32(1).i32(0x7fffffff).u8(8).s, "stream ends inside primitive array"},
        {"null run of 2^31 slots", with(h(), ObjectArray(1, 0x7fffffff).u8(14).i32(0x7fffffff).end().s).s, "slot budget"},
        {"negative array length", with(h(), ObjectArray(1, -1).s).s, "negative array length"},
        {"null run past the array", with(h(), ObjectArray(1, 2).u8(13).u8(3).end().s).s, "run of 3 nulls does not fit 2"},
        {"empty null run", with(h(), ObjectArray(1, 2).u8(13).u8(0).end().s).s, "run of 0 nulls"},
        {"member count past stream", h().u8(4).i32(1).str("C").i32(0x7fffffff).s, "stream ends inside member names"},
        {"unknown library", h().u8(5).i32(1).str("C").i32(0).i32(9).end().s, "unknown library id 9"},
        {"unknown metadata", h().u8(1).i32(1).i32(77).end().s, "metadata id 77 is not a class"},
        {"string primitive array", h().u8(15).i32(1).i32(1).u8(18).s, "bad primitive type 18"},
        {"rank 2 array", h().u8(7).i32(1).u8(2).i32(2).i32(1).i32(1).u8(2).end().s, "arrays of rank 2"},
        {"bad member type tag", h().u8(4).i32(1).str("C").i32(1).str("m").u8(8).s, "bad member type 8"},
        {"bad UTF-8 char", h().u8(4).i32(1).str("C").i32(1).str("c").u8(0).u8(3).u8(0xff).end().s, "bad UTF-8 char"},
        {"end record inside an array", with(h(), ObjectArray(1, 1).end().s).s, "MessageEnd (11) as a member value"},
        {"data after the end", h().u8(6).i32(1).str("a").end().u8(0).s, "data after the end record"},
        {"too deep", NestedInline(100), "nested deeper than 64"},
    };
    for (const auto& c : cases) {
        auto r = NrbfReader::Read(c.bytes);
        EXPECT_FALSE(r) << c.what;
        // Matching the reason keeps a case from passing because the reader stumbled over something
        // else.
        EXPECT_NE(r.error.find(c.error), std::string::npos) << c.what << ": " << r.error;
    }
}

TEST(NrbfReader, AcceptsInlineNestingUpToTheLimitAndHonoursASmallerSlotBudget) {
    auto r = NrbfReader::Read(NestedInline(60));
    ASSERT_TRUE(r) << r.error;
    // One object per level; the closing null adds none. 60 lies under the nesting limit of 64, and
    // the 100 levels in the malformed cases lie over it.
    EXPECT_EQ(r.graph->objects.size(), 60u);

    NrbfReadOptions tight;
    tight.maxSlots = 100;  // manifest_nulls.bin holds a 300-element array
    auto limited = NrbfReader::Read(NrbfFixture("manifest_nulls.bin"), tight);
    EXPECT_FALSE(limited);
    EXPECT_NE(limited.error.find("slot budget (100)"), std::string::npos) << limited.error;
}
