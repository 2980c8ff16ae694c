#pragma once
// Procedural generation: cone islands and mountains, smoothing and beach easing.
