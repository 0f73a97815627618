// The submodules of "pb": "pb.buffer", "pb.slice", "pb.conv" and "pb.io". Each case runs in a fresh
// lua_State.
#include "tests/engine/luamodules/LuaFixture.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace kelvo::test {
namespace {

const char* const kProtoc = KELVO_PROTOC;

// The names are globals so that they stay visible wherever this text is run ahead of a script.
// pb.io is bound to pbio because a global named io would hide Lua's own library.
const std::string kPrelude = R"LUA(
    pb = require "pb"
    buffer, slice, conv, pbio = require "pb.buffer", require "pb.slice", require "pb.conv", require "pb.io"
)LUA";

class PbWireTest : public LuaFixture {};

TEST_F(PbWireTest, Buffer) {
    // Each case holds a description, a script, and the script's results joined by ", " or its
    // error text. The number 300 packs as AC 02: the low seven bits 2C with the continuation bit
    // added, then 2. reset("q", b) on "xyz" must give "qxyz", so the arguments have to be read
    // before the old content is dropped. In the failed "v v" pack, the first value has already
    // added its one byte, hence length 1. buffer:new("a") passes the module itself as first
    // argument, and new has to skip it.
    CheckCases({
        {"append, pack, length, hex, result",
         R"(local b = buffer.new("ab")
            assert(b:pack("v", 300) == b)
            return #b, b:len(), b:tohex(), b:result(1, 2), b:result(-2), tostring(b):match("^pb%.Buffer: ") ~= nil)",
         "4, 4, 61 62 AC 02, ab, \xAC\x02, true"},
        {"new takes strings, buffers and slices", R"(return buffer.new(buffer.new("a"), "b", slice.new("c")):result())", "abc"},
        {"reset may take the buffer itself", R"(local b = buffer.new("xyz"); return b:reset("q", b):result(), #b:reset())",
         "qxyz, 0"},
        {"module functions take the buffer first", R"(local b = buffer.new(); buffer.pack(b, "s", "hi"); return buffer.tohex(b), buffer.len(b))",
         "02 68 69, 3"},
        {"delete empties", R"(local b = buffer.new("abc"); b:delete(); return #b, b:result())", "0, "},
        {"a bad pack argument leaves what was packed before it",
         R"(local b = buffer.new(); local ok, err = pcall(b.pack, b, "v v", 1, "x"); return ok, #b)", "false, 1"},
        {"pack argument errors name the argument", R"(buffer.new():pack("i", "x"))", "error: integer expected, got string"},
        {"methods check their receiver", R"(buffer.len("x"))", "error: pb.Buffer expected"},
        {"new refuses other values", R"(buffer.new(5))", "error: string, pb.Buffer or pb.Slice expected"},
        {"new refuses a table", R"(buffer.new({}))", "error: string, pb.Buffer or pb.Slice expected"},
        {"new called as a method", R"(return buffer:new("a"):result(), slice:new("bc"):unpack("c", 2))", "a, bc"},
    }, kPrelude);
}

