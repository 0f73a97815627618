#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <unordered_map>

#include "client/luahost/bindings/ClientBindings.h"
#include "client/pools/ObjectPool.h"
#include "client/pools/PoolRoot.h"
#include "client/pools/SplitFrameMgr.h"
#include "client/updatefiles/ResTypeData.h"
#include "engine/core/Math.h"
#include "tests/client/luahost_bindings/BindingsFixture.h"

namespace kelvo::test {
namespace {

// The number tells one pooled object from another, and the two constructors let a script build a
// Ticket with or without an argument.
struct Ticket {
    Ticket() = default;
    explicit Ticket(int n) : number(n) {}
    int number = 0;
};

class PoolsBindingsTest : public BindingsTest {
protected:
    PoolsBindingsTest() {
        // Two registrations are needed: this one makes the class known to Lua, and the next lets
        // the pools accept it. EnvConfig, which scripts can name but which is not poolable, shows
        // the difference further down.
        env->Class<Ticket>("Ticket").Constructor<>().Constructor<int>().Property("number", &Ticket::number);
        bindings::RegisterPooledType<Ticket>();
        ObjectPool::Remove<Ticket>();
    }
    ~PoolsBindingsTest() override {
        // Queued jobs can hold Lua functions, so the queues and the Ticket list are emptied while
        // the environment still exists, and only then is it reset.
        SplitFrameMgr::Inst().Init(0, std::unordered_map<int, float>{}, 1.0f);
        ObjectPool::Remove<Ticket>();
        env.reset();
    }
};

TEST_F(PoolsBindingsTest, LuaJobsRunWithTheirSlotsAndFailuresNameTheirQueue) {
    log.Expect("SplitFrameMgr error splitFrameIndex : 1 , ");
    log.Expect("queue index 5 is outside");
    env->FullGc();
    // Taken after a full collection, so that references waiting to be collected do not raise the
    // baseline and hide a leak.
    const int baseline = RegistryEntries();
    // Jobs do not run inside AddLua, which is why strParam1 and intParam1 can still be filled in
    // afterwards; the function gets the job as its argument and joins them to "a7". With two
    // queues the valid indexes are 0 and 1, so 5 is refused with nil.
    ASSERT_EQ(Run(R"LUA(
        local mgr = SplitFrameMgr.Inst
        mgr:Init(2, { [0] = 0, [1] = 0 }, 10)
        eq(mgr.queueCount, 2)
        ran = {}
        local job = mgr:AddLua(0, function(j) ran[#ran + 1] = j.strParam1 .. j.intParam1 end)
        job.strParam1 = "a"
        job.intParam1 = 7
        eq(job.splitFrameLuaCall ~= nil, true, "the Lua function is readable")
        mgr:AddLua(0, function() ran[#ran + 1] = "second" end)
        mgr:AddLua(1, function() error("job fails") end)
        mgr:AddLua(1, function() ran[#ran + 1] = "after failure" end)
        eq(mgr:AddLua(5, function() end), nil, "a queue that does not exist takes nothing")
    )LUA"),
              "");
    // First frame: queue 0 runs the "a7" job and queue 1 runs the one that raises an error, so ran
    // has one entry.
    SplitFrameMgr::Inst().OnUpdate();
    EXPECT_EQ(Run("eq(#ran, 1) eq(ran[1], 'a7')"), "") << "a zero budget runs one job per queue and frame";
    EXPECT_EQ(log.Count("SplitFrameMgr error splitFrameIndex : 1 , "), 1) << log.Dump();
    EXPECT_EQ(log.Count("job fails"), 1) << log.Dump();
    EXPECT_EQ(log.Count("stack traceback"), 1) << "the Lua traceback reaches the log";
    // Second frame: the failed job is not tried again, and queue 1 goes on to its next one. Queue
    // 0 comes first, hence "second" before "after failure".
    SplitFrameMgr::Inst().OnUpdate();
    EXPECT_EQ(Run(R"LUA(
        eq(ran[2], "second") eq(ran[3], "after failure")
        local reused = SplitFrameMgr.Inst:AddLua(0, function() end)
        eq(reused.splitFrameLuaCall ~= nil, true)
        reused.splitFrameLuaCall = nil
        eq(reused.splitFrameLuaCall, nil)
    )LUA"),
              "");
    ASSERT_EQ(Run("SplitFrameMgr.Inst:Init(0, {}, 1) ran = nil"), "");
    env->FullGc();
    EXPECT_EQ(RegistryEntries(), baseline) << "jobs that ran or were dropped hold no Lua function";
}

TEST_F(PoolsBindingsTest, ObjectPoolsHandObjectsBackInOrder) {
    // The first Pop finds nothing and builds 42. Tickets 1 and 2 are then pushed and only 1 is
    // popped, which leaves 2 for the native Pop after the script.
    EXPECT_EQ(Run(R"LUA(
        local fresh = ObjectPool.Pop(Ticket, 42)
        eq(fresh.number, 42, "an empty pool builds one with the arguments")
        local a, b = Ticket(1), Ticket(2)
        ObjectPool.Push(a)
        ObjectPool.Push(b)
        assert(rawequal(ObjectPool.Pop(Ticket), a), "first in, first out")
        fails("not a shared object", function() ObjectPool.Push({}) end)
        fails("registered for pooling", function() ObjectPool.Pop(EnvConfig) end)

        local pool = ObjectPool()
        local t = {}
        pool:PushObj(t)
        pool:PushObj("text")
        eq(pool.Count, 2)
        assert(rawequal(pool:PopObj(), t), "a Lua table comes back as itself")
        eq(pool:PopObj(), "text")
        eq(pool:PopObj(), nil, "an empty pool gives nil")
    )LUA"),
              "");
    std::shared_ptr<Ticket> left = ObjectPool::Pop<Ticket>();
    EXPECT_EQ(left->number, 2) << "native code shares the list Lua pushed into";
}

// The client's own poolable records, registered by the bindings themselves (not by this test).
TEST_F(PoolsBindingsTest, TheClientsValueRecordsPoolFromLua) {
    ObjectPool::Remove<engine::Vector3>();
    ObjectPool::Remove<ResTypeData>();
    // v is pushed before made, so the next Pop gives v, and setting back.x to 9 shows in v.x. The
    // record (4, 5, 6) stays in the list for the native Pop below, which reads its z.
    EXPECT_EQ(Run(R"LUA(
        local made = ObjectPool.Pop(Vector3, 4, 5, 6)
        eq(made.y, 5.0, "an empty pool builds one with the arguments")
        local v = Vector3(1, 2, 3)
        ObjectPool.Push(v)
        ObjectPool.Push(made)
        local back = ObjectPool.Pop(Vector3)
        eq(back.x, 1.0, "first in, first out")
        back.x = 9
        eq(v.x, 9.0, "the pooled record itself comes back, not a copy")
        ObjectPool.Push(Vector2(7, 8))
        eq(ObjectPool.Pop(Vector2).y, 8.0)
        ObjectPool.Push(Quaternion(0, 0, 0, 1))
        eq(ObjectPool.Pop(Quaternion).w, 1.0)
        local data = ResTypeData()
        data.root = "Assets/UI/"
        ObjectPool.Push(data)
        eq(ObjectPool.Pop(ResTypeData).root, "Assets/UI/")
    )LUA"),
              "");
    std::shared_ptr<engine::Vector3> left = ObjectPool::Pop<engine::Vector3>();
    EXPECT_FLOAT_EQ(left->z, 6.0f) << "native code shares the list Lua pushed into";
    ObjectPool::Remove<engine::Vector3>();
}

TEST_F(PoolsBindingsTest, AnInstancePoolAndItemsThatReferToItAreCollectedTogether) {
    ASSERT_EQ(Run("ObjectPool():PushObj(0)"), "");  // the pools' shared value table exists from here
    env->FullGc();
    const int baseline = RegistryEntries();
    // The pool holds the item, the item refers to the pool, and the pool even holds itself. A
    // registry reference to any of them would keep the whole ring alive, so the collector must be
    // able to see the links. The weak values in watch do not keep either object.
    EXPECT_EQ(Run(R"LUA(
        local pool = ObjectPool()
        local item = { pool = pool }
        pool:PushObj(item)
        pool:PushObj(pool)
        collectgarbage() collectgarbage()
        assert(rawequal(pool:PopObj(), item), "kept while the pool lives")
        pool:PushObj(item)
        local other = ObjectPool()
        other:PushObj({})
        other:Clear()
        eq(other.Count, 0)
        eq(other:PopObj(), nil, "a cleared pool gives nothing back")
        watch = setmetatable({ pool, item }, { __mode = "v" })
    )LUA"),
              "");
    // Lua frees an object with a finaliser only in a cycle after the one that found it dead, so a
    // single pass may not be enough.
    env->FullGc();
    env->FullGc();
    EXPECT_EQ(Run("eq(watch[1], nil, 'the pool') eq(watch[2], nil, 'the item that refers to it')"), "");
    EXPECT_EQ(RegistryEntries(), baseline) << "no registry reference is left behind";
}

TEST_F(PoolsBindingsTest, PoolRootNodes) {
    EXPECT_EQ(Run(R"LUA(
        local node = PoolRoot.Get("bullets")
        assert(rawequal(PoolRoot.Get("bullets"), node), "one node per name")
        eq(node.parent.name, "_PoolRootObj")
        eq(node.activeInHierarchy, false, "parked under the inactive root")
        PoolRoot.Destroy("bullets")
        eq(IsNull(node), true)
        assert(not rawequal(PoolRoot.Get("bullets"), node), "a destroyed name gets a new node")
    )LUA"),
              "");
}

}  // namespace
}  // namespace kelvo::test
