// Calls into the application's Java side on Android: static methods of Java classes by name.
//
//   platform::android::JavaClass bridge("com.example.Bridge");
//   platform::android::JavaObject instance = bridge.CallStaticObject("Instance");
//   instance.GetClass().CallStatic("open");
//   // handles are released when the objects go away (or with Release)
//
// The calls go to a backend. Android builds install the one that talks to the Java VM; other
// builds have none, and every call fails with std::runtime_error ("the Java bridge is not
// available on this platform") — callers ask only when the running platform is Android.
// A backend installed with SetBackend serves until replaced (tests install one that records).
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace platform::android {

using JavaHandle = uint64_t;  // 0: none

class JavaBackend {
 public:
  virtual ~JavaBackend() = default;
  virtual JavaHandle FindClass(std::string_view name) = 0;
  // A static method without arguments that returns an object.
  virtual JavaHandle CallStaticObjectMethod(JavaHandle cls, std::string_view method) = 0;
  // A static method without arguments and without result.
  virtual void CallStaticVoidMethod(JavaHandle cls, std::string_view method) = 0;
  virtual JavaHandle GetObjectClass(JavaHandle object) = 0;
  virtual void Release(JavaHandle handle) = 0;
};

// Installs a backend; nullptr removes it. Returns the previous one.
std::shared_ptr<JavaBackend> SetBackend(std::shared_ptr<JavaBackend> backend);
bool HasBackend();

class JavaClass;

class JavaObject {
 public:
  JavaObject() = default;
  JavaObject(std::shared_ptr<JavaBackend> backend, JavaHandle handle);
  ~JavaObject() { Release(); }
  JavaObject(JavaObject&& o) noexcept;
  JavaObject& operator=(JavaObject&& o) noexcept;

  JavaClass GetClass() const;
  JavaHandle handle() const { return handle_; }
  void Release();

 private:
  std::shared_ptr<JavaBackend> backend_;
  JavaHandle handle_ = 0;
};

class JavaClass {
 public:
  // Looks the class up (throws when there is no backend or no such class).
  explicit JavaClass(std::string_view name);
  JavaClass(std::shared_ptr<JavaBackend> backend, JavaHandle handle);
  ~JavaClass() { Release(); }
  JavaClass(JavaClass&& o) noexcept;
  JavaClass& operator=(JavaClass&& o) noexcept;

  JavaObject CallStaticObject(std::string_view method) const;
  void CallStatic(std::string_view method) const;
  JavaHandle handle() const { return handle_; }
  void Release();

 private:
  std::shared_ptr<JavaBackend> backend_;
  JavaHandle handle_ = 0;
};

}  // namespace platform::android
