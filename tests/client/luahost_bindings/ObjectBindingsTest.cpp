// Templates and components from Lua: instantiating templates and copies of live objects where
// they belong, finding components by class table or name on, below and above an object, adding
// them by class, and turning objects.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/core/ComponentRegistry.h"
#include "engine/core/SceneObject.h"
#include "engine/packs/Template.h"
#include "tests/client/luahost_bindings/BindingsFixture.h"

namespace kelvo::test {
namespace {

using engine::ComponentData;
using engine::TemplateNode;

// A panel at (1, 2, 3) with an image and a button, holding a label.
std::shared_ptr<engine::Template> PanelTemplate() {
    // The label is completed first because push_back copies it into the root at the end, so later
    // changes to this variable would not reach the template.
    TemplateNode label;
    label.name = "Label";
    label.components.push_back({"UiRect", true, {}});
    // Built as a variable of its own because, unlike the components listed inline with empty
    // fields, it needs a value filled in. Lua reads this "hi" back from built panels and from
    // copies of them.
    ComponentData text{"Text", true, {}};
    text.fields.values["text"] = std::string("hi");
    label.components.push_back(text);
    TemplateNode root;
    root.name = "Panel";
    // Three different coordinates, so swapped axes show up. Under a parent at (10, 0, 0) with
    // scale 2 they become (12, 4, 6).
    root.localPosition = {1, 2, 3};
    root.components = {{"UiRect", true, {}}, {"Image", true, {}}, {"Button", true, {}}};
    root.children.push_back(label);
    return std::make_shared<engine::Template>("Panel.kasto", root);
}

// Fixture that leaves three globals in the Lua environment for the tests: prefab, the panel
// template, and the comparisons near and nearV.
class ObjectBindingsTest : public BindingsTest {
protected:
    ObjectBindingsTest() {
        EXPECT_TRUE(env->Set("prefab", PanelTemplate()));
        // Rotations and scaling leave rounding errors, so transforms are compared within 1e-4 and
        // not with eq. Level 2 in error makes the message point at near's caller. For nearV that
        // is nearV's own line, so the label with its .x, .y or .z suffix is what identifies the
        // check.
        EXPECT_EQ(Run(R"LUA(
            function near(got, want, what)
                if math.abs(got - want) > 1e-4 then error(string.format("%s: got %.6f, want %.6f", what or "value", got, want), 2) end
            end
            function nearV(got, x, y, z, what) near(got.x, x, what .. ".x") near(got.y, y, what .. ".y") near(got.z, z, what .. ".z") end
        )LUA"),
                  "");
    }
};

TEST_F(ObjectBindingsTest, TemplatesAndCopiesLandWhereAsked) {
    // The parent doubles and shifts by 10, so b at local (1, 2, 3) is at world (10 + 2, 4, 6). For
    // c the world transform is kept instead, which needs a local x of (1 - 10) / 2 = -4.5 and a
    // local scale of 0.5. Turning b by 90 degrees does not move it, so d still lands on (12, 4,
    // 6). Under other, which is unscaled at (0, 100, 0), the same local position gives (1, 102,
    // 3).
    EXPECT_EQ(Run(R"LUA(
        local parent = SceneObject.Create("Parent")
        parent.position = Vector3(10, 0, 0)
        parent.localScale = Vector3(2, 2, 2)

        local a = Object.Instantiate(prefab)
        eq(a.parent, nil, "no parent: a root")
        eq(a.name, "Panel")
        nearV(a.position, 1, 2, 3, "a root keeps the template's transform")
        eq(a:Find("Label"):GetComponent(Text).text, "hi", "children and their fields are built")

        local b = Object.Instantiate(prefab, parent)
        assert(rawequal(b.parent, parent), "under the parent")
        nearV(b.localPosition, 1, 2, 3, "the template's transform as the local one")
        nearV(b.position, 12, 4, 6, "so the world one follows the parent")

        local c = prefab:Instantiate(parent, true)
        nearV(c.position, 1, 2, 3, "worldPositionStays: the template's transform as a world one")
        nearV(c.lossyScale, 1, 1, 1, "scale too")

        -- Copies of a live object.
        b.localRotation = Quaternion.Euler(0, 0, 90)
        local d = Object.Instantiate(b)
        eq(d.parent, nil)
        nearV(d.position, 12, 4, 6, "a root copy stays where the original is")
        nearV(d.lossyScale, 2, 2, 2, "with its world scale")
        nearV(d.eulerAngles, 0, 0, 90, "and rotation")
        eq(d:Find("Label"):GetComponent(Text).text, "hi", "the copy has the original's parts")

        local other = SceneObject.Create("Other")
        other.position = Vector3(0, 100, 0)
        local e = Object.Instantiate(b, other)
        nearV(e.localPosition, 1, 2, 3, "under a parent: the original's local transform")
        nearV(e.position, 1, 102, 3, "")
        local f = Object.Instantiate(b, other, true)
        nearV(f.position, 12, 4, 6, "worldPositionStays keeps it where the original is")

        -- A component copies its object and comes back as the copy's component.
        local image = b:GetComponent(Image)
        local copied = Object.Instantiate(image, other)
        assert(not rawequal(copied, image), "a new component")
        assert(rawequal(copied.sceneObject:GetComponent(Image), copied), "the copy's own image")
        assert(rawequal(copied.sceneObject.parent, other))

        -- Copying an object under one of its own children takes the original as it was.
        local inside = Object.Instantiate(b, b:Find("Label"))
        eq(inside:Find("Label").childCount, 0, "the copy holds no copy of itself")
    )LUA"),
              "");
    // One frame with all the copies still in the scene, so the player's per-frame work runs over
    // them as well.
    player.Frame();
}

TEST_F(ObjectBindingsTest, ComponentsByClassTableOrNameOnBelowAndAbove) {
    // The tree has four graphics: Root's image, Child's text, Hidden's image and Deep's text.
    // Switching Hidden off leaves two for a search below that skips inactive parts. The search
    // upward from Deep still counts the inactive ones, and Deep itself, giving three. Root has
    // exactly three components when they are counted, so CanvasGroup and GraphicRaycaster must be
    // added after that line. The rawequal checks ask for the very same Lua value, not just an
    // equal one.
    EXPECT_EQ(Run(R"LUA(
        local root = SceneObject.Create("Root")
        root:AddComponent(UiRect)
        local image = root:AddComponent(Image)
        local button = root:AddComponent("Button")
        local child = SceneObject.Create("Child", root)
        local text = child:AddComponent(Text)
        local hidden = SceneObject.Create("Hidden", root)
        local hiddenImage = hidden:AddComponent(Image)
        local deep = SceneObject.Create("Deep", hidden)
        local deepText = deep:AddComponent(Text)
        hidden:SetActive(false)

        assert(rawequal(root:GetComponent(Image), image), "by class table")
        assert(rawequal(root:GetComponent("Image"), image), "by name")
        assert(rawequal(root:GetComponent(Graphic), image), "a base class finds the derived component")
        assert(rawequal(root:GetComponent("Selectable"), button), "by a base class's name")
        eq(root:GetComponent(Text), nil, "none of that class on the object")
        eq(#root:GetComponents(Graphic), 1)
        eq(#root:GetComponents(Component), 3, "every component is a Component")

        assert(rawequal(root:GetComponentInChildren(Text), text), "below, depth first")
        assert(rawequal(root:GetComponentInChildren(Image), image), "the object itself first")
        eq(#root:GetComponentsInChildren(Graphic), 2, "inactive parts are skipped")
        eq(#root:GetComponentsInChildren(Graphic, true), 4, "unless asked for")
        eq(hidden:GetComponentInChildren(Text), nil, "an inactive object has nothing active below it")
        assert(rawequal(hidden:GetComponentInChildren(Text, true), deepText))

        assert(rawequal(deep:GetComponentInParent(Button), button), "above, nearest first")
        assert(rawequal(deepText:GetComponentInParent(Image), hiddenImage), "from a component too")
        eq(#deep:GetComponentsInParent(Graphic), 3, "the text, the hidden image, the root's image")
        assert(rawequal(text:GetComponent(Text), text))
        assert(rawequal(image:GetComponent(Button), button), "a component reaches its neighbours")

        local group = root:AddComponent(CanvasGroup)
        assert(rawequal(root:GetComponent("CanvasGroup"), group), "added by class, found by name")
        -- A component type templates know that has no class of its own is found by its name.
        local raycaster = root:AddComponent("GraphicRaycaster")
        assert(rawequal(root:GetComponent("GraphicRaycaster"), raycaster))
    )LUA"),
              "");
}

// Every component type the bindings let templates name can be added from Lua and found again by
// name, and when it has a class, by its class and the class's name; every bound component class
// that can be added is such a type.
TEST_F(ObjectBindingsTest, EveryComponentTypeIsReachableFromLua) {
    std::vector<std::string> types = engine::ComponentRegistry::Names();
    // With an empty list the Lua loop below would run zero times and pass without testing
    // anything.
    ASSERT_FALSE(types.empty());
    ASSERT_TRUE(env->Set("types", types));
    // Each type gets a fresh object, so a component left by an earlier type cannot be the one that
    // is found. The global of the same name is tried only when it is a table, because a type such
    // as GraphicRaycaster can be known to templates without having a class of its own.
    EXPECT_EQ(Run(R"LUA(
        for _, name in ipairs(types) do
            local o = SceneObject.Create("Holder of " .. name)
            local c = o:AddComponent(name)
            assert(c ~= nil, name .. ": added by name")
            assert(rawequal(o:GetComponent(name), c), name .. ": found by name")
            local class = _G[name]
            if type(class) == "table" then
                assert(rawequal(o:GetComponent(class), c), name .. ": found by its class")
            end
        end
    )LUA"),
              "");
    // Bound component classes Lua could add but templates could not name would be a gap.
    const std::vector<std::string> unnamed = [&] {
        std::vector<std::string> out;
        for (const auto& [name, cls] : env->classes())
            if (engine::detail::DerivesFrom(cls, &engine::detail::ClassOf<engine::Component>()) &&
                !engine::ComponentRegistry::Has(name))
                out.push_back(name);
        return out;
    }();
    ASSERT_TRUE(env->Set("unnamed", unnamed));
    // Each of these classes must be refused, and for this reason: the error text is checked, so a
    // failure of some other kind does not pass. The final true in find switches off Lua patterns
    // and makes it a plain text search. An addable class that was bound but never registered would
    // end up in this list and fail here.
    EXPECT_EQ(Run(R"LUA(
        local o = SceneObject.Create("Abstract")
        for _, name in ipairs(unnamed) do
            local ok, err = pcall(function() return o:AddComponent(_G[name] or name) end)
            assert(not ok and tostring(err):find("no object can be given", 1, true), name .. ": " .. tostring(err))
        end
    )LUA"),
              "");
}

// Most checks look at the direction vectors and not at angles, because different Euler triples can
// describe one rotation while forward and up are unambiguous.
TEST_F(ObjectBindingsTest, TurningByEulerAnglesLookingAndDirections) {
    // The order of turns matters: after the quarter turn about y, turning about the object's own x
    // takes forward from +x to -y, whereas a turn about the world's x would have left it at +x.
    // LookAt from (1, 1, 1) to (4, 1, 5) gives the offset (3, 0, 4) of length 5, hence (0.6, 0,
    // 0.8). Looking straight up makes forward parallel to the usual up vector, so only forward is
    // checked there. The target at z = -9 is 10 behind the eye, which gives -z.
    EXPECT_EQ(Run(R"LUA(
        local o = SceneObject.Create("Turning")
        o.eulerAngles = Vector3(30, 45, 60)
        nearV(o.eulerAngles, 30, 45, 60, "Euler angles read back")
        o.localEulerAngles = Vector3(0, 0, 0)
        o:Rotate(0, 90, 0)
        nearV(o.forward, 1, 0, 0, "a quarter turn about y sends +z to +x")
        o:Rotate(Vector3(90, 0, 0))
        nearV(o.forward, 0, -1, 0, "about its own x after that: +z now points down")

        local parent = SceneObject.Create("Tilted")
        parent.eulerAngles = Vector3(0, 0, 90)
        local child = SceneObject.Create("Child", parent)
        child:Rotate(0, 90, 0, Space.Self)
        nearV(child.forward, 0, 1, 0, "about its own y, which the parent turned onto -x")
        child.localEulerAngles = Vector3(0, 0, 0)
        child:Rotate(0, 90, 0, Space.World)
        nearV(child.forward, 1, 0, 0, "about the world's y")

        local eye = SceneObject.Create("Eye")
        eye.position = Vector3(1, 1, 1)
        eye:LookAt(Vector3(1, 1, 11))
        nearV(eye.forward, 0, 0, 1, "looking straight ahead")
        eye:LookAt(Vector3(4, 1, 5))
        nearV(eye.forward, 0.6, 0, 0.8, "turned toward the point")
        nearV(eye.up, 0, 1, 0, "keeping up")
        eye:LookAt(Vector3(1, 11, 1))
        nearV(eye.forward, 0, 1, 0, "straight up still works")
        local target = SceneObject.Create("Target")
        target.position = Vector3(1, 1, -9)
        eye:LookAt(target)
        nearV(eye.forward, 0, 0, -1, "at an object")

        nearV(child:TransformDirection(0, 0, 1), 1, 0, 0, "direction to world")
        nearV(child:InverseTransformDirection(Vector3(1, 0, 0)), 0, 0, 1, "and back")
        parent.localScale = Vector3(5, 5, 5)
        nearV(child:TransformDirection(0, 0, 1), 1, 0, 0, "directions ignore scale")
    )LUA"),
              "");
}

}  // namespace
}  // namespace kelvo::test
