// Every shape of IFixCustomBridge converts from a Lua function (or table) through the binding and
// reaches that function when called, with its arguments as Lua sees them.
#include <gtest/gtest.h>

#include <tuple>

#include "client/luahost/IFixCustomBridge.h"
#include "client/luahost/bindings/ClientBindings.h"
#include "engine/lua/LuaEnv.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestPlayer.h"

using namespace kelvo;

namespace {

using engine::SceneObject;
using engine::Vector2;
using engine::Vector3;

// A value of each parameter type, and how Lua reports it.
struct Samples {
    // Assigned by the BridgeShapes constructor. Both pointer overloads hand out this one object,
    // so either type is reported by its name, BridgeTarget.
    SceneObject* object;
    // C++ cannot overload on the return type alone, so an empty tag selects the value. Tags of
    // different types do not convert into each other, so a float parameter can never pick the int
    // sample.
    int Get(std::type_identity<int>) { return 7; }
    float Get(std::type_identity<float>) { return 1.5f; }
    bool Get(std::type_identity<bool>) { return true; }
    std::string Get(std::type_identity<std::string>) { return "s"; }
    // The reference has to outlive this call, hence the static text; a local one would dangle
    // before the bridge function read it.
    const std::string& Get(std::type_identity<const std::string&>) {
        static const std::string text = "s";
        return text;
    }
    // The ll suffix makes the shift 64 bits wide; shifting a 32-bit int by 40 would be undefined.
    int64_t Get(std::type_identity<int64_t>) { return 1ll << 40; }
    SceneObject* Get(std::type_identity<SceneObject*>) { return object; }
    engine::Object* Get(std::type_identity<engine::Object*>) { return object; }
    Vector3 Get(std::type_identity<Vector3>) { return {1, 2, 3}; }
    Vector2 Get(std::type_identity<Vector2>) { return {1, 2}; }
    std::vector<int> Get(std::type_identity<std::vector<int>>) { return {1, 2}; }
    // Lua's # counts the outer level only, so this is reported as table2, just like the flat {1,
    // 2}.
    std::vector<std::vector<int>> Get(std::type_identity<std::vector<std::vector<int>>>) { return {{1}, {2, 3}}; }
};

// Turns one Lua function, record, into every C++ function type under test. CallAll walks a tuple
// of types, CallAs converts and calls for each of them, and the text that record appended to the
// global seen is the result compared.
class BridgeShapes : public ::testing::Test {
protected:
    BridgeShapes() {
        RegisterClientBindings(env);
        samples.object = SceneObject::Create("BridgeTarget");
        // math.type tells integer from float and gives nil for anything but a number, where type
        // takes over. Userdata with an x is a vector, and the presence of z separates Vector3 from
        // Vector2; other userdata is reported by name. select('#') counts nil arguments too, so
        // none is lost from the text.
        EXPECT_TRUE(env.DoString(R"(
            seen = {}
            function record(...)
                local parts = {}
                for i = 1, select('#', ...) do
                    local v = select(i, ...)
                    local t = math.type(v) or type(v)
                    if t == 'userdata' and v.x ~= nil then t = v.z ~= nil and 'Vector3' or 'Vector2' end
                    if t == 'userdata' then t = v.name end
                    if t == 'table' then t = 'table' .. #v end
                    parts[#parts + 1] = t
                end
                seen[#seen + 1] = table.concat(parts, ',')
                return 'loaded'
            end
        )",
                                 "record")
                        .ok);
    }

    // Converts `record` to F, calls it with the samples and returns what Lua saw.
    template <class R, class... A>
    std::string CallAs(std::type_identity<std::function<R(A...)>>) {
        auto function = env.Get<std::function<R(A...)>>("record");
        EXPECT_TRUE(function.has_value());
        // The conversion can fail in two ways, as an empty optional or as an empty function.
        // Returning a marker text lets the comparison show which shape failed instead of calling
        // through nothing.
        if (!function || !*function) return "<no conversion>";
        if constexpr (std::is_void_v<R>) {
            (*function)(samples.Get(std::type_identity<A>{})...);
        } else {
            // The function always returns 'loaded', so a shape with a result must bring it back.
            // The void branch discards it.
            R result = (*function)(samples.Get(std::type_identity<A>{})...);
            EXPECT_EQ(result, R("loaded"));
        }
        // seen grows over the whole test, so the last entry belongs to the call just made.
        auto seen = env.Get<std::vector<std::string>>("seen");
        return seen && !seen->empty() ? seen->back() : "<not called>";
    }

    template <class Tuple, size_t... I>
    std::vector<std::string> CallAll(std::index_sequence<I...>) {
        // Elements of a braced list are evaluated left to right, so the calls run, and the texts
        // line up, in tuple order.
        return {CallAs(std::type_identity<std::tuple_element_t<I, Tuple>>{})...};
    }

    kelvo::test::LogCapture log;
    // Members are destroyed in reverse order, so the Lua environment goes away before the player
    // does.
    kelvo::test::TestPlayer player{engine::AsyncMode::Inline};
    engine::LuaEnv env;
    Samples samples{};
};

TEST_F(BridgeShapes, EveryGenericShapeCallsTheLuaFunctionWithItsArguments) {
    // One text per shape, in the order of the Bridge2 tuple. Adding or moving a shape there means
    // changing this list at the same position.
    const std::vector<std::string> expected = {
        "integer", "integer,integer", "float,float", "integer,string,boolean", "boolean,integer,string", "float",
        "BridgeTarget", "BridgeTarget,integer,integer", "BridgeTarget,integer,integer,integer,float,float",
        "integer,boolean,BridgeTarget", "Vector3", "Vector3,boolean", "boolean,Vector3,Vector3,boolean,Vector3,boolean",
        "Vector3,Vector3,boolean,boolean", "integer,integer,table2", "BridgeTarget,integer", "integer,integer,table2",
        "boolean", "Vector2"};
    using Shapes = IFixCustomBridge::Bridge2;
    EXPECT_EQ(CallAll<Shapes>(std::make_index_sequence<std::tuple_size_v<Shapes>>{}), expected);
    EXPECT_EQ(IFixCustomBridge::Bridge2Names().size(), expected.size());
}

TEST_F(BridgeShapes, ProgramCallbackTypesCallTheLuaFunction) {
    using Shapes = IFixCustomBridge::Bridge;
    // The empty text in the middle is a call without arguments; a function that was never reached
    // would give "<not called>" instead.
    EXPECT_EQ(CallAll<Shapes>(std::make_index_sequence<std::tuple_size_v<Shapes>>{}),
              (std::vector<std::string>{"string", "", "integer,integer,integer"}));
    EXPECT_EQ(IFixCustomBridge::BridgeNames().size(), std::tuple_size_v<Shapes>);
}

TEST_F(BridgeShapes, InterfacesAreImplementedByLuaTables) {
    // The monitor function raises for 0. The wrapper logs that error and returns, so the last call
    // of this test needs no exception check.
    log.Expect("IFixCustomBridge OnReachablityChanged error");
    ASSERT_TRUE(env.DoString(R"(
        calls = {}
        updater = {}
        function updater:OnMessage(msg) calls[#calls + 1] = 'message:' .. msg end
        function updater:OnProgress(p) calls[#calls + 1] = 'progress:' .. p end
        function updater:OnVersion(v) calls[#calls + 1] = 'version:' .. v .. ':' .. tostring(self == updater) end
        monitor = { OnReachablityChanged = function(self, r) calls[#calls + 1] = 'net:' .. r; if r == 0 then error('down') end end }
    )",
                             "tables")
                    .ok);
    // The functions are defined with a colon and so take the table as their first argument. The
    // "true" in "version:11:true" proves that self is this very table.
    std::shared_ptr<IUpdater> updater = IFixCustomBridge::MakeUpdater(*env.Get<engine::LuaTable>("updater"));
    ASSERT_NE(updater, nullptr);
    updater->OnStart();  // not defined by the table: skipped
    updater->OnMessage("909");
    updater->OnProgress(0.5f);
    updater->OnVersion("11");
    auto monitor = IFixCustomBridge::MakeNetworkMonitorListener(*env.Get<engine::LuaTable>("monitor"));
    monitor->OnReachablityChanged(engine::NetworkReachability::ReachableViaLocalAreaNetwork);
    // The enum arrives as its integer. "net:0" is recorded before the function raises, so it still
    // appears among the calls.
    monitor->OnReachablityChanged(engine::NetworkReachability::NotReachable);
    EXPECT_EQ(*env.Get<std::vector<std::string>>("calls"),
              (std::vector<std::string>{"message:909", "progress:0.5", "version:11:true", "net:2", "net:0"}));
}

}  // namespace
