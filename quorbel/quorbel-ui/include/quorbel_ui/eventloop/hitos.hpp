#pragma once
// Start-up timing milestones and the frame pipeline's plain warnings.

#include <atomic>
#include <string_view>

#include "env/env.hpp"

namespace quorbel_ui::eventloop {

// "[quorbel-timing] <label> epoch_ms=<wall ms>" when QUORBEL_TIMING is set to anything
// (empty and non-UTF-8 values included). The variable is read at every call.
void timing_hito(std::string_view label, const env::Clock& reloj = env::system_clock());
// The milestone "primer-present", at most once per process.
void timing_primer_present(const env::Clock& reloj = env::system_clock());
// The same, at most once per `hecho` (the process's flag above): a seam for tests, which
// cannot know whether another test has presented a frame first.
void timing_primer_present(std::atomic<bool>& hecho, const env::Clock& reloj);
// Writes `mensaje` unchanged to the diagnostic sink.
void aviso_error(std::string_view mensaje);

}  // namespace quorbel_ui::eventloop
