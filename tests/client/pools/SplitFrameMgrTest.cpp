/*
 * Exercises a manager that spreads queued jobs over frames. OnUpdate goes through the queues in
 * index order, runs jobs from a queue while its own budget lasts, and starts no further queue once
 * the overall budget is spent; what is left waits for the next call. Records of finished jobs
 * become spares that Add and AddLua hand out again. The fixtures note native jobs in ran, which
 * Step clears before each update, while Lua jobs write to a table inside the Lua environment.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "client/pools/SplitFrameMgr.h"
#include "engine/core/SceneObject.h"
#include "engine/lua/LuaEnv.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestPlayer.h"

using namespace kelvo;

namespace {

// Jobs pretend to work by moving the manual clock, which is where the manager reads real time.
class SplitFrames : public ::testing::Test {
protected:
    kelvo::test::TestPlayer player;
    kelvo::test::LogCapture log;
    SplitFrameMgr mgr;
    std::vector<std::string> ran;

    SplitFrame* AddJob(int queue, const std::string& name, double cost = 0.0) {
        // The job captures the fixture, and its cost is added after its name is noted, so a job
        // that overruns the budget still shows up in ran.
        return mgr.Add(queue, [this, name, cost](SplitFrame&) {
            ran.push_back(name);
            player.clock().Advance(cost);
        });
    }
    std::vector<std::string> Step() {
        ran.clear();
        mgr.OnUpdate();
        return ran;
    }
};

using Names = std::vector<std::string>;
using Budgets = std::unordered_map<int, float>;

TEST_F(SplitFrames, AQueueRunsWhileItsBudgetLastsAndAtLeastOneJob) {
    mgr.Init(2, Budgets{{0, 0.0f}, {1, 0.05f}}, 10.0f);
    for (const char* n : {"a1", "a2", "a3"}) AddJob(0, n, 0.0);
    for (const char* n : {"b1", "b2", "b3", "b4", "b5"}) AddJob(1, n, 0.02);
    // Queue 0 has no budget: one job, even when it takes no time at all. Queue 1: 0.02, 0.04 are inside 0.05, 0.06 is not.
    EXPECT_EQ(Step(), (Names{"a1", "b1", "b2", "b3"}));
    // Budgets start afresh with each update: b4 and b5 use 0.04 of 0.05 and the queue runs dry.
    EXPECT_EQ(Step(), (Names{"a2", "b4", "b5"}));
    EXPECT_EQ(Step(), (Names{"a3"}));
    EXPECT_EQ(Step(), Names{});
    EXPECT_EQ(mgr.spareCount(), 8);
}

TEST_F(SplitFrames, TheOverallBudgetStarvesLaterQueues) {
    mgr.Init(2, Budgets{{0, 1.0f}, {1, 1.0f}}, 0.1f);
    for (const char* n : {"a1", "a2"}) AddJob(0, n, 0.06);
    AddJob(1, "b1");
    // Together a1 and a2 take 0.12, past the overall 0.1, so b1 waits although its own queue has
    // spent nothing.
    EXPECT_EQ(Step(), (Names{"a1", "a2"}));
    EXPECT_EQ(Step(), (Names{"b1"}));
}

TEST_F(SplitFrames, AnEmptyQueueIsSkippedWithoutCheckingTheOverallBudget) {
    // With no overall budget the step ends after the first queue that ran anything.
    mgr.Init(3, Budgets{{0, 1.0f}, {1, 1.0f}, {2, 1.0f}}, 0.0f);
    AddJob(1, "b1");
    AddJob(1, "b2");
    AddJob(2, "c1");
    // Queue 0 is empty, so it does not end the step. Both b jobs run even with an overall budget
    // of 0, because that budget is checked between queues and not between jobs.
    EXPECT_EQ(Step(), (Names{"b1", "b2"}));
    EXPECT_EQ(Step(), (Names{"c1"}));
}

TEST_F(SplitFrames, AFailingJobIsLoggedWithItsQueueAndTheStepGoesOn) {
    log.Expect("SplitFrameMgr error splitFrameIndex");
    mgr.Init(2, Budgets{{0, 1.0f}, {1, 1.0f}}, 1.0f);
    AddJob(0, "a1");
    mgr.Add(1, [](SplitFrame&) { throw std::runtime_error("boom"); });
    // An empty function is accepted here and fails only when its turn comes.
    mgr.Add(1, nullptr);
    AddJob(1, "b3");
    EXPECT_EQ(Step(), (Names{"a1", "b3"}));
    EXPECT_EQ(log.Count("SplitFrameMgr error splitFrameIndex : 1 , boom"), 1);
    // Two lines share this prefix: the one for boom and the one for the empty function, whose
    // wording is left open.
    EXPECT_EQ(log.Count("SplitFrameMgr error splitFrameIndex : 1 , "), 2);
    EXPECT_EQ(log.Count("splitFrameIndex : 0"), 0);
    // Records of failed jobs are recycled like the others.
    EXPECT_EQ(mgr.spareCount(), 4);
}

TEST_F(SplitFrames, ARecycledJobKeepsItsNumbersButDropsItsObjects) {
    mgr.Init(1, Budgets{{0, 1.0f}}, 1.0f);
    std::vector<int> seen;
    SplitFrame* job = mgr.Add(0, [&seen](SplitFrame& self) { seen.push_back(self.intParam1); });
    ASSERT_NE(job, nullptr);
    // Filled after adding, as callers do: the job has not run yet.
    job->intParam1 = 7;
    job->floatParam1 = 1.5f;
    job->doubleParam1 = 2.25;
    job->strParam1 = "text";
    job->objParam1 = std::string("payload");
    job->goParam1 = engine::SceneObject::Create("target");
    job->callParam1 = [](float, const std::any&) {};
    EXPECT_TRUE(seen.empty());
    mgr.OnUpdate();
    EXPECT_EQ(seen, (std::vector<int>{7}));

    SplitFrame* again = AddJob(0, "next");
    // The only spare is the record that just ran. Its numbers carry over, so a caller relying on
    // them must set them anew; the string, object and callback fields are emptied, so a spare does
    // not keep their contents alive.
    ASSERT_EQ(again, job);
    EXPECT_EQ(again->intParam1, 7);
    EXPECT_EQ(again->floatParam1, 1.5f);
    EXPECT_EQ(again->doubleParam1, 2.25);
    EXPECT_TRUE(again->strParam1.empty());
    EXPECT_FALSE(again->objParam1.has_value());
    EXPECT_FALSE(again->goParam1);
    EXPECT_FALSE(again->callParam1);
}

TEST_F(SplitFrames, InitDropsQueuedJobsAndIndicesOutsideTheQueuesAreRefused) {
    log.Expect("SplitFrameMgr: queue index");
    // Before any Init the manager has one queue and an overall budget of 1.
    EXPECT_EQ(mgr.queueCount(), 1);
    EXPECT_EQ(mgr.sumMaxTime(), 1.0f);
    mgr.Init(2, Budgets{}, 1.0f);
    AddJob(0, "a1");
    AddJob(1, "b1");
    mgr.Init(3, Budgets{{2, 0.5f}}, 0.25f);
    EXPECT_EQ(mgr.queuedCount(0) + mgr.queuedCount(1), 0);
    // The records of dropped jobs are kept as spares.
    EXPECT_EQ(mgr.spareCount(), 2);
    EXPECT_EQ(Step(), Names{});

    // With three queues the valid indices are 0 to 2.
    EXPECT_EQ(AddJob(3, "x"), nullptr);
    EXPECT_EQ(AddJob(-1, "x"), nullptr);
    EXPECT_EQ(log.Count("SplitFrameMgr: queue index", engine::LogType::Error), 2);
    mgr.Init(0, Budgets{}, 1.0f);
    // With no queues even index 0 is refused, and the update below must cope with having nothing
    // to visit.
    EXPECT_EQ(AddJob(0, "x"), nullptr);
    mgr.OnUpdate();
}

TEST_F(SplitFrames, AJobMayReinitialiseTheManager) {
    mgr.Init(2, Budgets{{0, 1.0f}, {1, 1.0f}}, 1.0f);
    mgr.Add(0, [this](SplitFrame&) {
        ran.push_back("init");
        // This replaces the queues while OnUpdate is still working through them, so the step must
        // not go on with the old ones.
        mgr.Init(1, Budgets{{0, 1.0f}}, 1.0f);
    });
    AddJob(0, "dropped");
    AddJob(1, "dropped too");
    EXPECT_EQ(Step(), (Names{"init"}));
    EXPECT_EQ(mgr.queueCount(), 1);
    // Two dropped jobs and the running one: its record comes back exactly once.
    EXPECT_EQ(mgr.spareCount(), 3);
}

// Lua jobs get the job record itself; the class is bound here with just what the scripts read.
class LuaSplitFrames : public SplitFrames {
protected:
    engine::LuaEnv env;
    LuaSplitFrames() {
        env.Class<SplitFrame>("SplitFrame").Property("intParam1", &SplitFrame::intParam1);
        EXPECT_TRUE(env.DoString(R"LUA(
            ran = {}
            function record(job) ran[#ran + 1] = job.intParam1 end
            function explode(job) error("lua boom " .. job.intParam1) end
            define = { [0] = 0, [1] = 0.5 }
        )LUA"));
    }
    engine::LuaFunction Fn(const char* name) { return *env.Get<engine::LuaFunction>(name); }
    // Reads the whole Lua table, from index 1 as Lua counts. Step does not clear it, so results
    // add up over updates.
    std::vector<int64_t> LuaRan() {
        std::vector<int64_t> out;
        auto t = *env.Get<engine::LuaTable>("ran");
        for (int64_t k = 1; k <= t.Length(); ++k) out.push_back(*t.Get<int64_t>(k));
        return out;
    }
};

TEST_F(LuaSplitFrames, LuaJobsRunWithTheirRecordUnderBudgetsFromALuaTable) {
    mgr.Init(2, *env.Get<engine::LuaTable>("define"), 1.0f);
    // The number is set after AddLua returns, which works because the script reads it only when
    // the job runs.
    for (int k = 1; k <= 3; ++k) mgr.AddLua(0, Fn("record"))->intParam1 = k;
    for (int k = 11; k <= 12; ++k) mgr.AddLua(1, Fn("record"))->intParam1 = k;
    mgr.OnUpdate();
    // The Lua table gives queue 0 no time, so it runs one job per update, while queue 1 has 0.5
    // and finishes both of its jobs.
    EXPECT_EQ(LuaRan(), (std::vector<int64_t>{1, 11, 12}));
    mgr.OnUpdate();
    mgr.OnUpdate();
    EXPECT_EQ(LuaRan(), (std::vector<int64_t>{1, 11, 12, 2, 3}));

    SplitFrame* recycled = AddJob(0, "native");
    // A reused record must let go of its Lua function, or the native job would carry the old one
    // along.
    EXPECT_FALSE(recycled->splitFrameLuaCall);
}

TEST_F(LuaSplitFrames, AnErroringLuaJobIsLoggedWithItsQueueAndTheQueueGoesOn) {
    log.Expect("SplitFrameMgr error splitFrameIndex");
    mgr.Init(2, *env.Get<engine::LuaTable>("define"), 1.0f);
    mgr.AddLua(1, Fn("explode"))->intParam1 = 5;
    AddJob(1, "after");
    mgr.AddLua(1, Fn("record"))->intParam1 = 6;
    EXPECT_EQ(Step(), (Names{"after"}));
    EXPECT_EQ(LuaRan(), (std::vector<int64_t>{6}));
    auto lines = log.Lines();
    int errors = 0;
    for (auto& line : lines) {
        if (line.type != engine::LogType::Error) continue;
        ++errors;
        // A result of 0 from rfind starting at 0 means that the line begins with this text. The
        // message itself is searched for, since Lua's error puts the script position in front of
        // it.
        EXPECT_EQ(line.text.rfind("SplitFrameMgr error splitFrameIndex : 1 , ", 0), 0u) << line.text;
        EXPECT_NE(line.text.find("lua boom 5"), std::string::npos) << line.text;
        EXPECT_NE(line.text.find("stack traceback"), std::string::npos) << line.text;
    }
    EXPECT_EQ(errors, 1);
}

}  // namespace
