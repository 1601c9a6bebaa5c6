#pragma once
// What the watcher does with one inotify event.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace zunt_config::detail {

enum class WatchAction {
  Ignore,
  Change,    // a watched file was created, changed, renamed in or out, or removed
  Rearm,     // the folder's watch is gone (folder removed, renamed, unmounted): watch it anew
  Overflow,  // the kernel dropped events: anything may have changed
};

// `name` is the event's file name inside the watched folder (empty for the folder itself);
// `watched` the file names followed in that folder.
WatchAction classify_event(std::uint32_t mask, std::string_view name, std::span<const std::string> watched);

// The events the folder watch asks for.
std::uint32_t watch_mask();

}  // namespace zunt_config::detail
