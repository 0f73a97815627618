// libFuzzer target for the pb decoder and schema loader. The first byte chooses:
//  - even: the rest (after a byte choosing the type) is decoded as a message of the test schemas;
//    it must decode or raise one of the decoder's own errors, and what decodes must encode and
//    decode back to the same table;
//  - odd: the rest is given to pb.load in a fresh state, which must answer a position inside it;
//    whatever it loads then decodes the same bytes as each of its message types, where any Lua
//    error is fine (a made-up schema may hold what no table can) but nothing may crash.
#include <cstddef>
#include <cstdint>

#include "fuzz/engine/luamodules/LuaFuzz.h"

namespace {

const char* const kScript = R"LUA(
    local pb = require "pb"
    local file = assert(io.open(SCHEMA, "rb"))
    assert(pb.load(file:read("a")))
    file:close()
    local fixed = pb.state()
    local function messages()
        local list = {}
        for name, _, kind in pb.types() do if kind ~= "enum" then list[#list + 1] = name end end
        return list
    end
    local types = messages()
    local known = {"invalid varint value", "type mismatch for ", "unfinished bytes", "invalid bytes length",
                   "invalid fixed32 value", "invalid fixed64 value", "unknown type <unknown>", "end of group",
                   "unfinished group", "nested deeper than"}
    local function same(a, b, path)
        if type(a) ~= "table" or type(b) ~= "table" then
            if a ~= b and not (a ~= a and b ~= b) then fail(path .. ": " .. tostring(a) .. " then " .. tostring(b)) end
            return
        end
        for k, v in pairs(a) do same(v, b[k], path .. "." .. tostring(k)) end
        for k in pairs(b) do if a[k] == nil then fail(path .. "." .. tostring(k) .. " appears on the way back") end end
    end
    function check(input)
        local mode = input:byte(1) or 0
        if mode % 2 == 0 then
            local name = types[(input:byte(2) or 0) % #types + 1]
            local ok, value = pcall(pb.decode, name, input:sub(3))
            if not ok then
                for _, text in ipairs(known) do if tostring(value):find(text, 1, true) then return end end
                fail("unexpected decode error for " .. name .. ": " .. tostring(value))
            end
            local encoded, bytes = pcall(pb.encode, name, value)
            if not encoded then fail("a decoded " .. name .. " does not encode: " .. tostring(bytes)) end
            same(value, pb.decode(name, bytes), name)
        else
            local rest = input:sub(2)
            pb.state(nil)
            local _, position = pb.load(rest)
            if math.type(position) ~= "integer" or position < 1 or position > #rest + 1 then
                fail("pb.load answered position " .. tostring(position) .. " for " .. #rest .. " bytes")
            end
            for _, name in ipairs(messages()) do
                local ok, value = pcall(pb.decode, name, rest)
                if ok then pcall(pb.encode, name, value) end
            end
            pb.state(fixed)
        end
    end
)LUA";

lua_State* State() {
    static lua_State* L = [] {
        lua_State* opened = kelvo::fuzz::OpenLua("SCHEMA = '" KELVO_FUZZ_SCHEMA "'");
        if (luaL_dostring(opened, kScript) != LUA_OK) {
            std::fprintf(stderr, "fuzz script: %s\n", lua_tostring(opened, -1));
            std::abort();
        }
        return opened;
    }();
    return L;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kelvo::fuzz::Check(State(), data, size);
    return 0;
}
