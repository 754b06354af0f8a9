/*
 * Shows two-button prompts built from one template and recycles them through two static lists,
 * shown and hidden. Show takes the box hidden longest or constructs one, and Init fills in its
 * texts and lists it as shown. A click or HandleEvent leads to Answer, which returns the box to
 * the hidden list through Close before it calls onComplete. The lists share ownership of the
 * boxes, but a box's scene object can vanish earlier, hence the null checks on boxObject and the
 * texts.
 */
#include "vestra/updater/MessageBox.h"

#include <algorithm>
#include <stdexcept>

#include "vestra/platform/assets/AssetTypes.h"
#include "vestra/platform/assets/BuiltinResources.h"
#include "vestra/platform/assets/Instantiate.h"
#include "vestra/platform/engine/Destroy.h"

using platform::engine::Ref;
using platform::engine::SceneObject;
namespace ui = platform::ui;

std::vector<std::shared_ptr<MessageBox>> MessageBox::_showed;
std::vector<std::shared_ptr<MessageBox>> MessageBox::_hidden;

namespace {

// The template, loaded on first use (and again if the engine was reset since).
const platform::assets::Prefab* Template() {
  static Ref<platform::assets::Prefab> loaded;
  if (!loaded) {
    ui::RegisterTypes();
    auto prefab = platform::assets::BuiltinResources::Load<platform::assets::Prefab>(MessageBox::TemplateName);
    if (!prefab.ok())
      throw std::runtime_error("MessageBox: the template '" + std::string(MessageBox::TemplateName) +
                               "' is missing from the built-in resources" +
                               (prefab.error().empty() ? "" : ": " + prefab.error()));
    loaded = prefab.value();
  }
  return loaded.Get();
}

// The argument is a null pointer whose static type alone picks the overload; it is never
// dereferenced.
const char* KindName(const ui::Text*) { return "text"; }
const char* KindName(const ui::Button*) { return "button"; }

}  // namespace

// A lost root, an unknown path and a missing component all end in the same throw, so callers get a
// non-null element.
template <class T>
T* MessageBox::FindElement(std::string_view path) const {
  SceneObject* root = boxObject.Get();
  SceneObject* child = root ? root->Find(path) : nullptr;
  T* element = child ? child->GetComponent<T>() : nullptr;
  if (!element)
    throw std::runtime_error("MessageBox: the template has no " + std::string(KindName(static_cast<T*>(nullptr))) +
                             " at '" + std::string(path) + "'");
  return element;
}

// Only the title is used here, as the object's name; Init sets the four texts. Init cannot be
// called from here, because its shared_from_this throws std::bad_weak_ptr until a shared_ptr owns
// the box.
MessageBox::MessageBox(const std::string& title, const std::string& content, const std::string& ok,
                       const std::string& no) {
  _visible = true;
  SceneObject* object = platform::assets::Instantiate(Template());
  if (!object) throw std::runtime_error("MessageBox: the template could not be instantiated");
  object->SetName(title);
  boxObject = object;
  try {
    _title = FindElement<ui::Text>("Bg_title/Title");
    _content = FindElement<ui::Text>("Content/Text");
    _textOk = FindElement<ui::Text>("Buttons/Ok/Text");
    _textNo = FindElement<ui::Text>("Buttons/No/Text");
    // The buttons live in the box's own object, which goes before the box does (Destroy).
    FindElement<ui::Button>("Buttons/Ok")->onClick.Add([this] { OnClickOk(); });
    FindElement<ui::Button>("Buttons/No")->onClick.Add([this] { OnClickNo(); });
  } catch (...) {
    // A constructor that throws gets no destructor call, so the new object has to be removed from
    // the scene here.
    platform::engine::DestroyImmediate(object);
    throw;
  }
}

