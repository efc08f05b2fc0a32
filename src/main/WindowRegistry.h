// The program's windows: each is made once, at start-up, in a fixed order, kept hidden
// between showings and handed out by its class. The main window keeps this registry rather
// than a member per window, so a new window is one entry in ProgramWindows.cpp and its
// command.
#pragma once

#include <QWidget>
#include <memory>
#include <typeindex>
#include <utility>
#include <vector>

namespace tessar {

class WindowRegistry {
 public:
  WindowRegistry() = default;
  // The windows go in the reverse order of their making.
  ~WindowRegistry() {
    while (!windows_.empty())
      windows_.pop_back();
  }
  WindowRegistry(const WindowRegistry&) = delete;
  WindowRegistry& operator=(const WindowRegistry&) = delete;

  template <typename W, typename... Args>
  W& make(Args&&... args) {
    auto window = std::make_unique<W>(std::forward<Args>(args)...);
    W& made = *window;
    windows_.emplace_back(std::type_index(typeid(W)), std::move(window));
    return made;
  }

  // The window of class W, or nullptr when the program has none.
  template <typename W>
  W* find() const {
    for (const auto& [type, window] : windows_)
      if (type == std::type_index(typeid(W))) return static_cast<W*>(window.get());
    return nullptr;
  }

  template <typename W>
  W& get() const {
    W* window = find<W>();
    Q_ASSERT(window != nullptr);
    return *window;
  }

 private:
  std::vector<std::pair<std::type_index, std::unique_ptr<QWidget>>> windows_;
};

}  // namespace tessar
