#pragma once
// The hot update's modal dialog: a small pool of boxes made from the template
// "Assets/UI/Kasto/Update/MessageBox.kasto" under "UIRoot/RootCanvas/ShowArea". An answered or
// closed box is hidden and reused by the next Show; a box shown while another is open is a second
// dialog. A box is an awaitable: a routine awaiting it resumes once it is no longer visible.
//
// Threads: main thread only. Ownership: the static lists `_showed` and `_hidden` hold every box; the
// dialog objects belong to the scene (a box whose dialog was destroyed, with its scene or its
// parent, counts as closed and is never reused). Failure: a missing template is logged and leaves
// the box without a dialog; such a box stays open until CloseAll (nobody can answer it).
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client/download/IUpdateMessageBox.h"
#include "engine/core/Awaitable.h"
#include "engine/core/Object.h"
#include "engine/core/Routine.h"
#include "client/util/ScenePaths.h"

namespace engine {
class Button;
class SceneObject;
class Text;
}  // namespace engine

namespace kelvo {

class MessageBox : public engine::IAwaitable, public std::enable_shared_from_this<MessageBox> {
public:
    enum class EventId : int32_t { Ok = 0, No = 1 };

    static constexpr const char* TemplatePath = "Assets/UI/Kasto/Update/MessageBox.kasto";
    static constexpr const char* ParentPath = kelvo::ScenePaths::ShowArea;

    static inline std::vector<std::shared_ptr<MessageBox>> _showed;
    static inline std::vector<std::shared_ptr<MessageBox>> _hidden;

    // A visible box with the four texts: the first reusable hidden box, else a new one.
    static std::shared_ptr<MessageBox> Show(const std::string& title, const std::string& content, const std::string& ok,
                                            const std::string& no);
    // Hides every shown box without an answer: no callback runs and each box's `onComplete` is
    // dropped, so a reused box never calls an earlier caller back.
    static void CloseAll();
    // Destroys every dialog and empties both lists.
    static void Dispose();
    // A routine that shows a box with the four texts, waits while it is open, then calls
    // `okCallback` for an OK answer and `noCallback` otherwise: CloseAll, a destroyed dialog, or the
    // box reused for another question before the routine resumed all count as No. A routine stopped
    // while it waits calls neither.
    static engine::Routine ShowMessage(std::string title, std::string message, std::string okTxt, std::string noTxt,
                                       std::function<void()> okCallback, std::function<void()> noCallback);

    bool isOk = false;
    // Called once with the answer, after the box has closed; cleared before the call.
    std::function<void(EventId)> onComplete;

    // Sets the texts and puts the box on the shown list, visible, with no answer yet.
    void Init(const std::string& title, const std::string& content, const std::string& ok, const std::string& no);
    // The answer: closes the box, sets `isOk`, calls and clears `onComplete`. An id other than Ok
    // or No is logged as an error and changes nothing.
    void HandleEvent(int32_t id);
    void HandleEvent(EventId id) { HandleEvent(static_cast<int32_t>(id)); }
    // Hides the dialog and moves the box from the shown to the hidden list (no answer).
    void Close();
    // Hides the dialog and marks the box invisible; the lists are left as they are.
    void Hide();
    // Destroys the dialog and takes the box off both lists.
    void Destroy();

    // Open: shown, not answered, and its dialog (if it ever had one) still exists.
    bool visible() const;
    // Bumped by every Init: tells a waiter that the box it waited on was reused for another question.
    uint64_t serial() const { return m_serial; }
    engine::SceneObject* dialog() const { return _dialog.get(); }
    engine::Button* okButton() const;
    engine::Button* cancelButton() const;
    const std::string& title() const { return m_title; }
    const std::string& content() const { return m_content; }
    const std::string& okText() const { return m_okText; }
    const std::string& noText() const { return m_noText; }

    bool IsDone() const override { return !visible(); }

private:
    void Create();
    void ApplyTexts();
    static void RemoveFrom(std::vector<std::shared_ptr<MessageBox>>& list, const MessageBox* box);

    bool _visible = false;
    bool m_hadDialog = false;
    uint64_t m_serial = 0;
    engine::Ref<engine::SceneObject> _dialog;
    engine::Ref<engine::Text> _title, _content, _textOk, _textNo;
    engine::Ref<engine::Button> m_okButton, m_cancelButton;
    std::string m_title, m_content, m_okText, m_noText;
};

// Backs the update's message-box seam with the pooled dialog: the download task's and the update
// state machine's boxes become real dialogs. CloseAll follows the dialog's rule: no answer.
class MessageBoxUpdateAdapter : public kelvo::IUpdateMessageBox {
public:
    void Show(const kelvo::MessageBoxTexts& texts, AnswerCallback onAnswer) override;
    void CloseAll() override;
    // Installs an adapter as the update's box (IUpdateMessageBox::Install).
    static void Install();
};

}  // namespace kelvo
