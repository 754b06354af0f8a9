// The modal two-button prompt of the update screen, built from the built-in "MessageBox"
// template and pooled for reuse.
//
//   auto box = MessageBox::Show("NOTICE", "Failed to connect to the server.", "Retry", "Quit");
//   box->onComplete = [](MessageBox::EventId id) { ... };   // at most once per showing
//   co_await box;                                          // in a routine: until it closes
//   if (box->isOk) ...
//
// Template (a prefab among the built-in resources): under its root, "Bg_title/Title" (text,
// the title), "Content/Text" (text, the message), "Buttons/Ok" and "Buttons/No" (buttons, the
// answers Ok and No), "Buttons/Ok/Text" and "Buttons/No/Text" (their labels). The template is
// loaded on first use; a missing template, path or element makes Show throw std::runtime_error
// naming what is missing.
//
// Life of a box: visible from Show until an answer (the buttons, HandleEvent) or CloseAll; then
// hidden and kept in the pool; the next Show reuses the first pooled box (its object keeps the
// name it was made with) before making a new one. Several boxes may be visible at once. Dispose
// destroys every box, visible or pooled.
//
// A box is waitable (IsDone: no longer visible, or its object is gone): a routine that awaits
// it resumes on the first frame on which it is closed.
// Main thread only; the class-wide lists are not synchronized.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "vestra/platform/engine/Object.h"
#include "vestra/platform/engine/SceneObject.h"
#include "vestra/platform/ui/Elements.h"

class MessageBox : public std::enable_shared_from_this<MessageBox> {
 public:
  enum class EventId : int32_t { Ok = 0, No = 1 };

  // The template's name among the built-in resources.
  static constexpr std::string_view TemplateName = "MessageBox";

  static std::shared_ptr<MessageBox> Show(const std::string& title, const std::string& content, const std::string& ok,
                                          const std::string& no);
  // Hides every visible box without an answer: no onComplete is called, each is cleared.
  static void CloseAll();
  // Destroys every box, pooled and visible.
  static void Dispose();

  // Makes a new box from the template, named after `title`, with its buttons wired (Show does
  // this, through std::make_shared, when the pool is empty); Init then shows it.
  MessageBox(const std::string& title, const std::string& content, const std::string& ok, const std::string& no);

  // Shows the four texts, lists the box as shown, visible, isOk false.
  void Init(const std::string& title, const std::string& content, const std::string& ok, const std::string& no);
  void OnClickOk();
  void OnClickNo();
  // The handler of `id`; any other value throws std::out_of_range naming the parameter "id".
  void HandleEvent(int32_t id);
  void HandleEvent(EventId id) { HandleEvent(static_cast<int32_t>(id)); }
  // Hides the box and moves it from the shown list to the pool; whether it was shown.
  bool Close();
  // Deactivates its object.
  void Hide();
  // Forgets the texts and destroys the object at once.
  void Destroy();

  bool IsDone() const;
  bool visible() const { return _visible; }

  bool isOk = false;
  platform::engine::Ref<platform::engine::SceneObject> boxObject;
  std::function<void(EventId)> onComplete;

  // The class-wide lists (inspection).
  static const std::vector<std::shared_ptr<MessageBox>>& showed() { return _showed; }
  static const std::vector<std::shared_ptr<MessageBox>>& hidden() { return _hidden; }

  // The texts shown now ("" once destroyed).
  std::string title() const;
  std::string content() const;
  std::string okText() const;
  std::string noText() const;

 private:
  template <class T>
  T* FindElement(std::string_view path) const;
  void Answer(EventId id);

  platform::engine::Ref<platform::ui::Text> _content;
  platform::engine::Ref<platform::ui::Text> _textNo;
  platform::engine::Ref<platform::ui::Text> _textOk;
  platform::engine::Ref<platform::ui::Text> _title;
  bool _visible = false;

  static std::vector<std::shared_ptr<MessageBox>> _showed;
  static std::vector<std::shared_ptr<MessageBox>> _hidden;
};
