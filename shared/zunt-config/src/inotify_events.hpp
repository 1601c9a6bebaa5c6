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

// While the configuration folder is missing, its nearest existing ancestor is watched for the
// next folder on the way down (`awaited`) to appear. True when the folder should be looked for
// again: `awaited` was created or moved in, or the ancestor itself went away.
bool awaited_folder_may_be_back(std::uint32_t mask, std::string_view name, std::string_view awaited);

// The events the folder watch asks for.
std::uint32_t watch_mask();
// The events the watch of an ancestor asks for.
std::uint32_t ancestor_watch_mask();

}  // namespace zunt_config::detail
