#pragma once
// The user events that carry messages and requests into the windowing event loop,
// in their fixed order (the variant index is the event's number).

#include <cstdint>
#include <filesystem>
#include <string>
#include <variant>

#include "quorbel_compositor/erased_msg.hpp"

namespace quorbel_ui {

// The application's message as the runtime carries it (see erased_msg.hpp).
using AnyMsg = quorbel_compositor::ErasedMsg;

// Accessibility requests from the platform bridge, for one window.
enum class A11yAction : std::uint8_t { Click, Focus, Other };
struct A11yInitialTree {};
struct A11yActionRequest {
  std::uint64_t node = 0;  // accessibility node id (1 root, 1000 + i node i)
  A11yAction action = A11yAction::Other;
};
struct A11yDeactivated {};
struct A11yEvent {
  using Request = std::variant<A11yInitialTree, A11yActionRequest, A11yDeactivated>;
  std::uint64_t window = 0;  // the window's identity as the windowing backend gives it
  Request request;
};

namespace user_event {
struct Message {
  AnyMsg msg;
};
struct Exit {};
struct OpenWindow {
  std::uint64_t key = 0;
  std::string title;
  std::uint32_t width = 0;   // logical pixels
  std::uint32_t height = 0;  // logical pixels
};
struct CloseWindow {
  std::uint64_t key = 0;
};
struct SetMinimized {
  bool minimized = false;
};
struct SetFullscreen {
  bool fullscreen = false;
};
struct NoOp {};
struct Accessibility {
  A11yEvent event;
};
struct FileDropped {
  std::filesystem::path path;
};
}  // namespace user_event

// 0 message, 1 exit, 2 open secondary window, 3 close secondary window, 4 set
// minimised, 5 set fullscreen, 6 no-op, 7 accessibility event, 8 dropped file.
using UserEvent =
    std::variant<user_event::Message, user_event::Exit, user_event::OpenWindow, user_event::CloseWindow,
                 user_event::SetMinimized, user_event::SetFullscreen, user_event::NoOp,
                 user_event::Accessibility, user_event::FileDropped>;

}  // namespace quorbel_ui
