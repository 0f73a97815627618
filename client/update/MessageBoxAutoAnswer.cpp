/*
 * Answers open message boxes from an end-of-frame system. Each Step drops the records of boxes
 * that are gone, logs and records newly visible ones, then lets Advance move each record it
 * answers through its stages: touch down, touch up, and a direct press if the box is still open.
 * The record list is the state shared by Step and AnswersEveryOpenBoxAtOnce. Records are matched
 * by box pointer and serial together, so a box object shown again under a new serial is handled as
 * a new box.
 */
#include "client/update/MessageBoxAutoAnswer.h"

#include <algorithm>

#include "client/update/MessageBox.h"
#include "engine/core/Input.h"
#include "engine/core/Log.h"
#include "engine/core/Player.h"
#include "engine/core/SceneObject.h"
#include "engine/core/Time.h"
#include "engine/ui/Button.h"
#include "engine/ui/UiRect.h"

namespace {
constexpr int kFinger = 7;  // a finger nobody else uses, so a person's touches are not disturbed
}

MessageBoxAutoAnswer::MessageBoxAutoAnswer(engine::Player& player, Mode mode) : m_player(player), m_mode(mode) {
    m_system = m_player.AddSystem(engine::Phase::EndOfFrame, [this] { Step(); });
}

MessageBoxAutoAnswer::~MessageBoxAutoAnswer() {
    // The system's lambda holds a bare pointer to this object, so it has to be removed before the
    // object goes; 0 means none was registered.
    if (m_system) m_player.RemoveSystem(m_system);
}

// Matching is exact and case-sensitive; on unknown text *mode keeps its old value.
bool MessageBoxAutoAnswer::ParseMode(const std::string& text, Mode* mode) {
    if (text == "ok") *mode = Mode::Ok;
    else if (text == "no") *mode = Mode::No;
    else if (text == "ask") *mode = Mode::Ask;
    else return false;
    return true;
}

void MessageBoxAutoAnswer::Step() {
    const int64_t now = engine::Time::frameCount();
    std::erase_if(m_seen, [](const Seen& s) {
        auto box = s.box.lock();
        // A hidden box at stage 1 keeps its record, because the finger is still down and Advance
        // must first send the Ended touch.
        const bool gone = !box || box->serial() != s.serial || (!box->visible() && s.stage != 1);
        // Only a box the touch closed was pressed by it: with boxes stacked, the touch meant for a
        // lower one lands on the top one.
        if (gone && s.stage == 2) engine::Log::Info(s.pressed);
        return gone;
    });
    for (const auto& box : MessageBox::_showed) {
        if (!box->visible()) continue;
        auto known = std::find_if(m_seen.begin(), m_seen.end(),
                                  [&](const Seen& s) { return s.box.lock() == box && s.serial == box->serial(); });
        if (known != m_seen.end()) continue;
        // With a count of 2 the first two boxes are taken and the third is recorded as waiting.
        // The choice is made once per record, so a waiting box is not taken later.
        const bool answering = m_mode != Mode::Ask && (m_count < 0 || m_answering < m_count);
        if (answering) ++m_answering;
        engine::Log::Warning("message box: " + box->title() + " | " + box->content() + " | " + box->okText() + " | " +
                             box->noText() + (answering ? "" : " (waiting for an answer)"));
        m_seen.push_back({box, box->serial(), now, engine::Time::realtimeSinceStartup(), answering, 0, {}});
    }
    for (Seen& seen : m_seen)
        if (auto box = seen.box.lock(); box && seen.answering) Advance(seen, *box, now);
}

bool MessageBoxAutoAnswer::AnswersEveryOpenBoxAtOnce() const {
    if (m_mode == Mode::Ask || m_delay > 0) return false;
    bool open = false;
    for (const auto& box : MessageBox::_showed) {
        if (!box->visible()) continue;
        open = true;
        auto seen = std::find_if(m_seen.begin(), m_seen.end(),
                                 [&](const Seen& s) { return s.box.lock() == box && s.serial == box->serial(); });
        if (seen == m_seen.end() || !seen->answering || seen->stage >= 3) return false;
    }
    return open;
}

void MessageBoxAutoAnswer::Advance(Seen& seen, MessageBox& box, int64_t now) {
    const bool ok = m_mode == Mode::Ok;
    engine::Button* button = ok ? box.okButton() : box.cancelButton();
    const std::string which = ok ? "OK" : "No";
    if (!button) {
        if (seen.stage == 0) engine::Log::Error("message box: cannot press " + which + " on \"" + box.title() + "\": the box has no button");
        // Stage 3 ends the work on this record, and since only stage 0 logs, the error appears
        // once.
        seen.stage = 3;
        return;
    }
    engine::UiRect* rect = button->sceneObject() ? button->sceneObject()->GetComponent<engine::UiRect>() : nullptr;
    // Without a rect the touch goes to (0, 0) and the direct press below is left to answer the
    // box. Otherwise corners 0 and 2 are averaged: (100, 40) and (300, 120) give (200, 80).
    engine::Vector2 at{};
    if (rect) {
        auto c = rect->GetWorldCorners();
        at = {(c[0].x + c[2].x) * 0.5f, (c[0].y + c[2].y) * 0.5f};
    }
    engine::Touch touch;
    touch.fingerId = kFinger;
    touch.position = at;
    // Injected touches apply at the next frame's platform events: one injected now is down in the
    // frame after the box appeared, never in the frame that first drew it.
    if (seen.stage == 0 && engine::Time::realtimeSinceStartup() >= seen.time + m_delay) {
        touch.phase = engine::TouchPhase::Began;
        engine::Input::InjectTouch(touch);
        seen.stage = 1;
    } else if (seen.stage == 1) {
        touch.phase = engine::TouchPhase::Ended;
        engine::Input::InjectTouch(touch);
        seen.stage = 2;
        // The wait for the fallback counts from the release: released in frame 11, the direct
        // press comes in frame 13 at the earliest.
        seen.frame = now;
        seen.pressed = "message box: pressed " + which + " (\"" + (ok ? box.okText() : box.noText()) + "\") on \"" +
                       box.title() + "\"";
    } else if (seen.stage == 2 && now >= seen.frame + 2) {
        seen.stage = 3;
        if (box.visible()) {
            engine::Log::Warning("message box: the touch did not reach the " + which + " button of \"" + box.title() +
                                 "\"; pressing it directly");
            button->Press();
        }
    }
}
