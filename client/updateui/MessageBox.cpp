/*
 * Shows question boxes with an OK and a No button and reuses closed ones. Two static lists own the
 * boxes: Show takes one from the hidden list or makes one, Init puts it on the shown list, and
 * Close moves it back. A click reaches HandleEvent, which closes the box and then runs onComplete.
 * ShowMessage instead waits as a coroutine until its box is no longer open, and the adapter at the
 * end offers the boxes to the update through its own interface.
 */
#include "client/updateui/MessageBox.h"

#include <algorithm>

#include "client/updateui/UpdateWindow.h"
#include "engine/core/Log.h"
#include "engine/core/SceneObject.h"
#include "engine/packs/Template.h"
#include "engine/ui/Button.h"
#include "engine/ui/Text.h"

namespace kelvo {

std::shared_ptr<MessageBox> MessageBox::Show(const std::string& title, const std::string& content, const std::string& ok,
                                             const std::string& no) {
    // Boxes whose dialog went away with its scene cannot be shown again: forget them.
    std::erase_if(_hidden, [](const std::shared_ptr<MessageBox>& b) { return b->m_hadDialog && !b->_dialog; });
    if (!_hidden.empty()) {
        // Close appends to the list, so the front is the box that has been hidden longest. This
        // shared copy keeps it alive when it is taken off the list below.
        std::shared_ptr<MessageBox> box = _hidden.front();
        if (!box->m_hadDialog) box->Create();  // the template may be there by now
        box->Init(title, content, ok, no);
        if (engine::SceneObject* d = box->_dialog.get()) d->SetActive(true);
        RemoveFrom(_hidden, box.get());
        return box;
    }
    auto box = std::make_shared<MessageBox>();
    box->Create();
    box->Init(title, content, ok, no);
    return box;
}

// Each early return leaves m_hadDialog false, so Show tries again when it reuses the box. The box
// must already be owned by a shared_ptr: without one, weak_from_this is empty and clicks would
// reach nobody.
void MessageBox::Create() {
    auto asset = UpdateWindow::GetAsset(TemplatePath, engine::AssetType::Template, false);
    auto prefab = std::dynamic_pointer_cast<engine::Template>(asset);
    if (!prefab) {
        engine::Log::Error("没有找到MessageBox预设");
        return;
    }
    engine::SceneObject* parent = engine::SceneObject::Find(ParentPath);
    if (!parent) {
        engine::Log::Error(std::string("MessageBox: no ") + ParentPath + " in the scene to show the box under");
        return;
    }
    engine::SceneObject* dialog = prefab->Instantiate(parent);
    if (!dialog) {
        engine::Log::Error("没有找到MessageBox预设");
        return;
    }
    _dialog = engine::Ref<engine::SceneObject>(dialog);
    m_hadDialog = true;
    // A missing text is logged and gives an empty reference, which ApplyTexts skips; the rest of
    // the box still works.
    auto text = [&](const char* path) {
        engine::SceneObject* o = dialog->FindChild(path);
        engine::Text* t = o ? o->GetComponent<engine::Text>() : nullptr;
        if (!t) engine::Log::Error(std::string("MessageBox: the box template has no text at ") + path);
        return engine::Ref<engine::Text>(t);
    };
    _title = text("bg/titleTxt");
    _content = text("bg/panelList/content");
    _textOk = text("bg/panelList/okBtn/Text");
    _textNo = text("bg/panelList/cancelBtn/Text");
    // The listeners hold the box weakly, since a strong reference would keep it alive for as long
    // as its buttons keep their listeners.
    std::weak_ptr<MessageBox> self = weak_from_this();
    auto button = [&](const char* path, EventId id) {
        engine::SceneObject* o = dialog->FindChild(path);
        engine::Button* b = o ? o->GetComponent<engine::Button>() : nullptr;
        if (!b) {
            engine::Log::Error(std::string("MessageBox: the box template has no button at ") + path);
            return engine::Ref<engine::Button>();
        }
        b->onClick.AddListener([self, id] {
            if (auto box = self.lock()) box->HandleEvent(id);
        });
        return engine::Ref<engine::Button>(b);
    };
    m_okButton = button("bg/panelList/okBtn", EventId::Ok);
    m_cancelButton = button("bg/panelList/cancelBtn", EventId::No);
}

void MessageBox::ApplyTexts() {
    if (engine::Text* t = _title.get()) t->SetText(m_title);
    if (engine::Text* t = _content.get()) t->SetText(m_content);
    if (engine::Text* t = _textOk.get()) t->SetText(m_okText);
    if (engine::Text* t = _textNo.get()) t->SetText(m_noText);
}

void MessageBox::Init(const std::string& title, const std::string& content, const std::string& ok, const std::string& no) {
    m_title = title;
    m_content = content;
    m_okText = ok;
    m_noText = no;
    ApplyTexts();
    // Removing first keeps a box from being listed twice and moves it to the end.
    RemoveFrom(_showed, this);
    _showed.push_back(shared_from_this());
    isOk = false;
    _visible = true;
    // Marks a new question, so that a ShowMessage still waiting on this reused box can tell that
    // its own question is over.
    ++m_serial;
}

void MessageBox::HandleEvent(int32_t id) {
    if (id != static_cast<int32_t>(EventId::Ok) && id != static_cast<int32_t>(EventId::No)) {
        engine::Log::Error("MessageBox.HandleEvent: unknown event id " + std::to_string(id) + " (0 is OK, 1 is No)");
        return;
    }
    if (!_visible) return;  // a second click in the same frame, or a box closed meanwhile
    auto keep = shared_from_this();  // Close drops the list's reference
    Close();
    isOk = id == static_cast<int32_t>(EventId::Ok);
    // Taken out before the call because the callback may call Show, get this very box back and set
    // a new onComplete, which must survive. The reset is needed since a moved-from function has no
    // specified content.
    auto callback = std::move(onComplete);
    onComplete = nullptr;
    if (callback) callback(static_cast<EventId>(id));
}

void MessageBox::Hide() {
    if (engine::SceneObject* d = _dialog.get()) d->SetActive(false);
    _visible = false;
}

// Leaves onComplete in place, because HandleEvent takes it only after this returns. Removing the
// box from the hidden list before appending means that closing twice still leaves one entry.
void MessageBox::Close() {
    auto keep = shared_from_this();
    Hide();
    RemoveFrom(_showed, this);
    RemoveFrom(_hidden, this);
    _hidden.push_back(keep);
}

// Unlike Close, this takes the box off both lists, so Show cannot reuse it and it lives only while
// a caller holds it.
void MessageBox::Destroy() {
    auto keep = shared_from_this();
    if (engine::SceneObject* d = _dialog.get()) engine::Object::Destroy(d);
    _dialog = {};
    _visible = false;
    onComplete = nullptr;
    RemoveFrom(_showed, this);
    RemoveFrom(_hidden, this);
}

// A box that never got a dialog counts as open until it is closed, while one whose dialog went
// away with its scene counts as closed, which also ends a ShowMessage waiting on it.
bool MessageBox::visible() const { return _visible && (!m_hadDialog || _dialog); }

engine::Button* MessageBox::okButton() const { return m_okButton.get(); }
engine::Button* MessageBox::cancelButton() const { return m_cancelButton.get(); }

// Drops the callbacks without calling them. A waiting ShowMessage still finishes: its box is no
// longer visible and isOk is still false from Init, so it takes the No branch.
void MessageBox::CloseAll() {
    auto shown = std::move(_showed);
    _showed.clear();
    for (auto& box : shown) {
        box->Hide();
        box->onComplete = nullptr;
        RemoveFrom(_hidden, box.get());
        _hidden.push_back(box);
    }
}

void MessageBox::Dispose() {
    auto all = std::move(_showed);
    _showed.clear();
    // Hidden boxes are included because they keep their inactive dialogs in the scene for reuse.
    for (auto& box : _hidden) all.push_back(box);
    _hidden.clear();
    for (auto& box : all) {
        if (engine::SceneObject* d = box->_dialog.get()) engine::Object::Destroy(d);
        box->_dialog = {};
        box->_visible = false;
        box->onComplete = nullptr;
    }
}

// Compares by identity. Erasing may release the last owner, so a member that passes `this` needs a
// shared_ptr held by itself or its caller.
void MessageBox::RemoveFrom(std::vector<std::shared_ptr<MessageBox>>& list, const MessageBox* box) {
    std::erase_if(list, [box](const std::shared_ptr<MessageBox>& b) { return b.get() == box; });
}

void MessageBoxUpdateAdapter::Show(const kelvo::MessageBoxTexts& texts, AnswerCallback onAnswer) {
    auto box = MessageBox::Show(texts.title, texts.content, texts.okText, texts.noText);
    // Set after Show, so it replaces whatever callback a reused box still carried.
    box->onComplete = [onAnswer = std::move(onAnswer)](MessageBox::EventId id) {
        if (onAnswer) onAnswer(id == MessageBox::EventId::Ok ? kelvo::MessageBoxAnswer::Ok : kelvo::MessageBoxAnswer::No);
    };
}

void MessageBoxUpdateAdapter::CloseAll() { MessageBox::CloseAll(); }

void MessageBoxUpdateAdapter::Install() { kelvo::IUpdateMessageBox::Install(std::make_shared<MessageBoxUpdateAdapter>()); }

// The strings and callbacks are taken by value so that they live in the coroutine's frame;
// references could outlive their arguments while the routine is suspended.
engine::Routine MessageBox::ShowMessage(std::string title, std::string message, std::string okTxt, std::string noTxt,
                                        std::function<void()> okCallback, std::function<void()> noCallback) {
    std::shared_ptr<MessageBox> box = Show(title, message, okTxt, noTxt);
    const uint64_t serial = box->serial();
    // A box closed and shown again for another question before this routine resumed is not
    // this question's answer: that counts as No.
    auto open = [box, serial] { return box->serial() == serial && box->visible(); };
    co_await engine::WaitWhile{open};
    // The serial is compared again because isOk may belong to a later question: if this one had
    // serial 4 and the box now has 5, the answer is No whatever isOk says.
    if (box->serial() == serial && box->isOk) {
        if (okCallback) okCallback();
    } else if (noCallback) {
        noCallback();
    }
}

}  // namespace kelvo
