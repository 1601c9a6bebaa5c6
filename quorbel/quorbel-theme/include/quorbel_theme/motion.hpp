#pragma once
// The theme's easing curves.
//
// A curve maps a progress in 0..1 (elapsed over duration, already cut to at most 1)
// to an eased value. Curves are plain functions so view nodes, tweens and animation
// registries can store and compare them without allocation.

namespace quorbel_theme::motion {

using Curve = float (*)(float);

// t clamped to 0..1.
float linear(float t);

// 1 - (1 - c)^3 with c = t clamped to 0..1: fast start, gentle stop.
float ease_out_cubic(float t);

}  // namespace quorbel_theme::motion