// Covers reading through a slice, including nested views made with enter and left with leave.
// Positions count from 1, and level 1 is the outermost view.
TEST_F(PbWireTest, Slice) {
    // In the first case the bytes are 01 04 02 02 68 69 03. The brackets in the format write the
    // length 4, which enter() consumes to open a view of just those four bytes; after leave()
    // reading goes on at 03. In the level(n) case s:level(1) is not last in the return list, so
    // Lua keeps only its first value, 5. s:level(2) then gives position 5 and the range 2 to 4. In
    // the tag walk, 2 << 3 | 2 is 18, which splits back into field 2 and wire type 2.
    CheckCases({
        {"enter a length-delimited part and leave it",
         R"(local s = slice.new(pb.pack("v(vs)v", 1, 2, "hi", 3))
            local a = s:unpack("v")
            s:enter()
            local b, c = s:unpack("vs")
            local inside, left = s:level(), #s
            local _, level = s:leave()
            return a, b, c, inside, left, level, s:unpack("v"), #s)",
         "1, 2, hi, 2, 0, 1, 3, 0"},
        {"walking a message's fields by tag",
         R"(local s = slice.new(pb.pack("v v v s v i", 1 << 3, 7, 2 << 3 | 2, "ab", 3 << 3, -1))
            local seen = {}
            while #s > 0 do
                local tag = s:unpack("v")
                local number, wire = tag >> 3, tag & 7
                seen[#seen + 1] = number .. ":" .. (wire == 2 and s:unpack("s") or s:unpack("i"))
            end
            return table.concat(seen, " "))",
         "1:7 2:ab 3:-1"},
        {"enter(i, j) and level(n)",
         R"(local s = slice.new("abcdef")
            s:enter(2, 4)
            local inner = s:unpack("c", 3)
            return inner, s:level(1), s:level(2))",
         "bcd, 5, 5, 2, 4"},
        {"new with a range; result and tohex give the unread rest",
         R"(local s = slice.new("abcdef", 2, 4); s:unpack("c", 1); return s:result(), s:tohex(), #s)", "cd, 63 64, 2"},
        {"delete empties the slice", R"(local s = slice.new("abc"); s:delete(); return #s, s:level(), s:result())", "0, 1, "},
        {"reset points at new bytes", R"(local s = slice.new("ab"); s:reset("\5"); return s:unpack("v"))", "5"},
        {"enter past the end", R"(slice.new("\5ab"):enter())", "error: pb.slice: length 5 at position 1 runs past the end"},
        {"enter outside the view", R"(slice.new("abc"):enter(2, 9))", "error: range 2..9 is outside the current view"},
        {"leave at the top stays at the top", R"(local s = slice.new("a"); return select(2, s:leave(3)))", "1"},
        {"read past the end", R"(slice.new("\1\2"):unpack("d"))", "error: fixed-size value at position 1 needs 4 bytes, 2 left"},
        {"seek outside the view", R"(slice.new("ab"):unpack("*", 9))", "error: position 9 is outside the current view"},
        {"unpack letter", R"(slice.new("ab"):unpack("?"))", "error: invalid format letter '?'"},
        {"methods check their receiver", R"(slice.unpack(buffer.new(), "v"))", "error: pb.Slice expected"},
    }, kPrelude);
}

TEST_F(PbWireTest, Conv) {
    // Zig-zag maps n to 2n and negative n to -2n - 1, so 2147483647 becomes 4294967294, and the
    // smallest 64-bit integer becomes 2^64 - 1, which Lua shows as -1. The 32-bit functions keep
    // the low 32 bits: 1 << 32 | 5 gives 5. Float and double functions return the bit pattern as
    // an integer, so 1.0 is 0x3F800000, or 1065353216. A text starting with # is read as
    // hexadecimal, and its forty one-bits are cut to 32.
    CheckCases({
        {"zig-zag", R"(return conv.encode_sint32(-1), conv.decode_sint32(1), conv.encode_sint32(2147483647),
                   conv.encode_sint64(math.mininteger), conv.decode_sint64(-1), conv.decode_sint64(2))",
         "1, -1, 4294967294, -1, -9223372036854775808, 1"},
        {"32-bit views", R"(return conv.encode_int32(0xFFFFFFFF), conv.decode_int32(1 << 32 | 5), conv.encode_uint32(-1),
                   conv.decode_uint32(-2))",
         "-1, 5, 4294967295, 4294967294"},
        {"float and double bits", R"(return conv.encode_float(1.0), conv.decode_float(1065353216), conv.encode_double(-2.0),
                   conv.decode_double(4607182418800017408))",
         "1065353216, 1.0, -4611686018427387904, 1.0"},
        {"integers from texts", R"(return conv.decode_sint32("3"), conv.encode_uint32("#ffffffffff"))", "-2, 4294967295"},
        {"bad value", R"(conv.encode_int32({}))", "error: integer expected, got table"},
        {"bad float", R"(conv.encode_float("x"))", "error: number expected"},
    }, kPrelude);
}

