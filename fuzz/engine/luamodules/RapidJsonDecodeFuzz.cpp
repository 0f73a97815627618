// libFuzzer target for the rapidjson decoder: any text decodes to a value or gives nil and a
// message; a decoded value encodes, and its text decodes back to the same value. The same text
// also goes through Document, which parses it or raises.
#include <cstddef>
#include <cstdint>

#include "fuzz/engine/luamodules/LuaFuzz.h"

namespace {

const char* const kScript = R"LUA(
    local json = require "rapidjson"
    local function same(a, b, path)
        if type(a) ~= "table" or type(b) ~= "table" then
            if a ~= b and not (a ~= a and b ~= b) then fail(path .. ": " .. tostring(a) .. " then " .. tostring(b)) end
            return
        end
        if json.isarray(a) ~= json.isarray(b) then fail(path .. ": an array came back as an object or the other way") end
        for k, v in pairs(a) do same(v, b[k], path .. "/" .. tostring(k)) end
        for k in pairs(b) do if a[k] == nil then fail(path .. "/" .. tostring(k) .. " appears on the way back") end end
    end
    function check(input)
        local value, err = json.decode(input)
        if value == nil then
            if type(err) ~= "string" then fail("a failed decode gave no message") end
        else
            local text, why = json.encode(value)
            if text == nil then fail("a decoded value does not encode: " .. tostring(why)) end
            local back, again = json.decode(text)
            if back == nil then fail("encoded text does not decode: " .. tostring(again) .. " in " .. text) end
            same(value, back, "#")
        end
        local ok, doc = pcall(json.Document, input)
        if ok then doc:get() elseif type(doc) ~= "string" then fail("Document raised a non-text") end
    end
)LUA";

lua_State* State() {
    static lua_State* L = kelvo::fuzz::OpenLua(kScript);
    return L;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kelvo::fuzz::Check(State(), data, size);
    return 0;
}
