/*
 * Runs small scene scripts and compares the exact order of component callbacks with an expected
 * list. Recorder components append entries such as "A.Update" to the global g_events while
 * TestPlayer frames drive them, and the kCases table feeds the parameterised test. Separate tests
 * cover fixed steps and objects built from a template. The event list is shared, so each test
 * clears it before creating anything.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/core/ComponentRegistry.h"
#include "engine/core/SceneObject.h"
#include "engine/core/Template.h"
#include "engine/core/Time.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestPlayer.h"

using engine::Component;
using engine::SceneObject;

namespace {

std::vector<std::string> g_events;

// Logs each callback under its tag. The onUpdate hook runs inside Update, after the event is
// logged, which lets a script change the scene in the middle of a frame.
class Recorder : public Component {
    KELVO_COMPONENT(Recorder)
public:
    std::string tag = "R";
    std::function<void(Recorder&)> onUpdate;
    void Awake() override { g_events.push_back(tag + ".Awake"); }
    void OnEnable() override { g_events.push_back(tag + ".OnEnable"); }
    void Start() override { g_events.push_back(tag + ".Start"); }
    void FixedUpdate() override { g_events.push_back(tag + ".FixedUpdate"); }
    void Update() override {
        g_events.push_back(tag + ".Update");
        if (onUpdate) onUpdate(*this);
    }
    void LateUpdate() override { g_events.push_back(tag + ".LateUpdate"); }
    void OnDisable() override { g_events.push_back(tag + ".OnDisable"); }
    void OnDestroy() override { g_events.push_back(tag + ".OnDestroy"); }
    // The template test expects "Root.Awake", so fields have to be applied before Awake runs.
    // Without a tag field the current tag stays.
    void ApplyFields(const engine::FieldMap& fields) override { tag = fields.GetString("tag", tag); }
};

// Adds a recorder and corrects entries already logged under the default tag: "R.Awake" becomes
// "A.Awake" for the tag "A". It rewrites every entry starting with "R.", so a recorder added
// without this helper must not have logged anything before the call.
Recorder* AddRecorder(SceneObject* o, const std::string& tag) {
    auto* r = o->AddComponent<Recorder>();
    // Awake/OnEnable already ran under the default tag; rename them for the table.
    for (auto& e : g_events)
        if (e.rfind("R.", 0) == 0) e = tag + e.substr(1);
    r->tag = tag;
    return r;
}

// One row of the table: a script to run against a fresh player and the complete list of events it
// must leave, so an extra event fails the case just as a missing one does.
struct LifecycleCase {
    const char* name;
    std::function<void(kelvo::test::TestPlayer&)> script;
    std::vector<std::string> expected;
};

class Lifecycle : public ::testing::TestWithParam<LifecycleCase> {};

TEST_P(Lifecycle, EventsComeInOrder) {
    g_events.clear();
    // Fixed steps are turned off by a step longer than any frame so the table stays readable.
    kelvo::test::TestPlayer player;
    engine::Time::SetFixedDeltaTime(1000.0f);
    kelvo::test::LogCapture log;
    GetParam().script(player);
    // Compared while the player still exists, so nothing logged during its teardown can enter the
    // list.
    EXPECT_EQ(g_events, GetParam().expected);
}

const LifecycleCase kCases[] = {
    {"FirstFrame",
     [](auto& p) {
         AddRecorder(SceneObject::Create("a"), "A");
         p.Frames(2);
     },
     {"A.Awake", "A.OnEnable", "A.Start", "A.Update", "A.LateUpdate", "A.Update", "A.LateUpdate"}},
    {"AddedDuringUpdateStartsNextFrame",
     [](auto& p) {
         auto* a = AddRecorder(SceneObject::Create("a"), "A");
         a->onUpdate = [](Recorder& self) {
             // Clears the hook so that the second frame does not add another recorder.
             self.onUpdate = nullptr;
             // Awake and OnEnable run inside AddComponent, before the tag is set, and so appear
             // under "R". Start, Update and LateUpdate wait for the next frame.
             auto* b = self.sceneObject()->AddComponent<Recorder>();
             b->tag = "B";
             g_events.push_back("B.added");
         };
         p.Frames(2);
     },
     {"A.Awake", "A.OnEnable", "A.Start", "A.Update", "R.Awake", "R.OnEnable", "B.added", "A.LateUpdate", "B.Start",
      "A.Update", "B.Update", "A.LateUpdate", "B.LateUpdate"}},
    {"DeactivateAndReactivate",
     [](auto& p) {
         auto* o = SceneObject::Create("a");
         AddRecorder(o, "A");
         p.Frame();
         // OnDisable and OnEnable run inside SetActive. The frame in between logs nothing, and
         // reactivating repeats neither Awake nor Start.
         o->SetActive(false);
         p.Frame();
         o->SetActive(true);
         p.Frame();
     },
     {"A.Awake", "A.OnEnable", "A.Start", "A.Update", "A.LateUpdate", "A.OnDisable", "A.OnEnable", "A.Update",
      "A.LateUpdate"}},
    {"InactiveObjectWakesWhenActivated",
     [](auto& p) {
         auto* o = SceneObject::Create("a");
         o->SetActive(false);
         // Nothing is logged on an inactive object, so the tag is already in place when Awake
         // finally runs.
         AddRecorder(o, "A");
         p.Frame();
         g_events.push_back("activate");
         o->SetActive(true);
         p.Frame();
     },
     {"activate", "A.Awake", "A.OnEnable", "A.Start", "A.Update", "A.LateUpdate"}},
    {"DestroyDuringUpdateIsDeferredToFrameEnd",
     [](auto& p) {
         auto* a = AddRecorder(SceneObject::Create("a"), "A");
         // The object lives on until the frame ends, so A still gets its LateUpdate. The second
         // frame logs nothing.
         a->onUpdate = [](Recorder& self) { Component::Destroy(self.sceneObject()); };
         p.Frames(2);
     },
     {"A.Awake", "A.OnEnable", "A.Start", "A.Update", "A.LateUpdate", "A.OnDisable", "A.OnDestroy"}},
    {"DestroyImmediateDuringUpdateStopsAtOnce",
     [](auto& p) {
         auto* o = SceneObject::Create("a");
         auto* a = AddRecorder(o, "A");
         AddRecorder(SceneObject::Create("b"), "B");
         // OnDisable and OnDestroy run inside this call and A gets no LateUpdate. B comes later in
         // the same pass and must not be skipped because A has gone.
         a->onUpdate = [](Recorder& self) { Component::DestroyImmediate(self.sceneObject()); };
         p.Frames(2);
     },
     {"A.Awake", "A.OnEnable", "B.Awake", "B.OnEnable", "A.Start", "B.Start", "A.Update", "A.OnDisable",
      "A.OnDestroy", "B.Update", "B.LateUpdate", "B.Update", "B.LateUpdate"}},
    {"DisabledComponentAwakesButDoesNotEnable",
     [](auto& p) {
         auto* o = SceneObject::Create("a");
         o->SetActive(false);
         auto* a = AddRecorder(o, "A");
         // Activating the object now logs only Awake. OnEnable comes from SetEnabled(true) further
         // down, and Start follows in the frame after that.
         a->SetEnabled(false);
         o->SetActive(true);
         p.Frame();
         a->SetEnabled(true);
         p.Frame();
     },
     {"A.Awake", "A.OnEnable", "A.Start", "A.Update", "A.LateUpdate"}},
    {"ChildDeactivatedWithParent",
     [](auto& p) {
         auto* parent = SceneObject::Create("p");
         auto* child = SceneObject::Create("c", parent);
         AddRecorder(parent, "P");
         AddRecorder(child, "C");
         // Disabling goes from child to parent, enabling from parent to child. No frame runs in
         // this case, so there is no Start.
         parent->SetActive(false);
         parent->SetActive(true);
     },
     {"P.Awake", "P.OnEnable", "C.Awake", "C.OnEnable", "C.OnDisable", "P.OnDisable", "P.OnEnable", "C.OnEnable"}},
};

// The case names become part of the test names, so they must be unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Table, Lifecycle, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Lifecycle, FixedUpdateRunsOncePerFixedStepBeforeUpdate) {
    g_events.clear();
    kelvo::test::TestPlayer player(engine::AsyncMode::Threaded, 0.05);
    engine::Time::SetFixedDeltaTime(0.02f);
    AddRecorder(SceneObject::Create("a"), "A");
    player.Frame();  // Start happens after the fixed steps of the first frame
    g_events.clear();
    player.Frame();  // t 0.05 -> 0.10: the fixed steps at 0.06, 0.08 and 0.10
    // The first frame ended at 0.05 with fixed steps at 0.02 and 0.04. The remaining 0.01 s
    // carries over, which gives three steps here instead of two.
    std::vector<std::string> expected{"A.FixedUpdate", "A.FixedUpdate", "A.FixedUpdate", "A.Update", "A.LateUpdate"};
    EXPECT_EQ(g_events, expected);
}

TEST(Templates, InstantiateBuildsTreeThroughFactoriesThenWakesIt) {
    g_events.clear();
    kelvo::test::TestPlayer player;
    // Templates refer to components by type name, so the type must be registered before
    // Instantiate can create it.
    engine::ComponentRegistry::Register<Recorder>();
    engine::TemplateNode node;
    node.name = "root";
    node.components.push_back({"Recorder", true, {}});
    node.components.back().fields.values["tag"] = std::string("Root");
    engine::TemplateNode child;
    child.name = "child";
    child.localPosition = {1, 2, 3};
    child.components.push_back({"Recorder", true, {}});
    child.components.back().fields.values["tag"] = std::string("Child");
    // The node is copied into the tree, so it has to be filled in before this point.
    node.children.push_back(child);
    engine::TemplateNode unknown;
    unknown.name = "odd";
    // A type that is not registered is logged, and the rest of the tree is still built.
    unknown.components.push_back({"NoSuchComponent", true, {}});
    node.children.push_back(unknown);

    kelvo::test::LogCapture log;
    log.Expect("unknown component type 'NoSuchComponent'");
    SceneObject* parent = SceneObject::Create("parent");
    SceneObject* root = engine::Instantiate(node, parent);
    ASSERT_EQ(root->parent(), parent);
    ASSERT_NE(root->FindChild("child"), nullptr);
    // Neither ancestor has been moved, so the child's position equals its localPosition.
    EXPECT_EQ(root->FindChild("child")->position(), (engine::Vector3{1, 2, 3}));
    EXPECT_EQ(root->FindChild("child")->GetComponent<Recorder>()->tag, "Child");
    // The parent wakes before its child, and no Start appears because no frame has run.
    std::vector<std::string> expected{"Root.Awake", "Root.OnEnable", "Child.Awake", "Child.OnEnable"};
    EXPECT_EQ(g_events, expected);
    EXPECT_EQ(log.Count("unknown component type"), 1);
}

}  // namespace