// Two kinds of failure are kept apart: a value of the wrong type raises an error, while a file
// that cannot be opened or read gives nil and a message.
TEST_F(PbWireTest, Io) {
    TempDir dir;
    // The path is pasted between quotes in Lua source, so it must not hold a quote or a backslash.
    const std::string prelude = kPrelude + "dir = \"" + dir.path().string() + "\"\n";
    // The first case puts a zero byte inside the data to show that it does not end the output
    // early. In the second, reading the file gives nil although the first argument was valid, so
    // dump must check all its arguments before it creates the file. The extra brackets around that
    // read drop the message and keep only the nil.
    CheckCases({
        {"dump then read", R"(local ok = pbio.dump(dir .. "/f.bin", "a\0b", buffer.new(pb.pack("v", 1)))
                              return ok, pbio.read(dir .. "/f.bin") == "a\0b\1")",
         "true, true"},
        {"dump refuses a value that is not bytes, writing nothing",
         R"(local ok = pcall(pbio.dump, dir .. "/g", "a", {}); return ok, (pbio.read(dir .. "/g")))", "false, nil"},
        {"write refuses a value that is not bytes", R"(pbio.write({}))", "error: string, pb.Buffer or pb.Slice expected"},
        // nil-and-message results carry the path and the reason.
        {"missing file", R"(local v, err = pbio.read(dir .. "/none"); return v, err:match("No such file") ~= nil)", "nil, true"},
        {"a directory", R"(local v, err = pbio.read(dir); return v, err:match("Is a directory") ~= nil)", "nil, true"},
        {"dump into a missing directory", R"(local v, err = pbio.dump(dir .. "/no/f", "x"); return v, err:match("^cannot open") ~= nil)",
         "nil, true"},
    }, prelude);
}

// pb.io.write goes to standard output, which the test points at a file for the call.
TEST_F(PbWireTest, IoWriteGoesToStandardOutput) {
    TempDir dir;
    std::string path = (dir / "stdout.bin").string();
    // Sends out text that is already buffered while descriptor 1 is still the real output;
    // otherwise it would land in the file and break the comparison.
    std::fflush(stdout);
    int saved = dup(1);
    int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Both checks stand before dup2, so a failed one leaves the test with standard output
    // unchanged. Between the two dup2 calls there must be no early return.
    ASSERT_GE(saved, 0);
    ASSERT_GE(file, 0);
    dup2(file, 1);
    std::string result = Eval(kPrelude + R"LUA(return tostring(pbio.write("a\0", buffer.new("b"), slice.new("c"))))LUA");
    // What was written may still sit in the stdio buffer, and it has to go out before descriptor 1
    // is switched back.
    std::fflush(stdout);
    dup2(saved, 1);
    close(saved);
    close(file);
    // The comparisons wait until standard output is restored, so that failure messages reach the
    // console and not the file.
    EXPECT_EQ(result, "true");
    // The explicit length 4 is needed because the literal contains a zero byte, at which a plain C
    // string would stop.
    EXPECT_EQ(TempDir::Read(path), std::string("a\0bc", 4));
}

// Bytes built field by field with the buffer, as protoc's raw decoder reads them.
TEST_F(PbWireTest, ProtocReadsPackedBytes) {
    TempDir dir;
    SetGlobal("out_path", (dir / "raw.bin").string());
    // Each tag is the field number shifted left by three, plus the wire type. In field 3, j writes
    // -2 in zig-zag form, so protoc shows 3. The x and F values carry wire types 5 and 1, the
    // fixed 32-bit and 64-bit ones; 0.5 has the bits 0x3fe0000000000000. The "!" in "hi!" matters:
    // the raw decoder first tries a length-delimited value as a message, and "hi" alone would pass
    // as field 13 with value 105.
    ASSERT_EQ(Run(kPrelude + R"LUA(
        local b = buffer.new()
        b:pack("v v", 1 << 3, 150):pack("v s", 2 << 3 | 2, "hi!"):pack("v(v j)", 3 << 3 | 2, 1 << 3, -2)
        b:pack("v x v F", 4 << 3 | 5, 7, 5 << 3 | 1, 0.5)
        assert(pbio.dump(out_path, b))
    )LUA"),
              "");
    std::string command = std::string(kProtoc) + " --decode_raw < '" + (dir / "raw.bin").string() + "' > '" +
                          (dir / "raw.txt").string() + "'";
    // Stops here when protoc rejects the bytes, since raw.txt would then hold no useful output to
    // compare.
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    EXPECT_EQ(TempDir::Read(dir / "raw.txt"), "1: 150\n2: \"hi!\"\n3 {\n  1: 3\n}\n4: 0x00000007\n5: 0x3fe0000000000000\n");
}

}  // namespace
}  // namespace kelvo::test
