// Native code calling into the Lua game through the host: by dotted name, by notification, by
// table, function and field look-up, plus the stack trace, the collector settings and the hooks
// the asset manager uses.
#include "tests/client/luahost/LuaHostFixture.h"

#include "client/assets/Assets.h"
#include "client/battle/CallEnd.h"
#include "client/platform/SDKManager.h"
#include "client/util/Utility.h"
#include "engine/core/SceneObject.h"

namespace kelvo::test {
namespace {

using engine::LuaException;
using engine::LuaValue;

// Starts the host without any script packs and defines a small Lua game by hand. Its functions
// append their name and arguments to the global calls, which Calls reads back as text.
class HostCalls : public LuaHostTest {
protected:
    HostCalls() {
        EXPECT_TRUE(StartHost());
        // record builds a function that logs under a fixed name, so a test can tell which function
        // was reached, not just that one was. Net is absent at first and appears only when its
        // preload entry is required. Network.SendMsg logs msg.n, which shows that a table argument
        // arrived intact.
        Run(R"(
            calls = {}
            function record(name) return function(...) calls[#calls + 1] = { name, ... } end end
            A = { b = record('A.b'), ['b.c'] = record('A[b.c]'), fail = function() error('boom') end, n = 7 }
            Net = nil
            package.preload['Net'] = function() Net = { Send = record('Net.Send') } return Net end
            Plain = record('Plain')
            Network = { SendMsg = function(id, msg) calls[#calls + 1] = { 'Network.SendMsg', id, msg.n } end }
            function GetSum(x, y) return x + y, 'sum' end
        )");
    }
    // Every recorded call as "name:arg,arg".
    std::vector<std::string> Calls() {
        // The list is emptied after reading, so each check sees only the calls made since the
        // previous one. tostring is needed because table.concat rejects booleans.
        engine::LuaValue text = Run(R"(
            local out = {}
            for _, c in ipairs(calls) do
                local parts = {}
                for i = 2, #c do parts[#parts + 1] = tostring(c[i]) end
                out[#out + 1] = c[1] .. ':' .. table.concat(parts, ',')
            end
            calls = {}
            return table.concat(out, ';'))");
        std::vector<std::string> out;
        std::string all = *text.AsString();
        // Splits at semicolons: "A.b:1;Plain:" gives two entries, and an empty text gives none. A
        // recorded argument must therefore not contain a semicolon itself.
        for (size_t start = 0; start < all.size();) {
            size_t end = all.find(';', start);
            if (end == std::string::npos) end = all.size();
            out.push_back(all.substr(start, end - start));
            start = end + 1;
        }
        return out;
    }
};

// Uses plain TEST rather than the fixture, so no host is started after the reset. Commands return
// quietly and queries give an empty result, but the traceback is still a text with its error
// heading. The log must stay empty throughout.
TEST(XLuaManagerWithoutEnvironment, CallsDoNothingAndQueriesGiveNothing) {
    LogCapture log;
    XLuaManager::ResetForTests();
    XLuaManager::DispatchNotify("Guide_Click", 1);
    XLuaManager::DispatchNotify(std::vector<LuaValue>{"GAME_LaterUpdate_Complete"});
    XLuaManager::CallFunction("Game.OnDestroy");
    XLuaManager::SetGc(200, 200);
    XLuaManager::Tick();
    EXPECT_FALSE(XLuaManager::GetTable("A"));
    EXPECT_FALSE(XLuaManager::GetLuaFunc(std::nullopt, "Update"));
    EXPECT_EQ(XLuaManager::CallLuaFunc(std::nullopt, "Update", {}), std::nullopt);
    EXPECT_TRUE(XLuaManager::CallLuaField("A", "n").IsNil());
    EXPECT_TRUE(XLuaManager::DoString("x = 1").empty());
    EXPECT_TRUE(XLuaManager::getTraceback().starts_with(" lua Traceback error \n"));
    EXPECT_TRUE(log.Lines().empty()) << log.Dump();
}

TEST_F(HostCalls, CallFunctionResolvesDottedNamesAndPassesArguments) {
    // The vector's elements are spread as separate Lua arguments; they do not arrive as one table.
    XLuaManager::CallFunction("A.b", std::vector<LuaValue>{1, "two", true});
    XLuaManager::CallFunction("A.b", 3.5, std::string("four"));
    // Only the first dot separates table from key. Splitting at each dot would look for c inside
    // the function A.b.
    XLuaManager::CallFunction("A.b.c", "x");  // key "b.c" of A
    XLuaManager::CallFunction("Plain");       // a global function
    XLuaManager::SendMsg(1001, *XLuaManager::luaEnv->Get<engine::LuaTable>("A"));
    EXPECT_EQ(Calls(), (std::vector<std::string>{"A.b:1,two,true", "A.b:3.5,four", "A[b.c]:x", "Plain:",
                                                 "Network.SendMsg:1001,7"}));
}

// Names are resolved at every call: what a previous call reached is never reused.
TEST_F(HostCalls, CallFunctionReachesWhatTheNameMeansAtEachCall) {
    XLuaManager::CallFunction("A.b", 1);
    // First the field changes inside the same table, then the table itself is replaced. A
    // remembered function would fail the first step, and a remembered table the second.
    Run("A.b = record('A.b replaced')");
    XLuaManager::CallFunction("A.b", 2);
    Run("A = { b = record('new A.b') }");
    XLuaManager::CallFunction("A.b", 3);
    XLuaManager::CallFunction("Plain", 4);
    Run("Plain = record('Plain replaced')");
    XLuaManager::CallFunction("Plain", 5);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"A.b:1", "A.b replaced:2", "new A.b:3", "Plain:4", "Plain replaced:5"}));

    // Removing the function or the table takes effect at once too.
    Run("A.b = nil");
    // The table exists but the function does not, which throws. With the table itself gone, the
    // call further down is only logged and dropped.
    EXPECT_THROW(XLuaManager::CallFunction("A.b", 6), LuaException);
    log.Expect("获取table失败:A");
    log.Expect("lua load error :A");
    Run("A = nil");
    XLuaManager::CallFunction("A.b", 7);
    EXPECT_EQ(log.Count("获取table失败:A"), 1);
    // Neither way out, the exception or the dropped call, may leave values on the Lua stack.
    EXPECT_EQ(lua_gettop(XLuaManager::luaEnv->state()), 0);

    // A new environment knows nothing of the names the old one resolved.
    std::shared_ptr<engine::LuaEnv> host = XLuaManager::luaEnv;
    // The old environment is kept alive by host while the static pointer names the new one. record
    // and calls do not exist there, so the next chunk brings its own; Run and Calls follow the
    // static pointer.
    XLuaManager::luaEnv = std::make_shared<engine::LuaEnv>();
    Run("calls = {} A = { b = function(x) calls[#calls + 1] = { 'fresh A.b', x } end }");
    XLuaManager::CallFunction("A.b", 8);
    EXPECT_EQ(Calls(), std::vector<std::string>{"fresh A.b:8"});
    // Back in the old environment A is still nil from the step above, so it has to be defined
    // again before the call.
    XLuaManager::luaEnv = host;
    Run("A = { b = record('A.b again') }");
    XLuaManager::CallFunction("A.b", 9);
    EXPECT_EQ(Calls(), std::vector<std::string>{"A.b again:9"});
}

TEST_F(HostCalls, CallFunctionOnAMissingTableRequiresItLogsAndDropsTheCall) {
    log.Expect("获取table失败:");
    log.Expect("lua load error :SDKInterface");
    // The table is missing, so the host tries to require a module of that name. That fails as
    // well, which accounts for the second log line, and the call returns without throwing.
    XLuaManager::CallFunction("SDKInterface.OnMessage", "login ok");
    EXPECT_EQ(log.Count("获取table失败:SDKInterface"), 1);
    EXPECT_EQ(log.Count("lua load error :SDKInterface"), 1) << "the require went through the loader";

    // The quirk: even a require that succeeds loses the call that triggered it.
    XLuaManager::CallFunction("Net.Send", 1);
    EXPECT_EQ(log.Count("获取table失败:Net"), 1);
    EXPECT_TRUE(XLuaManager::GetTable("Net")) << "the module was required";
    // The first call made the preload entry create Net but was itself lost. Only this second one
    // finds the table, so the record holds 2 and not 1.
    XLuaManager::CallFunction("Net.Send", 2);
    EXPECT_EQ(Calls(), std::vector<std::string>{"Net.Send:2"});
}

// The require's own error is what says why the table is missing: it is logged with its traceback.
TEST_F(HostCalls, CallFunctionOnATableWhoseModuleFailsLogsTheModuleError) {
    // The module raises while it loads, by indexing a nil local, so the require fails for a reason
    // other than a module that cannot be found.
    Run(R"(package.preload['Broken'] = function() local cfg = nil return cfg.missing_field end)");
    log.Expect("获取table失败:Broken");
    XLuaManager::CallFunction("Broken.Start", 1);
    ASSERT_EQ(log.Count("获取table失败:Broken"), 1);
    // Holds the whole entry, because the cause and its traceback must stand in the same log line
    // as the table name.
    std::string line;
    for (const LogLine& l : log.Lines())
        if (l.text.starts_with("获取table失败:Broken")) line = l.text;
    EXPECT_NE(line.find("attempt to index a nil value"), std::string::npos) << line;
    EXPECT_NE(line.find("stack traceback:"), std::string::npos) << line;
    EXPECT_EQ(lua_gettop(XLuaManager::luaEnv->state()), 0);

    // A table name that is not a plain identifier is required as that name, not run as code.
    Run(R"(package.preload["Odd'Name"] = function() OddRequired = true end)");
    // The apostrophe would end a quoted literal if the name were pasted into a chunk of Lua code.
    // The global OddRequired is set only if the module was found under its exact name.
    log.Expect("获取table失败:Odd'Name");
    XLuaManager::CallFunction("Odd'Name.f");
    EXPECT_EQ(XLuaManager::luaEnv->Get<bool>("OddRequired"), true);
}

// Calls need stack room for their arguments whatever the caller left on the stack: from an empty
// frame with few arguments, from a frame the caller has filled, and with many arguments.
TEST_F(HostCalls, CallFunctionFindsStackRoomForItsArgumentsFromAnyFrame) {
    Run("function Count(...) counted = select('#', ...) last = counted > 0 and select(counted, ...) or nil end");
    lua_State* L = XLuaManager::luaEnv->state();
    struct Case {
        // Lua guarantees a C caller 20 free stack slots and requires lua_checkstack for more. With
        // 19 values already there, 3 arguments do not fit, and 300 or 5000 exceed the guarantee by
        // themselves.
        int callerValues, arguments;
    } cases[] = {{0, 0}, {0, 15}, {0, 16}, {19, 3}, {18, 300}, {0, 5000}};
    for (const Case& c : cases) {
        // The values pushed here stay below the 20 guaranteed slots, so this loop needs no check
        // of its own.
        for (int i = 0; i < c.callerValues; ++i) lua_pushinteger(L, -i);  // what a caller keeps on its frame
        std::vector<LuaValue> args;
        // Arguments run from 1 to n, so the last one equals the count: for 300, both counted and
        // last must be 300. A lost or shifted argument would break one of the two.
        for (int i = 1; i <= c.arguments; ++i) args.emplace_back(i);
        XLuaManager::CallFunction("Count", args);
        EXPECT_EQ(XLuaManager::luaEnv->Get<int64_t>("counted"), c.arguments) << c.callerValues << "+" << c.arguments;
        if (c.arguments > 0) {
            EXPECT_EQ(XLuaManager::luaEnv->Get<int64_t>("last"), c.arguments);
        }
        EXPECT_EQ(lua_gettop(L), c.callerValues) << "the caller's values stay as they were";
        // Without this the kept values would pile up and spoil the starting frame of the next
        // case.
        lua_settop(L, 0);
    }
}

TEST_F(HostCalls, SetGcClampsToWhatTheCollectorCanStore) {
    struct Case {
        // The first pair is what is asked for, the second what the collector reports afterwards.
        // The limit fits a byte that counts in fours: 255 * 4 is 1020, while 1500 / 4 is 375,
        // which wraps to 119 and reads back as 476. The ends 0 and 1020 pass unchanged and without
        // a warning.
        int pause, stepmul, pauseRead, stepmulRead;
        bool warns;
    } cases[] = {
        {200, 300, 200, 300, false},
        {1020, 0, 1020, 0, false},
        {1500, 1500, 1020, 1020, true},  // would wrap to 476
        {-4, 100, 0, 100, true},
        {100, 100000, 100, 1020, true},
    };
    for (const Case& c : cases) {
        // Drops the warnings of earlier cases, which would otherwise satisfy a later one that
        // logged nothing.
        log.Clear();
        XLuaManager::SetGc(c.pause, c.stepmul);
        EXPECT_EQ(XLuaManager::luaEnv->GcPause(), c.pauseRead) << c.pause;
        EXPECT_EQ(XLuaManager::luaEnv->GcStepMul(), c.stepmulRead) << c.stepmul;
        EXPECT_EQ(log.Count("SetGc: ", engine::LogType::Warning) > 0, c.warns) << log.Dump();
    }
}

TEST_F(HostCalls, LuaErrorsAndMissingFunctionsReachTheCallerAsExceptions) {
    struct Case {
        const char* name;
        const char* message;
    };
    // Four different failures: an error raised by the function, a key absent from an existing
    // table, an absent global, and a value that cannot be called. The messages differ, but each
    // must arrive as the same exception type with a traceback.
    const Case cases[] = {
        {"A.fail", "boom"},
        {"A.missing", "'missing' does not exist in table 'A'"},
        {"NoSuchGlobal", "'NoSuchGlobal' does not exist"},
        {"A.n", "attempt to call a number value"},
    };
    for (const Case& c : cases) {
        try {
            XLuaManager::CallFunction(c.name, 1);
            ADD_FAILURE() << c.name << " did not throw";
        } catch (const LuaException& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.name << ": " << e.what();
            EXPECT_TRUE(e.traceback().starts_with("stack traceback:")) << c.name;
        }
    }
    // The stack is left balanced: calls keep working.
    XLuaManager::CallFunction("A.b", 9);
    EXPECT_EQ(Calls(), std::vector<std::string>{"A.b:9"});
    EXPECT_EQ(lua_gettop(XLuaManager::luaEnv->state()), 0);
}

TEST_F(HostCalls, TablesWithMetatablesAreResolvedInsideTheProtectedCall) {
    // Derived has no greet of its own and finds it through __index, so the look-up has to honour
    // metatables; a raw read would see nil.
    Run("Base = { greet = record('Base.greet') } Derived = setmetatable({}, { __index = Base })");
    XLuaManager::CallFunction("Derived.greet", 1);
    // A strict global table: reading an undefined global raises.
    Run("setmetatable(_G, { __index = function(_, k) error('undefined global ' .. k, 2) end })");
    // A is defined, so the __index function is not consulted and the call goes through as usual.
    XLuaManager::CallFunction("A.b", 2);
    try {
        // Here the look-up itself raises. It must happen under protection to come out as an
        // exception, and the error replaces the usual logging of a missing table.
        XLuaManager::CallFunction("Missing.x");
        ADD_FAILURE() << "no exception";
    } catch (const LuaException& e) {
        EXPECT_NE(std::string(e.what()).find("undefined global Missing"), std::string::npos) << e.what();
    }
    // An undefined GDispatchNotify is normally ignored, but with strict globals merely asking for
    // it raises, and that reaches the caller.
    EXPECT_THROW(XLuaManager::DispatchNotify("Guide_Click", 1), LuaException);
    EXPECT_EQ(lua_gettop(XLuaManager::luaEnv->state()), 0);
    Run("setmetatable(_G, nil)");
    EXPECT_EQ(Calls(), (std::vector<std::string>{"Base.greet:1", "A.b:2"}));
}

TEST_F(HostCalls, DispatchNotifyCallsTheGlobalWithTheEventNameFirstOnlyWhenItExists) {
    XLuaManager::DispatchNotify("Guide_Click", 1);  // no GDispatchNotify yet: nothing, no error
    Run("GDispatchNotify = function(...) calls[#calls + 1] = { 'notify', ... } end");
    XLuaManager::DispatchNotify("FIGHT_SkillCall", false);
    XLuaManager::DispatchNotify(std::vector<LuaValue>{"GAME_LaterUpdate_Complete"});
    EXPECT_EQ(Calls(), (std::vector<std::string>{"notify:FIGHT_SkillCall,false", "notify:GAME_LaterUpdate_Complete"}));
    Run("GDispatchNotify = function() error('bad handler') end");
    // Only the absence of the handler is ignored; an error raised inside it is passed on.
    EXPECT_THROW(XLuaManager::DispatchNotify("Guide_Click", 1), LuaException);
}

TEST_F(HostCalls, TableFunctionAndFieldQueries) {
    EXPECT_TRUE(XLuaManager::GetTable("A"));
    EXPECT_FALSE(XLuaManager::GetTable("Plain")) << "a function is not a table";
    EXPECT_FALSE(XLuaManager::GetTable("Nothing"));

    EXPECT_TRUE(XLuaManager::GetLuaFunc(std::nullopt, "GetSum"));
    EXPECT_TRUE(XLuaManager::GetLuaFunc("A", "b"));
    // A.n exists but holds a number, so it does not count as a function.
    EXPECT_FALSE(XLuaManager::GetLuaFunc("A", "n"));
    EXPECT_FALSE(XLuaManager::GetLuaFunc("Nothing", "b"));

    // Both results of GetSum come back in order: 2 + 3 gives 5, followed by "sum".
    auto results = XLuaManager::CallLuaFunc(std::nullopt, "GetSum", {2, 3});
    ASSERT_TRUE(results);
    ASSERT_EQ(results->size(), 2u);
    EXPECT_EQ((*results)[0].AsInteger(), 5);
    EXPECT_EQ(*(*results)[1].AsString(), "sum");
    // A missing function gives no value here, whereas CallFunction throws for it. An error raised
    // inside a function that does exist still throws.
    EXPECT_EQ(XLuaManager::CallLuaFunc("A", "missing", {}), std::nullopt);
    EXPECT_THROW(XLuaManager::CallLuaFunc("A", "fail", {}), LuaException);

    EXPECT_EQ(XLuaManager::CallLuaField("A", "n").AsInteger(), 7);
    EXPECT_TRUE(XLuaManager::CallLuaField("A", "none").IsNil());
    EXPECT_TRUE(XLuaManager::CallLuaField(std::nullopt, "A").IsNil()) << "no table name: none, not the global";
    EXPECT_TRUE(XLuaManager::CallLuaField("Nothing", "n").IsNil());
}

TEST_F(HostCalls, DoStringThrowsOnErrorsAndReturnsResults) {
    auto values = XLuaManager::DoString("return 1 + 1");
    ASSERT_EQ(values.size(), 1u);
    EXPECT_EQ(values[0].AsInteger(), 2);
    EXPECT_THROW(XLuaManager::DoString("error('in chunk')"), LuaException);
    // A chunk that does not compile is reported with the same exception type as one that fails
    // while running.
    EXPECT_THROW(XLuaManager::DoString("this is not lua"), LuaException);
}

TEST_F(HostCalls, TracebackCollectorAndTheAssetManagerHooks) {
    EXPECT_TRUE(XLuaManager::getTraceback().starts_with("stack traceback:"));
    // Starting the host installed this hook. It is tested before the call because calling an empty
    // std::function throws.
    EXPECT_TRUE(Assets::luaStackTrace && Assets::luaStackTrace().starts_with("stack traceback:"));
    // The host goes through Lua's own debug.traceback, so replacing it shows the fallbacks: a
    // failing one gives the error heading plus the message, and one that returns nothing gives an
    // empty text.
    Run("debug.traceback = function() error('no trace') end");
    std::string broken = XLuaManager::getTraceback();
    EXPECT_TRUE(broken.starts_with(" lua Traceback error \n")) << broken;
    EXPECT_NE(broken.find("no trace"), std::string::npos) << broken;
    Run("debug.traceback = function() end");
    EXPECT_EQ(XLuaManager::getTraceback(), "");

    XLuaManager::SetGc(200, 300);
    EXPECT_EQ(XLuaManager::luaEnv->GcPause(), 200);
    EXPECT_EQ(XLuaManager::luaEnv->GcStepMul(), 300);

    ASSERT_TRUE(Assets::findLuaFunction);
    // An undefined function yields an empty result the caller can test. The look-up after the
    // definition succeeds, so the earlier miss was not remembered.
    EXPECT_FALSE(Assets::findLuaFunction("SceneManager.LoadBuildSceneProgress"));
    Run(R"(SceneManager = { LoadBuildSceneProgress = function(i, name, p) progress = name .. i .. ':' .. p end })");
    auto call = Assets::findLuaFunction("SceneManager.LoadBuildSceneProgress");
    ASSERT_TRUE(call);
    // The index has to arrive as an integer; as a float, Lua would join it as "Battle2.0:0.5".
    call(2, "Battle", 0.5f);
    EXPECT_EQ(XLuaManager::luaEnv->Get<std::string>("progress"), "Battle2:0.5");
}

// The rooms below the host call Lua only through what the host installed into them.
TEST_F(HostCalls, TheSdkBridgeAndUtilityReachLuaThroughTheHooksTheHostInstalled) {
    Run("SDKInterface = { OnMessage = function(msg) sdkMessage = msg end }");
    auto* sdk = engine::SceneObject::Create("GameManager")->AddComponent<SDKManager>();
    // The caller gives only the function name and the text; the table SDKInterface is supplied
    // along the way, and Lua receives the text alone.
    EXPECT_TRUE(sdk->ReceiveMessage("OnMessage", "login ok"));
    EXPECT_EQ(XLuaManager::luaEnv->Get<std::string>("sdkMessage"), "login ok");

    // The table is unreachable as soon as it is made, so its finalizer runs once a full collection
    // takes place. __gc has to be in the metatable when setmetatable is called, or Lua does not
    // mark the object for finalization.
    Run("collected = false; setmetatable({}, { __gc = function() collected = true end })");
    Utility::ClearMemory();
    EXPECT_EQ(XLuaManager::luaEnv->Get<bool>("collected"), true) << "ClearMemory ran a full collection";
}

TEST_F(HostCalls, ASkillCallOutsEndReachesGDispatchNotify) {
    // tostring is needed because the value is false, and Lua cannot join a boolean to a text.
    Run("notices = {}; function GDispatchNotify(name, value) notices[#notices + 1] = name .. '=' .. tostring(value) end");
    auto* plain = engine::SceneObject::Create("Callout")->AddComponent<kelvo::CallEnd>();
    plain->time = 0.1f;
    auto* heji = engine::SceneObject::Create("Heji")->AddComponent<kelvo::CallEnd>();
    heji->time = 0.1f;
    // This flag is the only difference between the two components, and it selects the other event
    // name.
    heji->isHeji = true;
    // Half a second runs well past both times of 0.1, so the result also shows that each component
    // notifies just once.
    player.Seconds(0.5);
    const std::vector<LuaValue> got = XLuaManager::DoString("return table.concat(notices, ',')");
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(*got[0].AsString(), "FIGHT_SkillCall=false,FIGHT_SkillCallHeji=false");
}

}  // namespace
}  // namespace kelvo::test
