/*
 * Checks NrbfWriter mainly by feeding its output back to NrbfReader and comparing what comes out.
 * Graphs come from reference streams or are built in memory, where objects and arrays are added
 * first and their slots filled through Values. Two streams must return byte for byte; the other
 * round trips compare the NrbfToText form, which leaves the choice of records open. Graphs that
 * break their own declarations must yield an error and no bytes.
 */
#include "engine/serial/NrbfWriter.h"

#include <gtest/gtest.h>

#include "engine/serial/NrbfReader.h"
#include "engine/serial/NrbfText.h"
#include "tests/engine/serial/NrbfTestData.h"

using engine::NrbfBinaryType;
using engine::NrbfGraph;
using engine::NrbfMemberType;
using engine::NrbfPrimitiveType;
using engine::NrbfReader;
using engine::NrbfValue;
using engine::NrbfWriter;
using kelvo::test::NrbfFixture;

TEST(NrbfWriter, RewritesReferenceManifestsByteForByte) {
    for (const char* name : {"manifest_small.bin", "manifest_nulls.bin"}) {
        std::string original = NrbfFixture(name);
        auto r = NrbfReader::Read(original);
        ASSERT_TRUE(r) << r.error;
        auto w = NrbfWriter::Write(*r.graph);
        ASSERT_TRUE(w) << w.error;
        EXPECT_EQ(w.bytes, original) << name;
    }
}

TEST(NrbfWriter, RoundTripsEveryReferenceStream) {
    engine::NrbfReadOptions options;
    options.memberTypesOf = kelvo::test::MixedMemberTypes();
    for (const char* name : {"manifest_small.bin", "manifest_edge.bin", "manifest_nulls.bin", "mixed_typed.bin", "mixed_untyped.bin"}) {
        auto first = NrbfReader::Read(NrbfFixture(name), options);
        ASSERT_TRUE(first) << name << ": " << first.error;
        auto w = NrbfWriter::Write(*first.graph);
        ASSERT_TRUE(w) << name << ": " << w.error;
        auto second = NrbfReader::Read(w.bytes, options);
        ASSERT_TRUE(second) << name << ": " << second.error;
        EXPECT_EQ(NrbfToText(*second.graph), NrbfToText(*first.graph)) << name;
    }
}

TEST(NrbfWriter, RoundTripsNullRunsPrimitivesAndUnusualArrays) {
    NrbfGraph g;
    int32_t lib = g.AddLibrary("Test, Version=1.0.0.0");
    engine::NrbfClass item;
    item.name = "t.Item";
    item.library = lib;
    item.memberNames = {"v"};
    item.memberTypes = {NrbfMemberType::Object()};
    uint32_t itemClass = g.AddClass(item);

    // Runs of 1, 2, 255, 256 and 1000 nulls, each closed by a value.
    const size_t runs[] = {1, 2, 255, 256, 1000};
    // Each run adds one slot for its closing value: 1514 nulls and 5 values make 1519. The lengths
    // sit on both sides of 255, the most that a null-run record with a one-byte count can hold.
    // Even at one byte per null the output would pass the size limit checked below, so the runs
    // must be merged.
    size_t length = 0;
    for (size_t r : runs) length += r + 1;
    uint32_t items = g.AddArray(NrbfMemberType::Class("t.Item", lib), length);
    g.root = items;
    size_t at = 0;
    std::vector<NrbfValue> boxed = {NrbfValue::Int32(-7), NrbfValue::Double(2.5), NrbfValue::Bool(true),
                                    NrbfValue::Primitive(NrbfPrimitiveType::Char, 0x1F600),
                                    NrbfValue::Primitive(NrbfPrimitiveType::UInt64, ~0ull)};
    for (size_t i = 0; i < std::size(runs); ++i) {
        // Steps over the run, leaving its slots null, and the object goes in the slot after it:
        // the values land at 1, 4, 260, 517 and 1518, the last slot.
        at += runs[i];
        uint32_t o = g.AddClassObject(itemClass);
        g.Values(o)[0] = boxed[i];
        g.Values(items)[at++] = NrbfValue::Object(o);
    }
    std::string before = engine::NrbfToText(g);

    auto w = NrbfWriter::Write(g);
    ASSERT_TRUE(w) << w.error;
    auto r = NrbfReader::Read(w.bytes);
    ASSERT_TRUE(r) << r.error;
    EXPECT_EQ(engine::NrbfToText(*r.graph), before);
    // Five null-run records at most (plus one per value), not one record per null.
    EXPECT_LT(w.bytes.size(), 400u);

    // An array with a lower bound and a jagged array need the general array record.
    NrbfGraph h;
    uint32_t outer = h.AddArray(NrbfMemberType::PrimitiveArray(NrbfPrimitiveType::Int16), 2);
    uint32_t inner = h.AddArray(NrbfMemberType::Primitive(NrbfPrimitiveType::Int16), 2);
    // The bound shifts the declared indexes, here to 5 and 6, while Values still counts from 0.
    h.objects[inner].lowerBound = 5;
    // The bits 0xffff read as a signed 16-bit number are -1, as the expected text shows.
    h.Values(inner)[0] = NrbfValue::Primitive(NrbfPrimitiveType::Int16, 0xffff);
    h.Values(inner)[1] = NrbfValue::Primitive(NrbfPrimitiveType::Int16, 3);
    h.Values(outer)[1] = NrbfValue::Object(inner);
    h.root = outer;
    auto hw = NrbfWriter::Write(h);
    ASSERT_TRUE(hw) << hw.error;
    auto hr = NrbfReader::Read(hw.bytes);
    ASSERT_TRUE(hr) << hr.error;
    EXPECT_EQ(engine::NrbfToText(*hr.graph), "#1 i16[][2] {null, #2}\n#2 i16[2 from 5] {i16:-1, i16:3}\n");
}

TEST(NrbfWriter, RejectsGraphsThatDoNotMatchTheirDeclaredTypes) {
    auto graph = [] {
        NrbfGraph g;
        engine::NrbfClass c;
        c.name = "t.C";
        c.library = g.AddLibrary("T");
        c.memberNames = {"n"};
        c.memberTypes = {NrbfMemberType::Primitive(NrbfPrimitiveType::Int32)};
        g.root = g.AddClassObject(g.AddClass(c));
        g.Values(g.root)[0] = NrbfValue::Int32(1);
        return g;
    };
    // The unchanged graph must be accepted, or the rejections below would prove nothing.
    ASSERT_TRUE(NrbfWriter::Write(graph()));

    NrbfGraph wrongType = graph();
    uint32_t x = wrongType.AddString("x");
    wrongType.Values(0u)[0] = NrbfValue::Object(x);
    NrbfGraph wrongCount = graph();
    // Object 0 is the only object, so the added value follows its own and a count of 2 stays
    // within values. What is left to reject is the mismatch with a class of one member.
    wrongCount.values.push_back(NrbfValue::Null());
    wrongCount.objects[0].count = 2;
    NrbfGraph noRoot = graph();
    noRoot.root = 9;
    NrbfGraph danglingObject = graph();
    // Declaring the member as Object makes a reference legal there, so the missing object 42 is
    // what is left to reject.
    danglingObject.classes[0].memberTypes[0] = NrbfMemberType::Object();
    danglingObject.Values(0u)[0] = NrbfValue::Object(42);
    for (const NrbfGraph* g : {&wrongType, &wrongCount, &noRoot, &danglingObject}) {
        auto w = NrbfWriter::Write(*g);
        EXPECT_FALSE(w);
        EXPECT_FALSE(w.error.empty());
        EXPECT_TRUE(w.bytes.empty());
    }
}