std::shared_ptr<MessageBox> MessageBox::Show(const std::string& title, const std::string& content, const std::string& ok,
                                             const std::string& no) {
  // Boxes whose objects are gone (their scene was unloaded) are not reused.
  std::erase_if(_hidden, [](const std::shared_ptr<MessageBox>& b) { return !b->boxObject; });
  if (!_hidden.empty()) {
    std::shared_ptr<MessageBox> box = _hidden.front();
    // The texts are replaced before the object is activated, so the box does not reappear with its
    // previous message.
    box->Init(title, content, ok, no);
    box->boxObject->SetActive(true);
    _hidden.erase(_hidden.begin());
    return box;
  }
  auto box = std::make_shared<MessageBox>(title, content, ok, no);
  box->Init(title, content, ok, no);
  return box;
}

void MessageBox::Init(const std::string& title, const std::string& content, const std::string& ok,
                      const std::string& no) {
  if (_title) _title->SetText(title);
  if (_content) _content->SetText(content);
  if (_textOk) _textOk->SetText(ok);
  if (_textNo) _textNo->SetText(no);
  _showed.push_back(shared_from_this());
  _visible = true;
  isOk = false;
}

// Close runs first, so the box is already pooled when the callback runs, and isOk is set before
// the call so that the handler can read it. If the handler's Show reuses this box, Init sets isOk
// back to false and IsDone becomes false again.
void MessageBox::Answer(EventId id) {
  Close();
  isOk = id == EventId::Ok;
  // Taken out before the call: a handler that shows a new box may get this very box back and
  // give it a callback of its own, which must survive.
  if (auto complete = std::exchange(onComplete, nullptr)) complete(id);
}

void MessageBox::OnClickOk() { Answer(EventId::Ok); }
void MessageBox::OnClickNo() { Answer(EventId::No); }

void MessageBox::HandleEvent(int32_t id) {
  switch (id) {
    case static_cast<int32_t>(EventId::Ok): OnClickOk(); return;
    case static_cast<int32_t>(EventId::No): OnClickNo(); return;
    default:
      throw std::out_of_range("Specified argument was out of the range of valid values. (Parameter 'id': " +
                              std::to_string(id) + ")");
  }
}

// Hides the box in either case, but pools it only if it was listed as shown. A second Close
// returns false and cannot put the box in the pool twice.
bool MessageBox::Close() {
  Hide();
  auto self = shared_from_this();  // keeps this box alive while it moves between the lists
  auto it = std::find(_showed.begin(), _showed.end(), self);
  if (it == _showed.end()) return false;
  _showed.erase(it);
  _hidden.push_back(self);
  return true;
}

void MessageBox::Hide() {
  if (SceneObject* o = boxObject.Get()) o->SetActive(false);
  _visible = false;
}

void MessageBox::Destroy() {
  _title = nullptr;
  _content = nullptr;
  _textOk = nullptr;
  _textNo = nullptr;
  if (SceneObject* o = boxObject.Get()) platform::engine::DestroyImmediate(o);
}

// Leaves isOk as it is, normally the false set by Init, so a routine that awaited the box sees the
// same value as after No.
void MessageBox::CloseAll() {
  for (const std::shared_ptr<MessageBox>& box : _showed) {
    box->Hide();
    _hidden.push_back(box);
    box->onComplete = nullptr;
  }
  _showed.clear();
}

// The lists are emptied before the first object is destroyed. A box that a caller still holds
// survives this, with no object and empty texts, and IsDone is then true.
void MessageBox::Dispose() {
  std::vector<std::shared_ptr<MessageBox>> hidden = std::move(_hidden), showed = std::move(_showed);
  _hidden.clear();
  _showed.clear();
  for (const auto& box : hidden) box->Destroy();
  for (const auto& box : showed) box->Destroy();
}

bool MessageBox::IsDone() const { return !_visible || !boxObject; }

std::string MessageBox::title() const { return _title ? _title->text : std::string(); }
std::string MessageBox::content() const { return _content ? _content->text : std::string(); }
std::string MessageBox::okText() const { return _textOk ? _textOk->text : std::string(); }
std::string MessageBox::noText() const { return _textNo ? _textNo->text : std::string(); }
