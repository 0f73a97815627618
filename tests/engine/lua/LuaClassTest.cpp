/*
 * Checks the binding of C++ classes, functions, enums and values to Lua from both sides. The tests
 * register types in the fixture's environment and run Lua snippets against them; Run returns an
 * empty string when a snippet passes, and C++ expectations then look at what the calls did to the
 * native objects. Objects cross as shared_ptr, which Lua can keep alive, or as raw pointers and
 * engine::Ref, whose lifetime stays with C++. A base class is registered before the class derived
 * from it, and a snippet runs after the registrations it uses.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <stdexcept>

#include "engine/core/Object.h"
#include "tests/engine/lua/LuaEnvFixture.h"

namespace kelvo::test {
namespace {

using engine::LuaFunction;
using engine::LuaResult;

// The gap between 0 and 3 shows that the enumerator's value crosses, not its position: Busy must
// read as 3, not 1.
enum class Mode { Idle = 0, Busy = 3 };

// Offers a member for several binding styles: a plain field, a getter and setter pair, an enum
// field bound through lambdas and a static.
struct Counter {
    Counter() = default;
    explicit Counter(int start) : value(start) {}
    // Returns the new total, not the amount added, so Add(0) is a way to read the value back
    // through a method.
    int Add(int n) { return value += n; }
    const std::string& Label() const { return label; }
    void SetLabel(std::string text) { label = std::move(text); }

    int value = 0;
    std::string label;
    Mode mode = Mode::Idle;
    // Static, so a write through the class table in Lua changes the class and not an instance; C++
    // reads the 12 back after the snippet.
    static inline int limit = 10;
};

// Polymorphic, which lets the binding find out that a Shape pointer really refers to a Square.
class Shape {
public:
    virtual ~Shape() = default;
    virtual std::string Kind() const { return "shape"; }
    int Sides() const { return sides; }
    int sides = 0;
};

// The constructor fills the inherited sides field, so Sides() returning 4 shows that a base method
// works on the derived object. Area depends on side alone: 2 gives 4.0, and 3 gives 9.0 even after
// sides becomes 5.
class Square : public Shape {
public:
    Square() { sides = 4; }
    std::string Kind() const override { return "square"; }
    double Area() const { return side * side; }
    double side = 2;
};

// Derives from engine::Object, so it can be destroyed as an engine object while its C++ memory
// still exists. The identity test depends on that difference.
class Widget : public engine::Object {
public:
    using engine::Object::Object;
    int clicks = 0;
};

using LuaClassTest = LuaEnvFixture;

TEST_F(LuaClassTest, MethodsPropertiesStaticsEnumsAndConstructors) {
    // The dotted name places the class in a Game table, and error messages use the full name. The
    // two constructors are told apart by argument count: Counter() starts at 0 and Counter(7) at
    // 7.
    env->Class<Counter>("Game.Counter")
        .Constructor<>()
        .Constructor<int>()
        .Static("Make", [](int start) { return std::make_shared<Counter>(start); })
        .Method("Add", &Counter::Add)
        .Method("Describe", [](const Counter& c, const std::string& prefix) { return prefix + c.label; })
        .Property("value", &Counter::value)
        .Property("label", &Counter::Label, &Counter::SetLabel)
        .Property("mode", [](const Counter& c) { return c.mode; }, [](Counter& c, Mode m) { c.mode = m; })
        .ReadOnly("twice", [](const Counter& c) { return c.value * 2; })
        .StaticProperty("limit", [] { return Counter::limit; }, [](int v) { Counter::limit = v; })
        .StaticReadOnly("version", [] { return "1.2"; })
        .Enum("Mode", {{"Idle", 0}, {"Busy", 3}});
    // C++ keeps its own reference, so the effect of kept:Add(1) can be read here afterwards: 5
    // becomes 6.
    auto keep = std::make_shared<Counter>(5);
    ASSERT_TRUE(env->Set("kept", keep));

    // Reading an unknown member gives nil while writing one raises an error. The number 1.5 is
    // refused for an integer parameter instead of being truncated. Self is reported separately and
    // not counted, so the "x" in c.Add(c, "x") is argument #1.
    EXPECT_EQ(Run(R"LUA(
        local Counter = Game.Counter
        local c = Counter.Make(1)
        eq(c:Add(2), 3, "method")
        eq(c.value, 3, "data member")
        c.value = 10
        eq(c:Add(0), 10, "data member write")
        c.label = "hp"
        eq(c.label, "hp", "getter/setter pair")
        eq(c:Describe("> "), "> hp", "lambda method")
        eq(c.twice, 20, "read-only property")
        fails("property 'twice' of 'Game.Counter' is read-only", function() c.twice = 1 end)
        fails("'Game.Counter' has no writable member 'nope'", function() c.nope = 1 end)
        eq(c.nope, nil, "unknown member reads nil")

        eq(Counter.Mode.Busy, 3, "enum member")
        c.mode = Counter.Mode.Busy
        eq(c.mode, 3, "enum property")

        eq(Counter.limit, 10, "static property")
        Counter.limit = 12
        eq(Counter.limit, 12, "static property write")
        eq(Counter.version, "1.2", "static read-only")
        fails("property 'version' of 'Game.Counter' is read-only", function() Counter.version = "2" end)

        eq(Counter().value, 0, "default constructor")
        eq(Counter(7).value, 7, "constructor with argument")

        fails("bad argument #1 to 'Game.Counter.Add' (integer expected, got string)", c.Add, c, "x")
        fails("bad argument #1 to 'Game.Counter.Add' (integer expected, got number)", c.Add, c, 1.5)
        fails("calling 'Game.Counter.Add' on bad self (Game.Counter expected, got number)", c.Add, 5, 1)
        fails("bad argument #1 to 'Game.Counter.Make' (integer expected, got no value)", Counter.Make)
        eq(kept:Add(1), 6, "object set from C++")
    )LUA"),
              "");
    EXPECT_EQ(Counter::limit, 12);
    EXPECT_EQ(keep->value, 6);
}

TEST_F(LuaClassTest, OverloadsDispatchOnArgumentCountAndTypes) {
    // Registering the same name again adds an overload instead of replacing the earlier one.
    // Pick(1) and Pick("a") differ by type, Pick(1, 2) by count. With several candidates a failed
    // call lists the argument types it got, not one bad argument.
    env->Function("Pick", [](int) { return std::string("integer"); });
    env->Function("Pick", [](const std::string&) { return std::string("string"); });
    env->Function("Pick", [](int, int) { return std::string("two"); });
    // Both overloads act on the same counter: Bump() takes it from 0 to 1, then Bump(5) to 6.
    env->Class<Counter>("Counter")
        .Method("Bump", [](Counter& c) { return c.Add(1); })
        .Method("Bump", [](Counter& c, int n) { return c.Add(n); });
    env->Set("c", std::make_shared<Counter>());
    EXPECT_EQ(Run(R"LUA(
        eq(Pick(1), "integer"); eq(Pick("a"), "string"); eq(Pick(1, 2), "two")
        fails("no overload of 'Pick' takes (boolean)", Pick, true)
        fails("no overload of 'Pick' takes ()", Pick)
        eq(c:Bump(), 1); eq(c:Bump(5), 6)
    )LUA"),
              "");
}

TEST_F(LuaClassTest, DerivedClassesSeeBaseMembersAndArriveAsTheirOwnClass) {
    env->Class<Shape>("Shape")
        .Method("Kind", &Shape::Kind)
        .Method("Sides", &Shape::Sides)
        .Property("sides", &Shape::sides)
        .Static("Describe", [](const Shape& s) { return s.Kind() + ":" + std::to_string(s.Sides()); });
    // Naming Shape as the base is what gives Square the inherited methods, properties and statics;
    // only its own members are added here.
    env->Class<Square, Shape>("Square").Method("Area", &Square::Area).Property("side", &Square::side);
    auto square = std::make_shared<Square>();
    // The lambda's captured shared_ptr keeps the square alive for as long as the function exists.
    // The returned pointer has the static type Shape*, so the snippet can reach Area and side only
    // if the object is recognised as a Square.
    env->Function("AsShape", [square]() -> Shape* { return square.get(); });
    EXPECT_EQ(Run(R"LUA(
        local s = AsShape()
        eq(s:Kind(), "square", "virtual dispatch")
        eq(s:Sides(), 4, "base method")
        eq(s:Area(), 4.0, "pushed through a base pointer, read as the derived class")
        s.side = 3; s.sides = 5
        eq(s:Area(), 9.0); eq(s.sides, 5, "base property")
        eq(Square.Describe(s), "square:5", "base static through the derived class")
        eq(Shape.Describe(s), "square:5", "derived object as a base argument")
        assert(AsShape() == s, "same object, same userdata")
    )LUA"),
              "");
}

TEST_F(LuaClassTest, EngineObjectsKeepIdentityAndReadAsGoneOnceDestroyed) {
    env->Class<Widget>("Widget")
        .Method("Click", [](Widget& w) { return ++w.clicks; })
        .ReadOnly("name", [](const Widget& w) { return w.name(); });
    // A non-null marker that is never dereferenced. Neither the later match with the widget nor
    // the final null can come from the starting value.
    Widget* seen = reinterpret_cast<Widget*>(1);
    env->Function("Inspect", [&seen](Widget* w) { seen = w; });
    Widget* pressed = nullptr;
    // Captures the pointer variable by reference because the widget doesn't exist yet. It must be
    // set before Lua calls Press, which dereferences it.
    env->Function("Press", [&pressed](std::function<void(Widget&)> onPress) { onPress(*pressed); });

    auto first = std::make_unique<Widget>("first");
    // The same object is pushed once as a Ref and once as a raw pointer; both must arrive as one
    // userdata, or w == same fails.
    ASSERT_TRUE(env->Set("w", engine::Ref<Widget>(first.get())));
    ASSERT_TRUE(env->Set("same", first.get()));
    pressed = first.get();
    EXPECT_EQ(Run(R"LUA(
        assert(w == same, "one userdata per object")
        eq(w.name, "first"); eq(w:Click(), 1)
        eq(IsNull(w), false); eq(IsNull(nil), true)
        Inspect(w)
        Press(function(x) assert(x == w, "a callback's object parameter is the object itself") end)
    )LUA"),
              "");
    EXPECT_EQ(seen, first.get());

    // Ends the object's life for the engine, while the unique_ptr still owns the memory. That is
    // why first can still be read and pushed below.
    engine::Object::DestroyImmediate(first.get());
    // Looking up w.Click already raises, even without a call. IsNull accepts the dead object, and
    // Inspect receives it as null instead of raising.
    EXPECT_EQ(Run(R"LUA(
        eq(IsNull(w), true, "destroyed object reads as gone")
        fails("object has been destroyed", function() w:Click() end)
        fails("object has been destroyed", function() return w.name end)
        fails("object has been destroyed", function() return w.Click end)
        Inspect(w)
    )LUA"),
              "");
    EXPECT_EQ(seen, nullptr) << "a destroyed object reaches C++ as null";
    // Still 1: the Click on the destroyed widget was stopped before its body ran.
    EXPECT_EQ(first->clicks, 1);

    // A destroyed object pushed again is nil; a new object at a reused address is a new userdata.
    ASSERT_TRUE(env->Set("again", first.get()));
    EXPECT_EQ(Run("eq(again, nil)"), "");
    // Frees the memory, so the next widget may land at the same address. If identity rested on the
    // address alone, other could turn out to be the dead w.
    first.reset();
    auto second = std::make_unique<Widget>("second");
    env->Set("other", second.get());
    EXPECT_EQ(Run("assert(other ~= w) eq(other.name, 'second') eq(IsNull(other), false)"), "");
}

TEST_F(LuaClassTest, SharedObjectsLiveWhileLuaHoldsThem) {
    env->Class<Counter>("Counter").Method("Add", &Counter::Add);
    std::weak_ptr<Counter> watch;
    {
        // The inner scope drops the local reference at its end, leaving the userdata in Lua as the
        // owner. The weak_ptr watches without keeping the counter alive.
        auto counter = std::make_shared<Counter>();
        watch = counter;
        env->Set("held", counter);
        env->Set("alias", counter);
    }
    // Pushing the same shared_ptr twice gives one userdata, not two owners with separate
    // identities.
    EXPECT_EQ(Run("assert(held == alias) eq(held:Add(2), 2)"), "");
    env->FullGc();
    EXPECT_FALSE(watch.expired()) << "Lua still holds it";
    // Both globals must be cleared, since either one would keep the shared userdata reachable
    // through the collection.
    EXPECT_EQ(Run("held, alias = nil, nil"), "");
    env->FullGc();
    EXPECT_TRUE(watch.expired()) << "collected with its userdata";
}

TEST_F(LuaClassTest, RegistrationWorksUnderStrictGlobals) {
    // From here on, creating or reading an undeclared global through normal access raises an
    // error. The registrations that follow add new globals, so they pass only if they do not trip
    // these handlers.
    ASSERT_EQ(Run(R"LUA(
        setmetatable(_G, {
            __newindex = function(_, k) error("undeclared global " .. k) end,
            __index = function(_, k) error("unknown global " .. k) end,
        })
    )LUA"),
              "");
    env->Class<Counter>("Late.Counter").Enum("Mode", {{"Busy", 3}}).Static("Zero", [] { return 0; });
    env->Function("LateFn", [] { return 1; });
    env->Enum("LateEnum", {{"A", 1}});
    EXPECT_EQ(Run("assert(Late.Counter.Mode.Busy == 3 and Late.Counter.Zero() == 0 and LateFn() == 1)"), "");
    EXPECT_EQ(env->Get<int>("LateEnum.A"), 1);
    // Announced before the read that logs it. The error raised by __index is caught inside Get,
    // which returns an empty optional.
    log.Expect("unknown global Missing");
    EXPECT_FALSE(env->Get<int>("Missing")) << "reads go through the metatable, protected";
}

// A nested class registered before its outer class ("Outer.Inner", then "Outer") stays reachable:
// the outer class's table takes over what the plain table at its name held. UnreachableClasses
// names every class whose path no longer leads to its table.
TEST_F(LuaClassTest, NestedClassRegisteredFirstStaysReachableUnderItsOuterClass) {
    // Outer does not exist yet, so a plain table is made at that name to hold Inner. Registering
    // Outer next must keep that entry.
    env->Class<Shape>("Outer.Inner").Static("Tag", [] { return 7; });
    env->Class<Counter>("Outer").Constructor<>().Static("Zero", [] { return 0; });
    EXPECT_EQ(Run("eq(Outer.Inner.Tag(), 7, 'inner') eq(Outer.Zero(), 0, 'outer') eq(type(Outer()), 'userdata', 'instance')"),
              "");
    EXPECT_EQ(env->UnreachableClasses(), std::vector<std::string>{});
    // The new plain table still leads to Inner's class table, so Outer.Inner stays reachable. The
    // name Outer itself no longer leads to its class table and is the one reported.
    ASSERT_EQ(Run("Outer = { Inner = Outer.Inner }"), "");
    EXPECT_EQ(env->UnreachableClasses(), std::vector<std::string>{"Outer"});
    // With Outer gone neither path resolves. The expected list follows registration order:
    // Outer.Inner first, then Outer.
    ASSERT_EQ(Run("Outer = nil"), "");
    EXPECT_EQ(env->UnreachableClasses(), (std::vector<std::string>{"Outer.Inner", "Outer"}));
}

// A request-like class that keeps Lua callbacks and calls them later, as listeners and split-frame
// jobs do.
struct Job {
    // Holds a Lua function wrapped as a std::function, so the C++ object can call it after the
    // registering snippet has returned, and may even outlive the environment.
    std::function<void(int, const std::string&)> listener;
    std::function<bool(float)> step;
};

TEST_F(LuaClassTest, LuaCallbacksAreKeptAndCalledLater) {
    auto job = std::make_shared<Job>();
    env->Class<Job>("Job")
        .Method("OnDone", [](Job& j, std::function<void(int, const std::string&)> f) { j.listener = std::move(f); })
        .Method("Every", [](Job& j, std::function<bool(float)> f) { j.step = std::move(f); });
    env->Set("job", job);
    ASSERT_EQ(Run(R"LUA(
        Log = {}
        job:OnDone(function(code, text) Log[#Log + 1] = code .. ":" .. text end)
        job:Every(function(dt) if dt < 0 then error("negative step") end return dt > 1 end)
    )LUA"),
              "");
    // A listener handed over inside a coroutine that has finished since.
    auto later = std::make_shared<Job>();
    env->Set("later", later);
    // The callback is created in a coroutine that finishes before the collection, so it must not
    // depend on that coroutine's thread still existing. It declares one parameter although C++
    // passes two; Lua drops the extra one.
    ASSERT_EQ(Run(R"LUA(
        coroutine.wrap(function() later:OnDone(function(code) Late = code end) end)()
        collectgarbage()
    )LUA"),
              "");
    // Both must be set before they are called below, since calling an empty std::function throws.
    ASSERT_TRUE(job->listener && job->step);
    later->listener(7, "");
    EXPECT_EQ(env->Get<int>("Late"), 7);
    job->listener(200, "ok");
    job->listener(404, "missing");
    EXPECT_EQ(Run(R"(eq(table.concat(Log, ","), "200:ok,404:missing"))"), "");
    // The Lua result dt > 1 comes back as a bool: 0.5 gives false and 2.0 gives true. Negative
    // steps raise instead.
    EXPECT_FALSE(job->step(0.5f));
    EXPECT_TRUE(job->step(2.0f));
    try {
        // C++ calls this directly, with no Lua caller to receive the error, so it surfaces as a
        // LuaException carrying both the message and the Lua traceback.
        job->step(-1.0f);
        FAIL() << "no exception";
    } catch (const engine::LuaException& e) {
        EXPECT_NE(std::string(e.what()).find("negative step"), std::string::npos) << e.what();
        EXPECT_NE(e.traceback().find("stack traceback:"), std::string::npos);
    }
    // Closes the environment while the job still holds its callbacks. Calling one afterwards must
    // throw instead of reaching into the closed Lua state.
    env.reset();
    EXPECT_THROW(job->listener(1, "late"), engine::LuaException) << "the environment is gone";
}

TEST_F(LuaClassTest, CxxExceptionsBecomeLuaErrors) {
    env->Function("Throw", [](const std::string& what) -> int { throw std::runtime_error(what); });
    // An int has no what() text to pass on, so Lua gets a fixed message instead.
    env->Function("ThrowOdd", [] { throw 42; });
    // Adds 1 to show that the result passed through C++. In the coroutine case 4 comes back as 5,
    // is yielded, and is doubled to 10 on resuming.
    env->Function("CallBack", [](std::function<int()> f) { return f() + 1; });
    // Called straight from pcall, Throw's message has no position in front. Called from a line of
    // Lua, as in where, it starts with the chunk name and line.
    EXPECT_EQ(Run(R"LUA(
        local ok, err = pcall(Throw, "disk full")
        eq(ok, false); eq(err, "disk full")
        fails("C++ exception of unknown type", ThrowOdd)
        -- A Lua error inside a callback that C++ called comes back out as a Lua error.
        fails("inner failure", CallBack, function() error("inner failure") end)
        eq(CallBack(function() return 1 end), 2)
        -- C++ calling back into Lua while a coroutine is running.
        local co = coroutine.wrap(function(x) local y = CallBack(function() return x end) coroutine.yield(y) return y * 2 end)
        eq(co(4), 5); eq(co(), 10)
        local function where() Throw("from line") end
        fails('[string "test"]:', where)
    )LUA"),
              "");
    LuaResult uncaught = env->DoString("Throw('uncaught')", "top");
    EXPECT_FALSE(uncaught.ok);
    EXPECT_EQ(uncaught.message, R"([string "top"]:1: uncaught)");
    EXPECT_NE(uncaught.traceback.find("in function 'Throw'"), std::string::npos) << uncaught.traceback;
}

TEST_F(LuaClassTest, ValuesConvertBothWays) {
    env->Function("Sum", [](const std::vector<int>& v) {
        int s = 0;
        for (int x : v) s += x;
        return s;
    });
    // Swaps keys and values, so string keys come in and integer keys go out: { a = 1, b = 2 }
    // returns as { [1] = "a", [2] = "b" }. If two keys shared a value, the later key in map order
    // would win.
    env->Function("Invert", [](const std::map<std::string, int>& m) {
        std::map<int, std::string> out;
        for (const auto& [k, v] : m) out[v] = k;
        return out;
    });
    // Covers the empty case in both directions: nil arrives as an empty optional, and an empty
    // optional returns as nil.
    env->Function("Maybe", [](std::optional<int> v) { return v ? std::optional<std::string>("some") : std::nullopt; });
    // The returned function copies base, because the parameter is gone by the time Lua calls it:
    // Adder(10) and then 5 gives 15.
    env->Function("Adder", [](int base) { return std::function<int(int)>([base](int x) { return base + x; }); });
    env->Enum("Net.Code", {{"Ok", 0}, {"Closed", 2}});
    // A tuple becomes separate Lua results rather than a table: 42 gives 4, 2 and "digits".
    env->Function("Split", [](int64_t n) { return std::make_tuple(n / 10, n % 10, std::string("digits")); });
    EXPECT_EQ(Run(R"LUA(
        eq(Sum({1, 2, 3}), 6)
        fails("bad argument #1 to 'Sum' (table expected, got table: [2] is string, integer expected)", Sum, {1, "x"})
        local inv = Invert({ a = 1, b = 2 })
        eq(inv[1], "a"); eq(inv[2], "b")
        eq(Maybe(nil), nil); eq(Maybe(3), "some")
        local add10 = Adder(10)
        eq(add10(5), 15, "C++ function handed to Lua")
        eq(Net.Code.Closed, 2, "enumeration at a dotted path")
        local tens, ones, what = Split(42)
        eq(tens, 4); eq(ones, 2); eq(what, "digits")
    )LUA"),
              "");
}

// A list of objects: a nil among them would reach C++ as a null element.
struct Roster {
    // Total dereferences these elements without a null check, so it relies on the conversion
    // refusing a list that contains nil.
    std::vector<std::shared_ptr<Counter>> members;
    // Plain pointers that own nothing. The refusal of holes is checked for this element type as
    // well.
    std::vector<Counter*> borrowed;
    // A nested container: an error inside an inner list must name the outer key and then the inner
    // index, as in ["a"] and then [2].
    std::map<std::string, std::vector<int>> groups;
    int Total() const {
        int sum = 0;
        for (const auto& m : members) sum += m->value;
        return sum;
    }
};

TEST_F(LuaClassTest, ArraysWithHolesOrBadElementsAreRefusedAndTheValueKept) {
    env->Class<Counter>("Counter").Constructor<int>().Property("value", &Counter::value);
    env->Class<Roster>("Roster")
        .Constructor<>()
        .Property("members", &Roster::members)
        .Property("borrowed", &Roster::borrowed)
        .Property("groups", &Roster::groups)
        .Method("Total", &Roster::Total);
    env->Function("Sum", [](const std::vector<int>& v) {
        int s = 0;
        for (int x : v) s += x;
        return s;
    });
    // Each snippet must fail with the fragment; the roster keeps what it had.
    const struct {
        // Runs inside a function body, so it may hold several statements. The third case fills
        // index 3 by a later assignment, so the hole does not come from a table constructor.
        const char* code;
        // Placed between [[ and ]] in the snippet, so it can contain quotes and single brackets
        // but not two closing brackets in a row.
        const char* error;
    } cases[] = {
        {"r.members = { Counter(1), nil, Counter(3) }", "'Roster.members' (table expected, got table: [2] is nil, an array has no holes)"},
        {"r.members = { nil, Counter(2) }", "[1] is nil, an array has no holes"},
        {"local t = { Counter(1) } t[3] = Counter(3) r.members = t", "[2] is nil, an array has no holes"},
        {"r.members = { Counter(1), 5 }", "[2] is number, Counter expected"},
        {"r.members = { Counter(1), {} }", "[2] is table, Counter expected"},
        {"r.members = 7", "'Roster.members' (table expected, got number)"},
        {"r.borrowed = { Counter(1), nil, Counter(2) }", "'Roster.borrowed' (table expected, got table: [2] is nil"},
        {"r.groups = { a = { 1, nil, 3 } }", "'Roster.groups' (table expected, got table: [\"a\"] is table, table expected ([2] is nil"},
        {"r.groups = { a = 'x' }", "[\"a\"] is string, table expected"},
        {"Sum({ 1, nil, 3 })", "bad argument #1 to 'Sum' (table expected, got table: [2] is nil"},
    };
    // The baseline that each refused assignment must leave untouched: two members totalling 4 + 5
    // = 9, and one entry in groups.a.
    ASSERT_EQ(Run("r = Roster() r.members = { Counter(4), Counter(5) } r.groups = { a = { 1 } }"), "");
    for (const auto& c : cases) {
        EXPECT_EQ(Run(std::string("fails([[") + c.error + "]], function() " + c.code + " end)"), "") << c.code;
        // Checked after each case, so a conversion that fails halfway, such as at [2] after a good
        // [1], must not have replaced the stored list.
        EXPECT_EQ(Run("eq(#r.members, 2) eq(r:Total(), 9) eq(#r.groups.a, 1)"), "") << "after " << c.code;
    }
    // Keys outside the sequence are skipped, so extra does not add to 1 + 2 + 3 = 6. An empty
    // table replaces the list with an empty one, unlike the refused values above.
    EXPECT_EQ(Run(R"LUA(
        r.members = { Counter(1), Counter(2), Counter(3), extra = "ignored" }
        eq(r:Total(), 6, "a sequence with other keys converts")
        r.members = {}
        eq(r:Total(), 0, "an empty table is an empty list")
        eq(Sum({ [1] = 2, [2] = 3 }), 5)
    )LUA"),
              "");
}

}  // namespace
}  // namespace kelvo::test
