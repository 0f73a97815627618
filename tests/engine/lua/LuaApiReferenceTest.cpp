// What the registrations record and the reference written from it; classes named from Lua.
#include <gtest/gtest.h>

#include <lua.hpp>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/Object.h"
#include "engine/lua/LuaApiReference.h"
#include "tests/engine/lua/LuaEnvFixture.h"

namespace kelvo::test {
namespace {

// Registered under the same name, so a C++ parameter of this type prints as Tint in the reference
// rather than as integer.
enum class Tint { Red = 0, Blue = 1 };

class Part : public engine::Object {
public:
    using engine::Object::Object;
    virtual ~Part() = default;
};
class Gear : public Part {
public:
    using Part::Part;
    int teeth = 12;
};
// Never registered: a class Lua cannot see.
class Hidden : public Part {
public:
    using Part::Part;
};
// Derives from a registered class without being registered itself.
class Sprocket : public Gear {
public:
    using Gear::Gear;
};

// Leaves two integers on the stack and returns 2, the number of results Lua takes from it. A raw
// lua_CFunction carries no C++ parameter or result types, so its signature can't be derived: the
// first test supplies one by hand and the second leaves it out.
int RawTwo(lua_State* L) {
    lua_pushinteger(L, 1);
    lua_pushinteger(L, 2);
    return 2;
}

using LuaApiReferenceTest = LuaEnvFixture;

TEST_F(LuaApiReferenceTest, EveryKindOfMemberWithItsLuaTypes) {
    env->Class<Part>("Part").ReadOnly("name", [](const Part& p) { return p.name(); });
    env->Enum<Tint>("Tint", {{"Red", 0}, {"Blue", 1}});
    env->Class<Gear, Part>("Gear")
        .Constructor<>()
        .Property("teeth", &Gear::teeth)
        .StaticReadOnly("MAX", [] { return 99; })
        .Static("Make", [](int teeth, std::optional<std::string> label) { return std::make_shared<Gear>(label.value_or("")); })
        .Method("Mesh", [](Gear& g, const std::vector<Gear*>& others, Tint tint) { return others.size(); })
        .Method("Mesh", [](Gear& g, Gear* other) { return other != nullptr; })
        .Method("Spin", [](Gear& g, std::function<void(float)> done) {})
        .Enum("Size", {{"Small", 1}, {"Large", 2}});
    env->Function("Tools.Count", [](const std::map<std::string, int>& m) { return int(m.size()); });
    // Supplies the signature text for Pair by hand. The function itself goes into the class's
    // statics table through the raw Lua calls that follow.
    engine::LuaClass<Gear>(env->state(), &env->api())
        .Describe(engine::LuaApiEntry::Kind::Static, "Pair", "(): integer, integer");
    // Leaves the statics table on top of the stack. Pushing RawTwo moves the table to index -2,
    // where lua_setfield expects it; lua_setfield pops the function and the final lua_pop removes
    // the table, so the stack ends as it began.
    engine::detail::PushClassPart(env->state(), &engine::detail::ClassOf<Gear>(), engine::detail::ClassPart::Statics);
    lua_pushcfunction(env->state(), &RawTwo);
    lua_setfield(env->state(), -2, "Pair");
    lua_pop(env->state(), 1);

    std::vector<std::string> problems;
    const std::string text = engine::WriteLuaApiReference(*env, &problems);
    EXPECT_EQ(problems, std::vector<std::string>{});
    // Each fragment is searched for separately, so the order of the sections is left open. Order
    // inside a fragment does count: the constructor must follow Gear's base line directly, and the
    // two Mesh overloads must stand next to each other in registration order.
    for (const char* line : {
             "### Gear\n\nBase: `Part` (its members apply)\n\n- `Gear()`\n",
             "- `Gear.Size = { Small = 1, Large = 2 }`\n",
             "- `Gear.MAX: integer (read-only)`\n",
             "- `Gear.Make(integer, string?): Gear`\n",
             "- `Gear.Pair(): integer, integer`\n",
             "- `obj.teeth: integer`\n",
             "- `obj:Mesh({Gear}, Tint): integer`\n- `obj:Mesh(Gear): boolean`\n",
             "- `obj:Spin(function(number))`\n",
             "### Part\n\n- `obj.name: string (read-only)`\n",
             "- `Tint = { Red = 0, Blue = 1 }`\n",
             "- `Tools.Count({[string]: integer}): integer`\n",
             "- `IsNull(any): boolean`\n",
         })
        EXPECT_NE(text.find(line), std::string::npos) << line << "\nin:\n" << text;
    EXPECT_EQ(text, engine::WriteLuaApiReference(*env, nullptr)) << "the same bindings give the same text";
}

TEST_F(LuaApiReferenceTest, MembersNoRegistrationDescribesAndClassesLuaCannotSeeAreListed) {
    // Hidden has no Lua name, so the parameter is written as "?" and the class is reported as a
    // problem.
    env->Class<Part>("Part").Method("Take", [](Part& p, Hidden* h) {});
    engine::detail::PushClassPart(env->state(), &engine::detail::ClassOf<Part>(), engine::detail::ClassPart::Methods);
    lua_pushcfunction(env->state(), &RawTwo);
    lua_setfield(env->state(), -2, "Secret");
    lua_pop(env->state(), 1);

    std::vector<std::string> problems;
    const std::string text = engine::WriteLuaApiReference(*env, &problems);
    // An assertion rather than an expectation, because the next lines index both elements. Secret
    // comes before Take although Take was registered first.
    ASSERT_EQ(problems.size(), 2u) << text;
    EXPECT_EQ(problems[0], "Part.Secret: a method no registration describes");
    EXPECT_EQ(problems[1], "Part.Take: kelvo::test::{anonymous}::Hidden is not registered for Lua");
    EXPECT_NE(text.find("- `obj:Take(?)`"), std::string::npos) << text;
}

TEST_F(LuaApiReferenceTest, ClassesNamedByTableOrNameMatchTheirSubclasses) {
    env->Class<Part>("Part");
    env->Class<Gear, Part>("Machines.Gear");
    Sprocket sprocket("s");
    Part plain("p");
    // Gives Lua three answers: nil when the argument resolves to no registered class, otherwise
    // true or false depending on whether fromObject accepts the object.
    env->Class<Part>("Part").Static("IsA", [](const engine::LuaClassRef& k, Part* p) -> std::optional<bool> {
        if (!k.cls) return std::nullopt;
        return k.cls->fromObject(p) != nullptr;
    });
    // Passed as Part*, so the static type says nothing of Gear. The match with Machines.Gear has
    // to come from the object itself, whose own class Sprocket is unregistered.
    ASSERT_TRUE(env->Set("sprocket", static_cast<Part*>(&sprocket)));
    ASSERT_TRUE(env->Set("plain", &plain));
    // The fake table shares the metatable of a real class table and is still refused, so having
    // that metatable is not enough to count as a class.
    EXPECT_EQ(Run(R"LUA(
        eq(Part.IsA(Machines.Gear, sprocket), true, "a subclass no one registered is a Gear")
        eq(Part.IsA("Machines.Gear", sprocket), true, "by the registered name")
        eq(Part.IsA(Part, sprocket), true)
        eq(Part.IsA(Machines.Gear, plain), false)
        eq(Part.IsA("Gear", plain), nil, "only the registered name names it")
        eq(Part.IsA("Nothing", plain), nil)
        local fake = setmetatable({}, getmetatable(Machines.Gear))
        fails("class expected, got table", Part.IsA, fake, plain)
        fails("class expected, got table", Part.IsA, {}, plain)
    )LUA"),
              "");
}

}  // namespace
}  // namespace kelvo::test
