#pragma once
// A small skeleton for the runtime's tests, written in the readable source form: four bones
// (root > body > arm > hand), four parts (a body quad, a cape mesh weighted between body and arm,
// an arm quad, a weapon quad with two images), an alternative image set, an event, and three
// animations ("idle" loops the body's rotation, "attack" swings the arm on a bezier curve, swaps
// the weapon and fires "hit", "fade" keys a colour and the draw order). Its atlas is two pages
// made here: the axe is on the second page, so a weapon swap splits the mesh into two runs.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/skeleton/SkeletonData.h"
#include "engine/skeleton/SkeletonJson.h"

namespace skeltest {

inline const char* kSource = R"({
  "name": "tester",
  "bones": [
    { "name": "hand", "parent": "arm", "x": 10 },
    { "name": "root" },
    { "name": "body", "parent": "root", "y": 10 },
    { "name": "arm", "parent": "body", "x": 5, "y": 20 }
  ],
  "parts": [
    { "name": "body", "bone": "body", "image": "torso" },
    { "name": "cape", "bone": "body", "image": "cape" },
    { "name": "arm", "bone": "arm", "image": "arm", "color": [1, 0.5, 0.5, 1] },
    { "name": "weapon", "bone": "hand", "image": "sword" }
  ],
  "imageSets": {
    "heavy": { "weapon": { "sword": { "region": "axe", "width": 6, "height": 6 } } },
    "default": {
      "body": { "torso": { "width": 10, "height": 20 } },
      "cape": { "cape": { "type": "mesh", "uvs": [0, 0, 1, 0, 1, 1], "triangles": [0, 1, 2],
                          "weights": [ [["body", 0, 0, 1]], [["body", 10, 0, 0.5], ["arm", 0, 0, 0.5]], [["arm", 0, 10, 1]] ] } },
      "arm": { "arm": { "x": 5, "width": 10, "height": 4 } },
      "weapon": { "sword": { "x": 4, "width": 8, "height": 2 }, "axe": { "width": 6, "height": 6 } }
    }
  },
  "events": { "hit": { "int": 1, "string": "thud" } },
  "mix": { "default": 0.1, "pairs": [ { "from": "idle", "to": "attack", "duration": 0.5 } ] },
  "animations": {
    "idle": { "bones": { "body": { "rotate": [ { "time": 0, "value": 0 }, { "time": 1, "value": 10 }, { "time": 2, "value": 0 } ] } } },
    "attack": {
      "bones": { "arm": { "rotate": [ { "time": 0, "value": 0, "curve": [0.42, 0, 0.58, 1] }, { "time": 0.5, "value": 90 } ] } },
      "parts": { "weapon": { "image": [ { "time": 0.25, "name": "axe" } ] } },
      "events": [ { "time": 0.25, "name": "hit" } ]
    },
    "fade": {
      "duration": 1,
      "parts": { "arm": { "color": [ { "time": 0, "color": [1, 1, 1, 1], "curve": "stepped" }, { "time": 0.5, "color": [0, 0, 0, 0] } ] } },
      "drawOrder": [ { "time": 0.5, "order": ["weapon", "arm", "cape", "body"] } ]
    }
  }
})";

inline std::vector<engine::AtlasPageDesc> Pages() {
    return {{"Assets/Test/page1.png", 64, 64, "Sprites/Default"}, {"Assets/Test/page2.png", 32, 32, "Sprites/Default"}};
}

inline std::vector<engine::RegionDesc> Regions() {
    return {{"torso", 0, 0, 0, 10, 20}, {"cape", 0, 10, 0, 16, 16}, {"arm", 0, 0, 32, 16, 8},
            {"sword", 0, 32, 32, 32, 8}, {"axe", 1, 0, 0, 16, 16}};
}

inline std::shared_ptr<engine::Texture2D> Picture(const std::string& name, int w, int h, uint8_t r, uint8_t g, uint8_t b) {
    auto px = std::make_shared<std::vector<uint8_t>>(size_t(w) * size_t(h) * 4);
    for (size_t i = 0; i < px->size(); i += 4) {
        (*px)[i] = r;
        (*px)[i + 1] = g;
        (*px)[i + 2] = b;
        (*px)[i + 3] = 255;
    }
    return std::make_shared<engine::Texture2D>(name, w, h, px);
}

inline engine::SkeletonDesc Desc(const std::string& source = kSource) {
    engine::SkeletonDesc desc;
    std::string error;
    EXPECT_TRUE(engine::ReadSkeletonSource(source, "tester", Pages(), Regions(), &desc, &error)) << error;
    return desc;
}

inline std::shared_ptr<engine::SkeletonData> Data(const std::string& source = kSource) {
    std::string error;
    auto data = engine::SkeletonData::Create(Desc(source), {Picture("page1", 64, 64, 200, 40, 40), Picture("page2", 32, 32, 40, 40, 200)},
                                             &error);
    EXPECT_TRUE(data) << error;
    return data;
}

}  // namespace skeltest
